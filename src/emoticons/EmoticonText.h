// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <array>

// The grid of the composer: 7 rows of 20 cells, cell i at row i / 20, column i % 20; each holds
// an emoticon index or noCell.
inline constexpr int gridColumns = 20;
inline constexpr int gridRows = 7;
inline constexpr int noCell = -1;
using EmoticonGrid = std::array<int, gridColumns * gridRows>;

// The drawing as lines of codes, each ended by CR LF. The rectangle is fixed by the run of
// filled cells going right from the top left cell and the run going down from it; empty cells
// inside it add nothing. Empty when the top left cell is empty.
QString ComposeEmoticonText(const EmoticonGrid& cells);
