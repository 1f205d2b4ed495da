// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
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
    const char* name; // for messages
};
inline constexpr std::array<StateRow, 8> states{{
    {1, Offline, "", "offline"},
    {2, Available, "", "online"},
    {6, Invisible, "", "appear offline"},
    {10, Unavailable, "", "busy"},
    {14, Away, "Be Right Back", "be right back"},
    {34, Away, "", "away"},
    {50, Unavailable, "On The Phone", "on the phone"},
    {66, ExtendedAway, "", "out to lunch"},
}};

inline constexpr int appearOffline = 6;

// A primitive the table does not name (mobile, or one a newer libpurple adds) is a buddy signed
// in all the same; unset is nobody there.
int stateFromStatus(int primitive, const QString& plainMessage);
// Whether a status of this primitive needs its message read to tell its state.
bool messageMatters(int primitive);
// The row for an outgoing state, or nullptr for a code that is no state.
const StateRow* statusForState(int state);
// The states an account can be set to, given the primitives of its status types, in the
// table's order.
QList<int> statesOffered(const QList<int>& primitives);

// How a protocol's buddy names become the bus's addresses, and back.
enum class NameForm {
    // The name is an address as it stands (XMPP's bare JID); one that is none is left out.
    Address,
    // NAME@SERVER, SERVER being what follows the last '@' of the account's own name (IRC's
    // nick@server): a nick is unique on its server.
    AtServer,
    // NAME@NETWORK, NETWORK being the protocol's id without "prpl-" (every other protocol).
    AtNetwork,
};

struct ProtocolRow {
    const char* protocol; // libpurple's protocol id; "" is every other one
    const char* network; // what a person calls it
    NameForm form;
    // A name of printable ASCII without upper-case letters, without these characters, is its
    // own normal form under the protocol's rules, and needs no PurpleNormalize call; nullptr:
    // every name is asked for. Lists of thousands are read in fewer calls so.
    const char* notNormal;
};
inline constexpr std::array<ProtocolRow, 6> protocols{{
    {"prpl-jabber", "XMPP", NameForm::Address, " \"&'/:<>"}, // a resource follows a '/'
    {"prpl-irc", "IRC", NameForm::AtServer, " "},
    {"prpl-bonjour", "Bonjour", NameForm::Address, nullptr},
    {"prpl-simple", "SIP/SIMPLE", NameForm::Address, nullptr},
    {"prpl-zephyr", "Zephyr", NameForm::Address, nullptr},
    {"", "", NameForm::AtNetwork, nullptr},
}};

const ProtocolRow& protocolRow(const QString& protocol);
// The part after "@" that the protocol's buddies' addresses end in; empty for NameForm::Address.
QString addressDomain(const ProtocolRow& row, const QString& protocol, const QString& accountName);
// Whether the protocol's normal form of the name is the name itself, as far as can be told
// without asking libpurple.
bool isOwnNormalForm(const ProtocolRow& row, const QString& name);
// The address of a buddy by its normal name (PurpleNormalize), in lower case; empty when it can
// have none. In a local part made of a name, '%', '@' and what no address may hold travel as
// %XX of their UTF-8 bytes, so that every name has its own address and comes back from it.
QString addressOf(const ProtocolRow& row, const QString& domain, const QString& normalName);
// The name for libpurple's calls that an address stands for; empty when the address is none
// of this account's network.
QString nameOf(const ProtocolRow& row, const QString& domain, const QString& address);

// List kinds as the messenger numbers them.
enum Kind : int { ContactList = 0, AllowList = 1, BlockList = 2, ReverseList = 3 };

// libpurple's conversation type for an IM.
inline constexpr int conversationIm = 1;

// Names and status messages arrive as libpurple's HTML; this is the text a person reads in
// them: tags dropped, line breaks as line breaks, entities decoded. A '<' that opens no tag
// ("I <3 you") stays. Cut to maxText characters, so no peer can make a name of megabytes.
inline constexpr qsizetype maxText = 1024;
QString plainText(const QString& markup);
// Aliases are plain text in libpurple, shown by Pidgin as they stand: only cut to maxText.
QString cutText(const QString& text);

}
