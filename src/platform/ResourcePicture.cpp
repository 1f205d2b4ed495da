// SPDX-License-Identifier: GPL-3.0-or-later
#include "ResourcePicture.h"

#include <QImageReader>

namespace ResourcePicture {

QImage image(const QString& path)
{
    QImageReader reader(path, QByteArrayLiteral("png"));
    reader.setAutoDetectImageFormat(false);
    return reader.read();
}

QPixmap pixmap(const QString& path)
{
    return QPixmap::fromImage(image(path));
}

} // namespace ResourcePicture
