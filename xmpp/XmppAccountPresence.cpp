// SPDX-License-Identifier: GPL-3.0-or-later
// Presence: the account's own going out, the contacts' coming in, and the own state.
#include "XmppAccount.h"

#include "Capabilities.h"
#include "Jid.h"
#include "Refusals.h"
#include "Values.h"
#include "XmppMapping.h"
#include "XmppNamespaces.h"

#include <algorithm>

using Values::quoted;

void XmppAccount::introduceCapabilities(const std::function<void()>& then)
{
    // prosody asks what a capabilities hash it has never seen means once for every contact the
    // presence goes to (20,000 disco queries for a 20,000-contact roster), unless it has learnt
    // the hash already. A presence to one contact of the same server first, answered once,
    // teaches it; the presence to everyone then costs it nothing per contact. With the hash
    // known already this costs one round trip.
    QString teacher;
    for (const QString& key : m_roster.order()) {
        const Contact& c = *m_roster.find(key);
        if ((c.subscription == QLatin1String("both") || c.subscription == QLatin1String("to"))
            && Jid::parse(key).domain == m_domain) {
            teacher = key;
            break;
        }
    }
    if (teacher.isEmpty()) {
        then();
        return;
    }
    m_capsQueried = false;
    sendPresence(teacher);
    Stanza ping = iq("get", m_domain);
    ping.add("ping", Ns::ping);
    request(ping, [this, then](const XmlView&) {
        if (!m_capsQueried) {
            then();
            return;
        }
        // The answer went out before this ping's answer came in; once the next one is answered,
        // the server has read it.
        Stanza again = iq("get", m_domain);
        again.add("ping", Ns::ping);
        request(again, [then](const XmlView&) { then(); });
    });
}

void XmppAccount::sendPresence(const QString& to)
{
    const XmppMapping::StateRow* row = XmppMapping::presenceForState(m_state);
    Stanza presence = Stanza::presence(m_client.context(), nullptr, to);
    if (row && *row->show)
        presence.addText("show", QString::fromLatin1(row->show));
    if (row && *row->status)
        presence.addText("status", QString::fromLatin1(row->status));
    // Below zero: messages to the bare JID go to the user's own clients, never only here.
    presence.addText("priority", QStringLiteral("-1"));
    Capabilities::addTo(presence);
    m_client.send(presence);
}

void XmppAccount::onPresence(const XmlView& presence)
{
    const QString from = presence.attr("from");
    const Jid sender = Jid::parse(from);
    if (!sender.isValid()) {
        m_checks.ignored("a presence from an invalid JID", from);
        return;
    }
    Contact* c = m_roster.find(sender.bareKey());
    if (!c)
        return; // the user's own other clients, or strangers
    const QString type = presence.attr("type");
    if (type == QLatin1String("unavailable") || type == QLatin1String("error")) {
        if (type == QLatin1String("error") || sender.isBare())
            c->resources.clear();
        else
            c->resources.setUnavailable(sender.resource);
    } else if (type.isEmpty()) {
        const int state =
            XmppMapping::stateFromPresence(true, presence.child("show").text(), presence.child("status").text());
        c->resources.setAvailable(sender.resource, state,
                                  std::clamp(presence.child("priority").text().trimmed().toInt(), -128, 127));
    } else {
        return; // subscription requests are the user's to answer, in the user's own client
    }
    const int previous = c->state;
    c->state = c->resources.state();
    if (c->state == previous)
        return;
    if (c->state == 1)
        m_conversations.end(c->jid); // nobody left to talk to
    touch();
    if (m_signedIn && !m_settling)
        emit userStateChanged(busUser(*c), previous);
}

int XmppAccount::localState() const
{
    return m_signedIn ? m_state : 1;
}

Status XmppAccount::setLocalState(int state)
{
    if (Status s = Refusals::checkState(state); s || (s = requireSignedIn()))
        return s;
    if (state == 1) {
        m_stopped = true;
        m_retry.stop();
        m_client.send(Stanza::presence(m_client.context(), "unavailable"));
        m_client.disconnectFromServer();
        setProblem(SignInProblem::signedOut());
        signOutLocally();
        return {};
    }
    if (state == XmppMapping::appearOffline && !m_canInvisible) {
        // The outcome too, with the state that holds, so a client that showed the choice
        // shows the truth again.
        emit localStateChangeResult(FaultNumber::NotOffered, m_state, m_jid);
        return fault(FaultNumber::NotOffered,
                     QStringLiteral("the server of %1 offers no invisibility, so the account cannot appear offline")
                         .arg(quoted(m_jid)));
    }
    const bool wasInvisible = m_state == XmppMapping::appearOffline;
    m_state = state;
    m_wantedState = state;
    if (state == XmppMapping::appearOffline) {
        Stanza set = iq("set");
        set.add("invisible", Ns::invisible);
        request(set);
    } else {
        if (wasInvisible) {
            Stanza set = iq("set");
            set.add("visible", Ns::invisible);
            request(set);
        }
        sendPresence();
    }
    emit localStateChangeResult(0, state, m_jid);
    return {};
}
