#pragma once

#include <QIcon>
#include <QString>

#include <array>
#include <optional>

// The monitor's fixed tables: its state groups and the alert rules, kept as data so the tree,
// the alerts and their tests all read the same rows.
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

enum class Option { Offline, State };

struct Alert {
    int state;
    int prevState; // 0: any previous state
    Option option;
    int textId;
    int picture;
    const char* group;
};

// First matching row wins, so the sign-in row stands before the general Online one.
inline constexpr std::array<Alert, 8> alerts{{
    {1, 0, Option::Offline, 136, 5, "C7"},
    {2, 1, Option::State, 135, 1, "C1"},
    {2, 0, Option::State, 124, 1, "C1"},
    {10, 0, Option::State, 125, 2, "C2"},
    {14, 0, Option::State, 126, 3, "C3"},
    {34, 0, Option::State, 127, 3, "C4"},
    {50, 0, Option::State, 128, 4, "C5"},
    {66, 0, Option::State, 129, 3, "C6"},
}};

// The rule for a change to state after prevState; none for a code outside the table.
const Alert* alertFor(int state, int prevState);

// The monitor's pictures by 1-based index: 1 figure, 2 busy, 3 clock, 4 telephone, 5 offline.
// Null outside 1..5.
QIcon picture(int index);

// A stored option as a check box value: its leading number ("1abc" is 1, "abc" is 0); a
// number other than 0, 1 or 2 counts as 0.
int optionValue(const QString& stored);

} // namespace MonitorTables
