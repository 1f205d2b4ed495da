// SPDX-License-Identifier: GPL-3.0-or-later
#include "Twips.h"

#include <QGuiApplication>
#include <QScreen>

namespace Twips {
namespace {
double fontFactor = 1.0;
}

double scale()
{
    // The logical DPI is the one fonts are sized by (QT_FONT_DPI and a rounded scale factor's
    // remainder end up in it); Qt's own scale factor has already made pixels larger.
    const QScreen* screen = QGuiApplication::primaryScreen();
    const qreal dpi = screen ? screen->logicalDotsPerInchY() : 96.0;
    return (dpi > 0 ? dpi / 96.0 : 1.0) * fontFactor;
}

double perPixel()
{
    return perPixelAt96 / scale();
}

void setTextSizeFactor(double factor)
{
    fontFactor = factor > 0 ? factor : 1.0;
}

double textSizeFactor()
{
    return fontFactor;
}
} // namespace Twips
