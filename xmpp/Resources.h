// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <vector>

// A contact's clients (resources) as their presence says, and the state they add up to: the
// one with the highest priority speaks for the contact, among equals the most available one.
// At most `limit` are kept; a new one past that replaces the one heard from longest ago, so
// no contact can make the bridge keep, or walk through, more than that on any presence.
class Resources {
public:
    static constexpr int limit = 64;

    void setAvailable(const QString& resource, int state, int priority);
    void setUnavailable(const QString& resource);
    void clear() { m_entries.clear(); }
    bool isEmpty() const { return m_entries.empty(); }
    int size() const { return int(m_entries.size()); }
    // 1 (offline) when none is there.
    int state() const;

private:
    struct Entry {
        QString name;
        int state;
        int priority;
        quint64 heard;
    };
    std::vector<Entry> m_entries;
    quint64 m_clock = 0;
};
