// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "InOrder.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

// One buddy object of the account; a person in several groups is several of them.
struct Buddy {
    int id = 0; // libpurple's; below 0 one added from here that Pidgin has not made yet
    QString purpleName; // as libpurple names it, for calls
    QString key; // the address
    QString name;
    int state = 1;
    int presence = 0;
    InOrder order; // reads about this buddy, applied in the order sent
};
using BuddyPtr = std::shared_ptr<Buddy>;

// The account's buddies as the contact list: one entry a person (an address), in the order
// the first of their buddies came, spoken for by that first buddy. Every change says whether
// what the list shows changed, so the account tells the bus.
class BuddyList {
public:
    // At most this many buddies are kept: more would be a list no person keeps.
    static constexpr qsizetype maxBuddies = 100000;

    BuddyPtr find(int id) const { return m_buddies.value(id); }
    bool contains(int id) const { return m_buddies.contains(id); }
    bool containsKey(const QString& key) const { return m_byKey.contains(key); }
    // The buddy that speaks for the person, or none.
    BuddyPtr speaker(const QString& key) const;
    QList<int> idsOf(const QString& key) const { return m_byKey.value(key); }
    QList<BuddyPtr> all() const { return m_buddies.values(); }
    const QStringList& order() const { return m_order; }
    bool full() const { return m_buddies.size() >= maxBuddies; }

    // True when the list as shown changed.
    bool insert(Buddy buddy);
    bool remove(int id);
    // The previous state or name, when the person's entry changed with it.
    std::optional<int> setState(Buddy& buddy, int state);
    std::optional<QString> setName(Buddy& buddy, const QString& name);
    void clear();
    // The id of a buddy added from here until Pidgin has made it.
    int nextPlaceholder() { return -(++m_placeholders); }

private:
    bool speaks(const Buddy& buddy) const;

    QHash<int, BuddyPtr> m_buddies;
    QHash<QString, QList<int>> m_byKey; // the first one speaks for the person
    QStringList m_order;
    int m_placeholders = 0;
};
