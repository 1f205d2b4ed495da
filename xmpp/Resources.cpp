// SPDX-License-Identifier: GPL-3.0-or-later
#include "Resources.h"

#include <algorithm>

namespace {

// How present someone is: the most available resource speaks for the contact.
int rank(int state)
{
    // Only the order of the results matters, and state() uses it only between equal priorities; a
    // state not listed ranks last.
    switch (state) {
    case 2: return 6;
    case 10: return 5;
    case 50: return 4;
    case 14: return 3;
    case 34: return 2;
    case 66: return 1;
    default: return 0;
    }
}

} // namespace

// Updates a known resource in place or adds a new one; at the limit, the new one takes the slot of
// the resource heard from longest ago. m_clock counts calls, not time, so two entries do not tie.
void Resources::setAvailable(const QString& resource, int state, int priority)
{
    ++m_clock;
    for (Entry& e : m_entries) {
        if (e.name == resource) {
            e.state = state;
            e.priority = priority;
            e.heard = m_clock;
            return;
        }
    }
    if (int(m_entries.size()) < limit) {
        m_entries.push_back({resource, state, priority, m_clock});
        return;
    }
    auto oldest = std::min_element(m_entries.begin(), m_entries.end(),
                                   [](const Entry& a, const Entry& b) { return a.heard < b.heard; });
    *oldest = {resource, state, priority, m_clock};
}

// The last entry fills the gap, so the order of the entries carries no meaning.
void Resources::setUnavailable(const QString& resource)
{
    const auto it = std::find_if(m_entries.begin(), m_entries.end(), [&](const Entry& e) { return e.name == resource; });
    if (it == m_entries.end())
        return;
    *it = std::move(m_entries.back());
    m_entries.pop_back();
}

// Priority decides before rank: priority 5 with state 66 beats priority 0 with state 2. When both
// are equal the earlier entry stays, and without entries the answer is 1.
int Resources::state() const
{
    const Entry* best = nullptr;
    for (const Entry& e : m_entries) {
        if (!best || e.priority > best->priority || (e.priority == best->priority && rank(e.state) > rank(best->state)))
            best = &e;
    }
    return best ? best->state : 1;
}
