// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QHash>
#include <QString>

#include <optional>

class XmlView;

// The conversations the messenger reports: one per contact, named session-1, session-2, ... in
// the order they open, ending with the connection. They are held in the user's own XMPP client;
// the bridge learns of them through carbons (XEP-0280) and chat states (XEP-0085).
class Conversations {
public:
    // What a message means for a conversation.
    struct Act {
        bool opens = false;
        bool leaves = false;
    };
    static Act actOf(const XmlView& message);
    static bool hasBody(const XmlView& message);

    // The new session when this opens one; empty when one is open already.
    std::optional<QString> open(const QString& key);
    // The session that ends, if one was open.
    std::optional<QString> leave(const QString& key);
    bool isOpen(const QString& key) const { return m_sessions.contains(key); }
    void end(const QString& key) { m_sessions.remove(key); }
    void clear() { m_sessions.clear(); }

private:
    QHash<QString, QString> m_sessions;
    quint64 m_next = 1;
};
