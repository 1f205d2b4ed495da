#include "AppIcon.h"

#include <QFile>
#include <QPainter>

namespace {
// Should the icon ever be missing, a plain square keeps the window recognisable.
QPixmap placeholder(int size)
{
    QPixmap p(size, size);
    p.fill(Qt::transparent);
    QPainter painter(&p);
    painter.setPen(QColor(90, 90, 90));
    painter.setBrush(QColor(200, 200, 200));
    painter.drawRect(1, 1, size - 3, size - 3);
    return p;
}
}

QIcon corvelloIcon()
{
    QIcon icon;
    for (int size : {16, 22, 32, 48, 64, 128}) {
        const QString path = QStringLiteral(":/images/corvello-%1.png").arg(size);
        if (QFile::exists(path))
            icon.addFile(path, QSize(size, size));
    }
    if (icon.isNull())
        icon.addPixmap(placeholder(32));
    return icon;
}
