// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <array>

// How the messenger's values meet libpurple's, kept as data: docs/purple-bridge.md shows the same
// tables.
namespace PurpleMapping {

// libpurple's PurpleStatusPrimitive, as its bus sends it.
enum Primitive : int {
    Unset = 0,
    Offline = 1,
    Available = 2,
    Unavailable = 3,
    Invisible = 4,
    Away = 5,
    ExtendedAway = 6,
    Mobile = 7,
};

// A state as a status primitive and message, both ways. The codes libpurple has no primitive
// for travel as a primitive plus a fixed status message and come back from that pair; any other
// message is the person's own words and leaves the plain primitive's code.
struct StateRow {
    int state;
    int primitive;
    const char* message; // "" is any message (going out: none)
};
inline constexpr std::array<StateRow, 8> states{{
    {1, Offline, ""},
    {2, Available, ""},
    {6, Invisible, ""},
    {10, Unavailable, ""},
    {14, Away, "Be Right Back"},
    {34, Away, ""},
    {50, Unavailable, "On The Phone"},
    {66, ExtendedAway, ""},
}};

inline constexpr int appearOffline = 6;

// A primitive the table does not name (mobile, or one a newer libpurple adds) is a buddy signed
// in all the same; unset is nobody there.
int stateFromStatus(int primitive, const QString& plainMessage);
// Whether a status of this primitive needs its message read to tell its state.
bool messageMatters(int primitive);
// The row for an outgoing state, or nullptr for a code that is no state.
const StateRow* statusForState(int state);

// List kinds as the messenger numbers them.
enum Kind : int { ContactList = 0, AllowList = 1, BlockList = 2, ReverseList = 3 };

// libpurple's conversation type for an IM.
inline constexpr int conversationIm = 1;

// Names and status messages arrive as libpurple's HTML; this is the text a person reads in
// them: tags dropped, line breaks as line breaks, entities decoded. A '<' that opens no tag
// ("I <3 you") stays. Cut to maxText characters, so no peer can make a name of megabytes.
inline constexpr qsizetype maxText = 1024;
QString plainText(const QString& markup);

}
