// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QRect>
#include <QString>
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

// A control named and set at its place, given in twips.
template <typename W>
W* place(W* control, const QString& name, int left, int top, int width, int height)
{
    control->setObjectName(name);
    control->setGeometry(rect(left, top, width, height));
    return control;
}
} // namespace Twips
