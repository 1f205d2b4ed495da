// SPDX-License-Identifier: GPL-3.0-or-later
#include "ShownLists.h"

#include <algorithm>

// Keeps two member lists as parallel columns with a hash from address to row, plus one log of
// changes shared by both lists. Calls to follow() edit the columns and log each difference under
// the coming version; commit() then makes that version current. changesSince() answers from the
// log, or returns nothing when the caller must take the whole list.
ShownLists::ShownLists(QList<Person> contacts, QList<Person> reverse) : m_lists{make(contacts), make(reverse)} {}

ShownLists::List ShownLists::make(const QList<Person>& members)
{
    List list;
    list.addresses.reserve(members.size());
    list.names.reserve(members.size());
    list.states.reserve(members.size());
    list.positions.reserve(members.size());
    for (const Person& p : members) {
        // Taken before the append, so the size is this member's row.
        list.positions.insert(p.address, list.addresses.size());
        list.addresses.append(p.address);
        list.names.append(p.name);
        list.states.append(p.state);
    }
    return list;
}

QList<Person> ShownLists::members(int kind) const
{
    const List& list = m_lists[slot(kind)];
    QList<Person> out;
    out.reserve(list.addresses.size());
    for (qsizetype i = 0; i < list.addresses.size(); ++i)
        out.append({list.addresses.at(i), list.names.at(i), list.states.at(i)});
    return out;
}

void ShownLists::reset(QList<Person> contacts, QList<Person> reverse)
{
    // The assignment puts the version back to 1 and empties the log. With the floor one past the
    // old version, every earlier version is refused, and the one the next commit() gives is
    // served.
    const quint32 version = m_version;
    *this = ShownLists(std::move(contacts), std::move(reverse));
    m_version = version;
    m_floor = version + 1;
}

void ShownLists::follow(int kind, const QString& key, bool listed, const Person& shown)
{
    List& list = m_lists[slot(kind)];
    const auto at = list.positions.constFind(key);
    if (at == list.positions.constEnd()) {
        if (!listed)
            return;
        // The profile's lists only ever grow at the end.
        list.positions.insert(key, list.addresses.size());
        list.addresses.append(shown.address);
        list.names.append(shown.name);
        list.states.append(shown.state);
        log(kind, {Change::Insert, list.addresses.size() - 1, shown});
        return;
    }
    const qsizetype i = *at;
    if (!listed) {
        const Person gone{list.addresses.at(i), list.names.at(i), list.states.at(i)};
        // The row was copied out first, because erasing invalidates the iterator.
        list.positions.erase(at);
        list.addresses.removeAt(i);
        list.names.removeAt(i);
        list.states.removeAt(i);
        // Later rows move up by one: removing row 1 of 4 turns rows 2 and 3 into 1 and 2.
        for (qsizetype j = i; j < list.addresses.size(); ++j)
            list.positions[list.addresses.at(j)] = j;
        log(kind, {Change::Remove, i, gone});
        return;
    }
    if (list.names.at(i) == shown.name && list.states.at(i) == shown.state)
        return;
    // A change of state alone leaves the names column undetached from any copy sharing it.
    if (list.names.at(i) != shown.name)
        list.names[i] = shown.name;
    list.states[i] = shown.state;
    log(kind, {Change::Set, i, shown});
}

void ShownLists::log(int kind, Change change)
{
    m_log.push_back({m_version + 1, kind, std::move(change)});
    if (qsizetype(m_log.size()) > capacity) {
        // Dropping an entry of version 7 refuses a client at 6 but still serves one at 7.
        m_floor = std::max(m_floor, m_log.front().version);
        m_log.pop_front();
    }
}

quint32 ShownLists::commit()
{
    return ++m_version;
}

std::optional<QList<ShownLists::Change>> ShownLists::changesSince(int kind, quint32 since) const
{
    // A client already at the current version gets an empty list, not nothing.
    if (since < m_floor || since > m_version)
        return std::nullopt;
    // Logged versions never decrease, so a binary search finds the start.
    const auto first = std::upper_bound(m_log.begin(), m_log.end(), since,
                                        [](quint32 v, const Logged& l) { return v < l.version; });
    QList<Change> out;
    // Past this, the whole list says it in about as many bytes.
    const qsizetype limit = size(kind) + 64;
    for (auto it = first; it != m_log.end(); ++it) {
        if (it->kind != kind)
            continue;
        // With 10 members, 74 changes go out and a 75th gives nothing.
        if (out.size() >= limit)
            return std::nullopt;
        out.append(it->change);
    }
    return out;
}
