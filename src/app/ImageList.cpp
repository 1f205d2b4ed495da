/*
 * Builds pixmaps and icons from the program's embedded images, with a drawn grey square standing
 * in when a picture fails to load. Larger variants are added only where their file exists.
 */
#include "ImageList.h"

#include <QFile>
#include <QPainter>

namespace {
QString logPath(int index, const char* suffix)
{
    return QStringLiteral(":/images/log%1%2.png").arg(index, 2, 10, QLatin1Char('0')).arg(QLatin1String(suffix));
}

// Should an image ever be missing, a plain square keeps every control usable.
QPixmap placeholder(int size)
{
    QPixmap p(size, size);
    p.fill(Qt::transparent);
    QPainter painter(&p);
    painter.setPen(QColor(90, 90, 90));
    painter.setBrush(QColor(200, 200, 200));
    // The one-pixel outline adds to the width: at size 16 it covers pixels 1 to 14, leaving a
    // transparent margin.
    painter.drawRect(1, 1, size - 3, size - 3);
    return p;
}
}

namespace ImageList1 {

QPixmap pixmap(int index)
{
    QPixmap p(logPath(index, ""));
    return p.isNull() ? placeholder(16) : p;
}

QIcon icon(int index)
{
    QIcon icon;
    icon.addPixmap(pixmap(index));
    const QString large = logPath(index, "@2x");
    if (QFile::exists(large))
        icon.addFile(large);
    return icon;
}

} // namespace ImageList1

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
