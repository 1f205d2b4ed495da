// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QIcon>

// The main window's ten 16 x 16 pictures, addressed from 1: the log's and the state combo's.
namespace LogImages {
inline constexpr int count = 10;

// A null icon for an index outside 1..count: such a row simply shows no picture.
QIcon icon(int index);
// Starts reading these pictures on a worker thread, before a window needs them.
void prefetch(std::initializer_list<int> indexes);
} // namespace LogImages
