// SPDX-License-Identifier: GPL-3.0-or-later
#include "ShownLists.h"

#include <algorithm>

ShownLists::ShownLists(QList<Person> contacts, QList<Person> reverse)
{
    m_lists[0].entries = std::move(contacts);
    m_lists[1].entries = std::move(reverse);
    index(m_lists[0]);
    index(m_lists[1]);
}

void ShownLists::index(List& list)
{
    list.positions.clear();
    list.positions.reserve(list.entries.size());
    for (qsizetype i = 0; i < list.entries.size(); ++i)
        list.positions.insert(list.entries.at(i).address, i);
}

void ShownLists::reset(QList<Person> contacts, QList<Person> reverse)
{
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
        list.positions.insert(key, list.entries.size());
        list.entries.append(shown);
        log(kind, {Change::Insert, list.entries.size() - 1, shown});
        return;
    }
    const qsizetype i = *at;
    if (!listed) {
        const Person gone = list.entries.at(i);
        list.positions.erase(at);
        list.entries.removeAt(i);
        for (qsizetype j = i; j < list.entries.size(); ++j)
            list.positions[list.entries.at(j).address] = j;
        log(kind, {Change::Remove, i, gone});
        return;
    }
    if (list.entries.at(i) == shown)
        return;
    list.entries[i] = shown;
    log(kind, {Change::Set, i, shown});
}

void ShownLists::log(int kind, Change change)
{
    m_log.push_back({m_version + 1, kind, std::move(change)});
    if (qsizetype(m_log.size()) > capacity) {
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
    if (since < m_floor || since > m_version)
        return std::nullopt;
    const auto first = std::upper_bound(m_log.begin(), m_log.end(), since,
                                        [](quint32 v, const Logged& l) { return v < l.version; });
    QList<Change> out;
    // Past this, the whole list says it in about as many bytes.
    const qsizetype limit = members(kind).size() + 64;
    for (auto it = first; it != m_log.end(); ++it) {
        if (it->kind != kind)
            continue;
        if (out.size() >= limit)
            return std::nullopt;
        out.append(it->change);
    }
    return out;
}
