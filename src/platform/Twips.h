// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QRect>
#include <QSize>
#include <QString>
#include <QtMath>

// Places and sizes are given in twips, 1/1440 inch at the screen's logical resolution: 15 to a
// pixel at 96 dpi, fewer where the desktop asks for larger text (a higher logical or font DPI,
// or a larger desktop font, see ProgramFont). Windows laid out in twips then grow as a whole with
// their text, and at 96 dpi they stand to the pixel where they always stood.
namespace Twips {
inline constexpr int perPixelAt96 = 15;

// How many times larger than at 96 dpi with the program's own font size: the screen's logical
// DPI over 96, times what a larger desktop font adds (1 unless the program's font set it).
double scale();
// Twips in one pixel now: 15 / scale().
double perPixel();

// What the desktop's font size adds to the scale; set once at start, before any window.
void setTextSizeFactor(double factor);
double textSizeFactor();

inline int toPixels(double twips)
{
    return qRound(twips / perPixel());
}

inline int fromPixels(int pixels)
{
    return qRound(pixels * perPixel());
}

// A size drawn in pixels at 96 dpi (a picture, an icon), at the present scale.
inline int scaled(int pixelsAt96)
{
    return qRound(pixelsAt96 * scale());
}

inline QSize scaled(const QSize& sizeAt96)
{
    return QSize(scaled(sizeAt96.width()), scaled(sizeAt96.height()));
}

inline QRect rect(int left, int top, int width, int height)
{
    return QRect(toPixels(left), toPixels(top), toPixels(width), toPixels(height));
}

// A control named and set at its place, given in twips.
template <typename W>
W* place(W* control, const QString& name, int left, int top, int width, int height)
{
    control->setObjectName(name);
    control->setGeometry(rect(left, top, width, height));
    return control;
}
} // namespace Twips
