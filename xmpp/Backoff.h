// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <algorithm>

// How long to wait before the next attempt: the first after firstMs, each next one twice as
// long, never more than mostMs; reset() once an attempt succeeds.
class Backoff {
public:
    explicit Backoff(int firstMs = 1000, int mostMs = 60000) : m_first(firstMs), m_most(mostMs) {}
    int next()
    {
        m_current = m_current == 0 ? m_first : std::min(m_current * 2, m_most);
        return m_current;
    }
    void reset() { m_current = 0; }

private:
    int m_first;
    int m_most;
    int m_current = 0;
};
