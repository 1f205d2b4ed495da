#include "DisplayPlatform.h"
#include "Form1.h"
#include "InstanceGuard.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFont>
#include <QLoggingCategory>
#include <QTimer>

Q_LOGGING_CATEGORY(lcStartup, "corvello.startup", QtWarningMsg)

int main(int argc, char* argv[])
{
    QElapsedTimer startup;
    startup.start();
    // Before the application object: the popups must be able to place themselves.
    DisplayPlatform::choose();
    QApplication app(argc, argv);
    // The main window alone decides when the program ends; the tray and dialogs must not.
    QApplication::setQuitOnLastWindowClosed(false);
    // The windows are laid out to the twip; a compact face keeps every caption inside its control.
    QFont font(QStringLiteral("Noto Sans"));
    font.setPointSize(8);
    QApplication::setFont(font);

    InstanceGuard guard;
    Form1 form;
    QObject::connect(&form, &Form1::ended, &app, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
    if (form.Form_Load(guard) == Form1::LoadResult::GaveWay)
        return 0;
    form.show();
    QTimer::singleShot(0, &form, [&startup] {
        qCInfo(lcStartup, "main window shown %lld ms after start", static_cast<long long>(startup.elapsed()));
    });
    return app.exec();
}
