// SPDX-License-Identifier: GPL-3.0-or-later
#include "LogImages.h"

#include "ResourcePicture.h"

#include <QColor>
#include <QPixmap>

#include <array>

namespace {
// Until the artwork is there (or if a picture ever goes missing) each event still gets a
// picture of its own colour, so the log stays readable and nothing depends on the files.
QPixmap fallback(int index)
{
    QPixmap p(16, 16);
    p.fill(QColor::fromHsv((index * 36) % 360, 160, 210));
    return p;
}

QString basePath(int index)
{
    return QStringLiteral(":/images/log%1").arg(index, 2, 10, QLatin1Char('0'));
}

QIcon load(int index)
{
    const QString base = basePath(index);
    const QPixmap p = ResourcePicture::pixmap(base + QStringLiteral(".png"));
    QIcon icon(p.isNull() ? fallback(index) : p);
    if (const QPixmap sharp = ResourcePicture::pixmap(base + QStringLiteral("@2x.png")); !sharp.isNull())
        icon.addPixmap(sharp);
    return icon;
}
}

namespace LogImages {

QIcon icon(int index)
{
    if (index < 1 || index > count)
        return {};
    // Each built once, when first shown: a flood of events must not load a picture per row,
    // and the start-up needs only the few its window shows.
    static std::array<QIcon, count> icons;
    QIcon& built = icons[index - 1];
    if (built.isNull())
        built = load(index);
    return built;
}

void prefetch(std::initializer_list<int> indexes)
{
    QStringList paths;
    for (int index : indexes) {
        if (index >= 1 && index <= count)
            paths << basePath(index) + QStringLiteral(".png") << basePath(index) + QStringLiteral("@2x.png");
    }
    ResourcePicture::prefetch(paths);
}

} // namespace LogImages
