// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The XML namespaces of what the account speaks beyond the core.
namespace Ns {
inline constexpr char roster[] = "jabber:iq:roster";
inline constexpr char discoInfo[] = "http://jabber.org/protocol/disco#info";
inline constexpr char carbons[] = "urn:xmpp:carbons:2";
inline constexpr char forward[] = "urn:xmpp:forward:0";
inline constexpr char blocking[] = "urn:xmpp:blocking";
inline constexpr char invisible[] = "urn:xmpp:invisible:0";
inline constexpr char ping[] = "urn:xmpp:ping";
}
