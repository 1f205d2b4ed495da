// SPDX-License-Identifier: GPL-3.0-or-later
#include "LocalStatus.h"

namespace LocalStatus {

// Scans the table from the top: state 10 gives item 2, state 1 has no row and gives nothing.
std::optional<int> itemForState(int stateCode)
{
    for (const Choice& c : choices) {
        if (c.stateCode == stateCode)
            return c.item;
    }
    return std::nullopt;
}

// Item 7 gives state 6.
std::optional<int> stateForItem(int item)
{
    for (const Choice& c : choices) {
        if (c.item == item)
            return c.stateCode;
    }
    return std::nullopt;
}

} // namespace LocalStatus
