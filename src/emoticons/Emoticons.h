// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QPixmap>
#include <QString>

// The 45 emoticons of the palette, by index: the code that stands for each in a message, and
// its 19 x 19 picture.
namespace Emoticons {
inline constexpr int count = 45;
QString code(int k);
QPixmap picture(int k);
} // namespace Emoticons
