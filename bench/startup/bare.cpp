// SPDX-License-Identifier: GPL-3.0-or-later
// The reference for bench_startup: the least a Qt Widgets program shows, one window with a label.

#include <QApplication>
#include <QLabel>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QLabel label(QStringLiteral("Corvello"));
    label.show();
    return app.exec();
}
