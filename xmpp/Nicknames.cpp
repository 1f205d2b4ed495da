// SPDX-License-Identifier: GPL-3.0-or-later
#include "Nicknames.h"

#include "Roster.h"

namespace {
// Builds the requests that fetch and publish a nickname, and reads nicknames out of replies and
// events. The readers walk down chains of child() and rely on a missing element reading as empty
// text. What others send goes through Roster::capped() before it is returned.
const char nsNick[] = "http://jabber.org/protocol/nick";
const char nsPubsub[] = "http://jabber.org/protocol/pubsub";
const char nsPubsubEvent[] = "http://jabber.org/protocol/pubsub#event";
}

bool Nicknames::isEvent(const XmlView& message)
{
    return bool(message.child("event", nsPubsubEvent));
}

std::optional<QString> Nicknames::fromEvent(const XmlView& message)
{
    const XmlView items = message.child("event", nsPubsubEvent).child("items");
    if (items.attr("node") != QLatin1String(nsNick))
        return std::nullopt;
    // An item is looked for before a retraction, so when an event holds both, the item counts.
    if (const XmlView item = items.child("item"))
        return Roster::capped(item.child("nick", nsNick).text());
    if (items.child("retract"))
        return QString();
    return std::nullopt;
}

Stanza Nicknames::fetch(xmpp_ctx_t* ctx, const QString& id, const QString& jid)
{
    Stanza iq = Stanza::iq(ctx, "get", id, jid);
    iq.add("pubsub", nsPubsub).add("items").attr("node", nsNick).attr("max_items", "1");
    return iq;
}

QString Nicknames::fromItems(const XmlView& reply)
{
    // An error reply gives the same empty result as an account without a nickname.
    if (reply.attr("type") != QLatin1String("result"))
        return {};
    return Roster::capped(reply.child("pubsub", nsPubsub).child("items").child("item").child("nick", nsNick).text());
}

Stanza Nicknames::publish(xmpp_ctx_t* ctx, const QString& id, const QString& nick)
{
    // No address is given, so the request goes to the user's own account. The fixed item id makes
    // a new nickname replace the old one.
    Stanza iq = Stanza::iq(ctx, "set", id);
    iq.add("pubsub", nsPubsub).add("publish").attr("node", nsNick).add("item").attr("id", "current").add("nick", nsNick).text(nick);
    return iq;
}
