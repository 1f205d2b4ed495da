// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "MessengerError.h"

#include <QDBusError>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QObject>

#include <optional>

// What this program knows about the messenger on the bus, shared by every link, app and ui
// object: one of them waiting out a time-out is enough for all of them to know.
class MessengerPresence : public QObject {
    Q_OBJECT
public:
    static MessengerPresence& instance();

    // A call that waits longer than this has been given up on.
    static constexpr int callTimeoutMs = 2000;

    bool isAnswering() const { return m_answering; }
    // Throws notAnswering() while the messenger is known not to answer, so that nothing is
    // sent that could only wait out another time-out (and be carried out late, unasked).
    void check() const;
    // A call went unanswered: every further call fails at once until the messenger answers.
    void callTimedOut();

    static MessengerError notAnswering();
    // The bus gave up waiting for an answer.
    static bool isTimeout(const QDBusError& error);

signals:
    // There is a messenger to talk to again: its name got an owner, or it answers again.
    void reachable();
    // Whatever was learnt from the name's old owner is void.
    void ownerChanged();

private:
    MessengerPresence();
    void onOwnerChanged();
    void probe();
    QString knownOwner();

    QDBusServiceWatcher m_watcher;
    bool m_answering = true;
    // The name's owner as last seen; a verdict is on this very process.
    QString m_owner;
    // The owner when the watch began, until its answer is taken.
    std::optional<QDBusPendingReply<QString>> m_firstOwner;
    bool m_probing = false;
    // Bumped on every owner change, so a probe sent to the old owner decides nothing.
    quint64 m_generation = 0;
};
