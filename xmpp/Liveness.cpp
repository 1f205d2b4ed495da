// SPDX-License-Identifier: GPL-3.0-or-later
#include "Liveness.h"

#include <algorithm>

// Watches a connection with one single-shot timer, which check() arms again for the next wait.
// Arriving stanzas only raise a counter and note the time, without touching the timer. After
// dead() nothing runs until start() is called again.
Liveness::Liveness(QObject* parent) : QObject(parent)
{
    m_clock.start();
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::CoarseTimer);
    connect(&m_timer, &QTimer::timeout, this, &Liveness::check);
}

void Liveness::start(int idleMs, int answerMs)
{
    m_idleMs = idleMs;
    m_answerMs = answerMs;
    m_pinged = false;
    noteStanza();
    arm(m_idleMs);
}

void Liveness::stop()
{
    m_timer.stop();
    m_pinged = false;
}

void Liveness::arm(qint64 ms)
{
    m_timer.start(int(std::max<qint64>(ms, 1)));
}

void Liveness::check()
{
    const qint64 now = m_clock.elapsed();
    if (m_pinged) {
        // Compares counts, so any stanza since the ping will do, not just its answer.
        if (m_stanzas == m_stanzasAtPing) {
            m_pinged = false;
            emit dead();
            return;
        }
        m_pinged = false;
    }
    const qint64 quiet = now - m_lastMs;
    // With 60000 of idle time and a stanza at 45000, the timer at 60000 finds 15000 of quiet and
    // waits another 45000.
    if (quiet < m_idleMs) {
        arm(m_idleMs - quiet);
        return;
    }
    m_pinged = true;
    m_stanzasAtPing = m_stanzas;
    emit pingDue();
    arm(m_answerMs);
}
