#pragma once

#include <QRect>
#include <QtMath>

// Places and sizes are given in twips; the screen has 15 of them per device-independent pixel.
namespace Twips {
inline constexpr int perPixel = 15;

inline int toPixels(double twips)
{
    return qRound(twips / perPixel);
}

inline int fromPixels(int pixels)
{
    return pixels * perPixel;
}

inline QRect rect(int left, int top, int width, int height)
{
    return QRect(toPixels(left), toPixels(top), toPixels(width), toPixels(height));
}
} // namespace Twips
