// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "DoEvents.h"

#include <QElapsedTimer>

// A long loop hands pending input and painting a turn every few milliseconds rather than after
// every entry: the window stays as responsive, and a loop of 100,000 entries is not made of
// 100,000 event-loop turns.
class Slices {
public:
    explicit Slices(int milliseconds = 5) : m_ms(milliseconds) { m_clock.start(); }

    bool due() const { return m_clock.elapsed() >= m_ms; }

    // False when the window went away meanwhile.
    template <typename W>
    bool pause(const QPointer<W>& window)
    {
        const bool alive = DoEvents(window);
        m_clock.restart();
        return alive;
    }

private:
    QElapsedTimer m_clock;
    int m_ms;
};
