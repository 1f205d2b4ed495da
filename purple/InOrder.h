// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QMap>

#include <functional>

// Reads about one thing (a buddy, the account) are sent at once, without waiting for each other,
// but some take one round trip and some two, so their answers may come back out of order. Each
// read takes a ticket when it is sent; its result is applied only after every read ticketed
// before it, so every change is seen in the order libpurple made it. reset() voids the tickets
// still out, as when the thing they were about is gone.
class InOrder {
public:
    struct Ticket {
        quint64 epoch = 0;
        quint64 number = 0;
    };

    InOrder() : m_epoch(nextEpoch()) {}

    Ticket take() { return {m_epoch, ++m_issued}; }

    // apply runs now or once the earlier tickets are done; a void ticket is dropped.
    void done(Ticket ticket, std::function<void()> apply)
    {
        if (ticket.epoch != m_epoch)
            return;
        m_held.insert(ticket.number, std::move(apply));
        while (!m_held.isEmpty() && m_held.firstKey() == m_applied + 1) {
            std::function<void()> next = m_held.take(m_held.firstKey());
            ++m_applied;
            const quint64 epoch = m_epoch;
            if (next)
                next();
            if (epoch != m_epoch) // reset by what it applied
                return;
        }
    }

    void reset()
    {
        m_epoch = nextEpoch();
        m_issued = 0;
        m_applied = 0;
        m_held.clear();
    }

private:
    // Unique across every sequence, so a ticket of one can never pass for one of another.
    static quint64 nextEpoch()
    {
        static quint64 last = 0;
        return ++last;
    }

    quint64 m_epoch;
    quint64 m_issued = 0;
    quint64 m_applied = 0;
    QMap<quint64, std::function<void()>> m_held;
};
