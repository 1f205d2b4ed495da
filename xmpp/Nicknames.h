// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Stanza.h"

#include <QString>

#include <optional>

// Nicknames as people publish them (XEP-0172, through PEP): the contacts' arrive as PEP events
// once the server knows the bridge wants them (Capabilities' "nick+notify").
namespace Nicknames {

// Whether a message is a PEP event at all (nicknames or anything else a contact publishes).
bool isEvent(const XmlView& message);
// The nickname a PEP event carries; empty when it was retracted, nullopt when the event is
// about something else.
std::optional<QString> fromEvent(const XmlView& message);

Stanza fetch(xmpp_ctx_t* ctx, const QString& id, const QString& jid);
// The nickname in the answer to fetch(); empty when there is none.
QString fromItems(const XmlView& reply);
Stanza publish(xmpp_ctx_t* ctx, const QString& id, const QString& nick);

}
