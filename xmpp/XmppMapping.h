// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <array>

// How the messenger's values meet XMPP's, kept as data: docs/xmpp-bridge.md shows the same tables.
namespace XmppMapping {

// A state as the user's presence goes out, and how a contact's presence comes back as a state.
// The codes XMPP has no show for travel as a show plus a fixed status text, and come back from
// that pair; any other status text is the contact's own words and leaves the plain show's code.
struct StateRow {
    int state;
    const char* show; // "" is available with no show
    const char* status; // "" is any status text
};
inline constexpr std::array<StateRow, 6> states{{
    {2, "", ""},
    {10, "dnd", ""},
    {14, "away", "Be Right Back"},
    {34, "away", ""},
    {50, "dnd", "On The Phone"},
    {66, "xa", ""},
}};
inline constexpr int offline = 1;
inline constexpr int appearOffline = 6;

// Unavailable is 1; "chat" counts as plain available.
int stateFromPresence(bool available, const QString& show, const QString& status);
// The row for an outgoing state, or nullptr for a state that is no presence (1, 6, unknown).
const StateRow* presenceForState(int state);

// Which lists a roster item is on, by its subscription.
struct SubscriptionRow {
    const char* subscription;
    bool reverseList; // they receive the user's presence
};
inline constexpr std::array<SubscriptionRow, 4> subscriptions{{
    {"none", false},
    {"to", false},
    {"from", true},
    {"both", true},
}};
bool onReverseList(const QString& subscription);

// List kinds as the messenger numbers them.
enum Kind : int { ContactList = 0, AllowList = 1, BlockList = 2, ReverseList = 3 };

}
