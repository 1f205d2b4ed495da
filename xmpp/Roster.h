// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Resources.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

class XmlView;

// A roster item as the lists keep it: checked, its name cut to a length a window can show.
struct RosterItem {
    QString key; // the bare JID in lower case
    QString name; // the roster's name, may be empty
    QString subscription; // none, to, from or both
    bool operator==(const RosterItem&) const = default;
};

// One roster contact as the messenger sees it.
struct Contact {
    QString jid;
    QString rosterName;
    QString nick;
    bool nickHeard = false; // in this connection
    QString subscription = QStringLiteral("none");
    Resources resources;
    int state = 1;
};

// The roster: the contacts in the server's order, with their version (XEP-0237) when the
// server keeps one.
class Roster {
public:
    // Names from outside are kept up to this length (in UTF-16 units), the rest cut off.
    static constexpr qsizetype maxNameLength = 1024;
    static QString capped(const QString& name);

    enum class ItemFault { None, NotAnItem, InvalidJid, NoLocalPart, Account };
    // Reads a roster item; *remove tells a removal. Empty with *fault set when it cannot be a
    // contact.
    static std::optional<RosterItem> read(const XmlView& item, const QString& account, bool* remove, ItemFault* fault);
    // The same checks for an item from the cache.
    static bool isValid(const RosterItem& item, const QString& account);

    void replace(const QList<RosterItem>& items);
    enum class Change { None, Added, Changed, Removed };
    // A push: the item's new value, or its removal.
    Change apply(const RosterItem& item, bool remove);
    // Added before the server confirms it; its push follows.
    void addPending(const QString& key);
    bool remove(const QString& key);
    void clear();

    Contact* find(const QString& key);
    const Contact* find(const QString& key) const;
    bool contains(const QString& key) const { return m_contacts.contains(key); }
    const QStringList& order() const { return m_order; }
    qsizetype size() const { return m_order.size(); }
    QList<RosterItem> items() const;
    // Every contact signed out, their resources and nicknames of the last connection forgotten.
    void signOutAll();

    // The version the server gave the roster as it stands here; empty when not known.
    QString version;

private:
    QHash<QString, Contact> m_contacts;
    QStringList m_order;
};
