// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Stanza.h"

// What this client tells servers and contacts it does (XEP-0115 entity capabilities, answered
// through XEP-0030 service discovery). Only what the bridge uses: "nick+notify" asks the server
// to send the contacts' nicknames as they publish them. Nothing that would have the server do
// work per contact for a feature the bridge does not use.
namespace Capabilities {

// Adds the <c/> element to an outgoing presence.
void addTo(Element& presence);
// The answer to a disco#info query about this client.
Stanza discoReply(xmpp_ctx_t* ctx, const XmlView& query);

}
