// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Profile.h"

#include <QHash>
#include <QList>
#include <QStringList>

#include <deque>
#include <optional>

// The two lists as clients read them: in list order, each member as it shows (the account with
// its own name and state), kept up to date change by change, so that a whole list goes out
// without a look-up per member; and the latest changes, each under the version it led to, so
// that a client holding an older version is told only what changed.
class ShownLists {
public:
    struct Change {
        // The numbers the bus carries.
        enum Step { Set = 0, Insert = 1, Remove = 2 };
        Step step = Set;
        qsizetype index = 0;
        Person entry; // the removed one's as it last showed, for a removal
    };
    // Changes kept; a client further behind takes the whole list.
    static constexpr qsizetype capacity = 10000;

    // The lists as they are at version 1.
    ShownLists(QList<Person> contacts, QList<Person> reverse);

    // Makes the key's entry on list kind (0 or 3) what the profile holds: there, showing shown,
    // or gone. Changes made until commit() all lead to the next version.
    void follow(int kind, const QString& key, bool listed, const Person& shown);
    // One change is done: its version, the new current one.
    quint32 commit();
    // The lists taken anew, as the next commit() gives them; the changes before are forgotten.
    void reset(QList<Person> contacts, QList<Person> reverse);

    quint32 version() const { return m_version; }
    qsizetype size(int kind) const { return m_lists[slot(kind)].addresses.size(); }
    QList<Person> members(int kind) const;
    // The members in columns, as they go out on the bus.
    const QStringList& addresses(int kind) const { return m_lists[slot(kind)].addresses; }
    const QStringList& names(int kind) const { return m_lists[slot(kind)].names; }
    const QList<int>& states(int kind) const { return m_lists[slot(kind)].states; }
    // The changes of list kind after version since, oldest first; nothing when some are no
    // longer kept, or when they outnumber the list's members by far.
    std::optional<QList<Change>> changesSince(int kind, quint32 since) const;

private:
    struct List {
        QStringList addresses;
        QStringList names;
        QList<int> states;
        QHash<QString, qsizetype> positions; // by address
    };
    struct Logged {
        quint32 version;
        int kind;
        Change change;
    };
    static int slot(int kind) { return kind == 0 ? 0 : 1; }
    static List make(const QList<Person>& members);
    void log(int kind, Change change);

    List m_lists[2];
    std::deque<Logged> m_log;
    quint32 m_version = 1;
    // Every change after this version is in m_log.
    quint32 m_floor = 1;
};
