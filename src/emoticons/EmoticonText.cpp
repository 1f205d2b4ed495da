// SPDX-License-Identifier: GPL-3.0-or-later
#include "EmoticonText.h"

#include "Emoticons.h"

// Measures the filled runs from the top left cell, then joins the codes of that rectangle row by
// row.
QString ComposeEmoticonText(const EmoticonGrid& cells)
{
    const auto filled = [&cells](int i) { return cells[size_t(i)] != noCell; };
    int width = 0;
    while (width < gridColumns && filled(width))
        ++width;
    int height = 0;
    while (height < gridRows && filled(gridColumns * height))
        ++height;
    QString text;
    // With only cells 0, 1, 2 and 20 filled, width is 3 and height 2: cells 0 to 2, then 20 to 22.
    for (int r = 0; r < height; ++r) {
        for (int c = 0; c < width; ++c)
            text += Emoticons::code(cells[size_t(gridColumns * r + c)]);
        text += QLatin1String("\r\n");
    }
    return text;
}
