// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>

// The own-state choices of the main window's state combo, items numbered from 1.
namespace LocalStatus {

struct Choice {
    int item;      // combo item, 1-based
    int textId;    // string id before the language offset
    int image;     // 1-based index into the main window's image list
    int stateCode; // messenger state code
};

inline constexpr Choice choices[] = {
    {1, 124, 1, 2},  {2, 125, 4, 10}, {3, 126, 5, 14}, {4, 127, 5, 34},
    {5, 128, 9, 50}, {6, 129, 5, 66}, {7, 130, 2, 6},
};

// Offline (1) and unknown codes have no item.
std::optional<int> itemForState(int stateCode);
std::optional<int> stateForItem(int item);

// The one character of a blank nickname: the no-break space.
inline constexpr char16_t blankNickname = u'\u00A0';

} // namespace LocalStatus
