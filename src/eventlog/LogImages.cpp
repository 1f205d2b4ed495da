#include "LogImages.h"

#include <QColor>
#include <QFile>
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

QIcon load(int index)
{
    const QString base = QStringLiteral(":/images/log%1").arg(index, 2, 10, QLatin1Char('0'));
    QPixmap p(base + QStringLiteral(".png"));
    QIcon icon(p.isNull() ? fallback(index) : p);
    if (QFile::exists(base + QStringLiteral("@2x.png")))
        icon.addFile(base + QStringLiteral("@2x.png"));
    return icon;
}
}

namespace LogImages {

QIcon icon(int index)
{
    if (index < 1 || index > count)
        return {};
    // Built once: a flood of events must not load a picture per row.
    static const std::array<QIcon, count> icons = [] {
        std::array<QIcon, count> all;
        for (int i = 0; i < count; ++i)
            all[i] = load(i + 1);
        return all;
    }();
    return icons[index - 1];
}

} // namespace LogImages
