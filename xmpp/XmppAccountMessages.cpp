// SPDX-License-Identifier: GPL-3.0-or-later
// Messages: conversations as the user's own clients hold them, the nicknames contacts publish,
// the answer to a message for the bridge's own resource, and opening a conversation.
#include "XmppAccount.h"

#include "DesktopLink.h"
#include "Jid.h"
#include "Nicknames.h"
#include "Refusals.h"
#include "Values.h"
#include "XmppMapping.h"
#include "XmppNamespaces.h"

#include <QUrl>

using Values::quoted;

namespace {
// How long after a sign-in the nicknames the server sends count as the names as they stand.
constexpr qint64 settleMs = 10000;
}

void XmppAccount::onMessage(const XmlView& message, bool carbon)
{
    const QString from = message.attr("from");
    const Jid sender = Jid::parse(from);
    if (!sender.isValid()) {
        m_checks.ignored(carbon ? "a carbon copy of a message from an invalid JID" : "a message from an invalid JID", from);
        return;
    }
    const QString key = sender.bareKey();
    if (!carbon && key == m_jid) {
        // Copies of what the user's other clients receive count as if they came here; only the
        // server makes them, from the account's bare JID (XEP-0280 11): one from any client of
        // the account could say anything.
        const XmlView received = message.child("received", Ns::carbons);
        if (received && !sender.isBare()) {
            m_checks.ignored("a carbon copy not from the account's bare JID, from", from);
            return;
        }
        if (received) {
            if (const XmlView inner = received.child("forwarded", Ns::forward).child("message"))
                onMessage(inner, true);
        }
        // Anything else from the own account (the own nickname coming back) is known already.
        return;
    }
    if (Nicknames::isEvent(message)) {
        Contact* c = m_roster.find(key);
        if (const std::optional<QString> nick = Nicknames::fromEvent(message); nick && c)
            setNick(*c, *nick);
        return;
    }
    const QString type = message.attr("type");
    if (type == QLatin1String("error") || type == QLatin1String("groupchat") || type == QLatin1String("headline"))
        return;
    if (!carbon) {
        // Addressed to this resource rather than the account: the user's own client never sees
        // it, so it is no conversation here, and a message must not vanish without a word.
        const Jid to = Jid::parse(message.attr("to"));
        if (!to.isBare()) {
            if (Conversations::hasBody(message))
                refuseMessage(message);
            return;
        }
    }
    if (!m_roster.contains(key))
        return;
    conversationAct(key, Conversations::actOf(message));
}

void XmppAccount::refuseMessage(const XmlView& message)
{
    m_client.send(Stanza::error(
        m_client.context(), message, "cancel", "service-unavailable",
        QStringLiteral("Not delivered: this address is Corvello's link to %1 and holds no conversations; write to %1.")
            .arg(m_jid)));
}

void XmppAccount::conversationAct(const QString& key, Conversations::Act act)
{
    if (!m_signedIn)
        return;
    if (act.leaves) {
        if (const std::optional<QString> session = m_conversations.leave(key))
            emit userLeave(busUser(key), *session);
        return;
    }
    if (act.opens) {
        if (const std::optional<QString> session = m_conversations.open(key))
            emit newSessionRequest(busUser(key), *session);
    }
}

void XmppAccount::setNick(Contact& c, const QString& nick)
{
    const QString before = friendlyName(c);
    // The server sends every contact's nickname as it stands soon after the sign-in; a first
    // one heard then is no change. A contact's first nickname ever, published later, is one.
    const bool first = !c.nickHeard && m_signedInAt.isValid() && m_signedInAt.elapsed() < settleMs;
    c.nickHeard = true;
    c.nick = nick;
    const QString after = friendlyName(c);
    if (after == before)
        return;
    touch();
    if (m_signedIn && !first)
        emit friendlyNameChangeResult(0, busUser(c), before);
}

Status XmppAccount::launchConversation(const QString& address)
{
    QString key;
    if (Status s = requireSignedIn(); s || (s = checkAddress(address, &key)))
        return s;
    if (key == m_jid)
        return Refusals::accountItself(key);
    const MessengerUserData contact = busUser(key);
    if (contact.state == 1 || contact.state == XmppMapping::appearOffline)
        return Refusals::offline(key);
    QUrl uri;
    uri.setScheme(QStringLiteral("xmpp"));
    uri.setPath(key);
    const QString link = uri.toString(QUrl::FullyEncoded);
    // The user's own XMPP client holds the conversation; the address is one argument, never a command.
    switch (DesktopLink::open(link, QStringLiteral("x-scheme-handler/xmpp"))) {
    case DesktopLink::Outcome::Opened:
        break;
    case DesktopLink::Outcome::NoHandler:
        return fault(FaultNumber::NoHandler,
                     QStringLiteral("no program on this desktop opens xmpp: links, so the conversation with %1 cannot "
                                    "be opened: install a desktop XMPP client that handles them, such as Gajim or Dino")
                         .arg(quoted(key)));
    case DesktopLink::Outcome::NoOpener:
        return fault(FaultNumber::NotOffered,
                     QStringLiteral("cannot start xdg-open to open %1 in the desktop's XMPP client").arg(quoted(link)));
    }
    m_conversations.open(key);
    return {};
}
