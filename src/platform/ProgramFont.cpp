// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProgramFont.h"

#include "Twips.h"

#include <QApplication>
#include <QScreen>
#include <QTimer>

namespace ProgramFont {
namespace {
constexpr double designPoints = 8;
constexpr double usualDesktopPoints = 9;
}

QFont font()
{
    QFont f(QStringLiteral("Noto Sans"));
    f.setPointSizeF(designPoints * Twips::textSizeFactor());
    return f;
}

// A font set in pixels reports a point size of -1, so its pixels are converted at 72 points to the
// inch: 16 px at 96 dpi is 12 pt, a factor of 12 / 9 = 1.33.
double sizeFactorFor(const QFont& desktopFont, double logicalDpi)
{
    double points = desktopFont.pointSizeF();
    if (points <= 0 && desktopFont.pixelSize() > 0 && logicalDpi > 0)
        points = desktopFont.pixelSize() * 72.0 / logicalDpi;
    if (points <= 0)
        return 1.0;
    return qMax(1.0, points / usualDesktopPoints);
}

void apply()
{
    // Before anything of ours is set, the application's font is the desktop's own.
    const QScreen* screen = QGuiApplication::primaryScreen();
    // The factor has to be set before font() is called, since font() multiplies its 8 pt by it.
    Twips::setTextSizeFactor(sizeFactorFor(QApplication::font(), screen ? screen->logicalDotsPerInchY() : 96.0));
    const QFont wanted = font();
    QApplication::setFont(wanted);
    QObject::connect(qApp, &QGuiApplication::fontChanged, qApp, [wanted](const QFont& now) {
        if (now != wanted)
            QTimer::singleShot(0, qApp, [wanted] {
                // Looked at again when the timer fires, as the font may have changed back by then.
                if (QApplication::font() != wanted)
                    QApplication::setFont(wanted);
            });
    });
}

} // namespace ProgramFont
