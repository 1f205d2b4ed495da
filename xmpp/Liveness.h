// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

// Whether the server is still there. Every stanza that arrives proves it and costs no more than
// reading the clock; after a quiet spell of idleMs a ping is due (pingDue), and when nothing at
// all has come answerMs after it, the server is taken for gone (dead). An idle connection
// wakes the program once per quiet spell, nothing more.
//
// A stanza the server leaves unfinished holds back everything behind it, the ping's answer
// included, so it ends the connection the same way.
class Liveness : public QObject {
    Q_OBJECT
public:
    explicit Liveness(QObject* parent = nullptr);

    void start(int idleMs, int answerMs);
    void stop();
    void noteStanza()
    {
        ++m_stanzas;
        m_lastMs = m_clock.elapsed();
    }

signals:
    void pingDue();
    void dead();

private:
    void check();
    void arm(qint64 ms);

    QElapsedTimer m_clock;
    QTimer m_timer;
    qint64 m_lastMs = 0;
    quint64 m_stanzas = 0;
    quint64 m_stanzasAtPing = 0;
    bool m_pinged = false;
    int m_idleMs = 0;
    int m_answerMs = 0;
};
