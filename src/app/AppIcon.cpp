// SPDX-License-Identifier: GPL-3.0-or-later
#include "AppIcon.h"

#include "ResourcePicture.h"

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
    // Read once: every window shows it, and the window system is given every size of it.
    static const QIcon icon = [] {
        QIcon all;
        for (int size : {16, 22, 32, 48, 64, 128}) {
            const QPixmap p = ResourcePicture::pixmap(QStringLiteral(":/images/corvello-%1.png").arg(size));
            if (!p.isNull())
                all.addPixmap(p);
        }
        if (all.isNull())
            all.addPixmap(placeholder(32));
        return all;
    }();
    return icon;
}
