// SPDX-License-Identifier: GPL-3.0-or-later
#include "Conversations.h"

#include "Stanza.h"

namespace {
// Decides from a message whether a conversation starts or ends, and keeps one session name per
// contact key while it is open. actOf() only reads the message; open() and leave() change the
// state, and return empty when there was nothing to change.
const char nsChatStates[] = "http://jabber.org/protocol/chatstates";
}

Conversations::Act Conversations::actOf(const XmlView& message)
{
    const XmlView state = message.child(nullptr, nsChatStates);
    Act act;
    act.leaves = state && state.isNamed("gone");
    // Leaving wins: a gone state that comes with a body does not open a session.
    act.opens = !act.leaves && (hasBody(message) || state);
    return act;
}

bool Conversations::hasBody(const XmlView& message)
{
    return bool(message.child("body"));
}

std::optional<QString> Conversations::open(const QString& key)
{
    if (m_sessions.contains(key))
        return std::nullopt;
    // The number is used up only when a session opens, and clear() does not reset it, so a contact
    // who leaves and returns gets a new name.
    const QString session = QStringLiteral("session-%1").arg(m_next++);
    m_sessions.insert(key, session);
    return session;
}

std::optional<QString> Conversations::leave(const QString& key)
{
    auto it = m_sessions.find(key);
    if (it == m_sessions.end())
        return std::nullopt;
    const QString session = *it;
    m_sessions.erase(it);
    return session;
}
