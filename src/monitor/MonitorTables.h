// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QIcon>
#include <QString>

#include <array>
#include <optional>

// The monitor's fixed tables: its state groups, kept as data so the tree, the alerts and their
// tests all read the same rows.
namespace MonitorTables {

struct Group {
    const char* key;
    int textId;
    int picture; // into the monitor's own five pictures
    int state;
};

// In the order the groups stand under the root.
inline constexpr std::array<Group, 7> groups{{
    {"C1", 124, 1, 2},
    {"C2", 125, 2, 10},
    {"C3", 126, 3, 14},
    {"C4", 127, 3, 34},
    {"C5", 128, 4, 50},
    {"C6", 129, 3, 66},
    {"C7", 136, 5, 1},
}};

// The group a contact in this state sits under, or none: such a contact gets no node.
const Group* groupForState(int state);

// The monitor's pictures by 1-based index: 1 figure, 2 busy, 3 clock, 4 telephone, 5 offline.
// Null outside 1..5.
QIcon picture(int index);

// A stored option as a check box value: its leading number ("1abc" is 1, "abc" is 0); a
// number other than 0, 1 or 2 counts as 0.
int optionValue(const QString& stored);

} // namespace MonitorTables
