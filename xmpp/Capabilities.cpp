// SPDX-License-Identifier: GPL-3.0-or-later
#include "Capabilities.h"

#include <QCryptographicHash>
#include <QStringList>

#include <algorithm>

namespace {

// Describes the client to others in two forms: a short hash sent with presence, and the full
// identity and feature list sent when asked. Receivers recompute the hash from the reply, so the
// two must agree; both are built from the constants here, and a feature added to the array reaches
// both. The hash is computed once, on first use.
const char nsCaps[] = "http://jabber.org/protocol/caps";
const char nsDiscoInfo[] = "http://jabber.org/protocol/disco#info";
const char node[] = "https://corvello.invalid/xmpp";
const char identityCategory[] = "client";
const char identityType[] = "pc";
const char identityName[] = "Corvello";

const char* const features[] = {
    "http://jabber.org/protocol/caps",
    "http://jabber.org/protocol/chatstates",
    "http://jabber.org/protocol/disco#info",
    "http://jabber.org/protocol/nick",
    "http://jabber.org/protocol/nick+notify",
    "urn:xmpp:ping",
};

// XEP-0115 5.1: the identity, then every feature in byte order, each followed by '<'.
const QByteArray& verification()
{
    static const QByteArray ver = [] {
        QList<QByteArray> sorted;
        for (const char* f : features)
            sorted.append(f);
        // The reply lists the features in array order; sorting here makes the hash independent of
        // that order.
        std::sort(sorted.begin(), sorted.end());
        // The empty field between the two slashes is the identity's language, which the reply
        // leaves out too.
        QByteArray s = QByteArray(identityCategory) + '/' + identityType + "//" + identityName + '<';
        for (const QByteArray& f : sorted)
            s += f + '<';
        return QCryptographicHash::hash(s, QCryptographicHash::Sha1).toBase64();
    }();
    return ver;
}

} // namespace

void Capabilities::addTo(Element& presence)
{
    presence.add("c", nsCaps).attr("hash", "sha-1").attr("node", node).attr("ver", verification().constData());
}

Stanza Capabilities::discoReply(xmpp_ctx_t* ctx, const XmlView& query)
{
    Stanza reply = Stanza::result(ctx, query);
    Element q = reply.add("query", nsDiscoInfo);
    // The asker may name a node, such as the one from the presence with the hash after it; the
    // answer has to repeat it.
    const QString asked = query.firstChild().attr("node");
    if (!asked.isEmpty())
        q.attr("node", asked);
    q.add("identity").attr("category", identityCategory).attr("type", identityType).attr("name", identityName);
    for (const char* f : features)
        q.add("feature").attr("var", f);
    return reply;
}
