// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QObject>

#include <future>

class MessengerLink;
class QDBusMessage;

// The messenger's events as this process hears them: one subscription to each, shared by every
// link whose events are on, each event read once and handed to those links in the order they
// were made. A link hears what comes after it was made, as with a subscription of its own: an
// event already on its way to the process waits in the queue ahead of the link's start. While no
// link listens there is no subscription, and events still queued then go with it; only one made
// ahead waits for the first link.
class MessengerEvents : public QObject {
    Q_OBJECT
public:
    static void add(MessengerLink* link);
    static void remove(MessengerLink* link);
    // Connects to the session bus and subscribes on a worker, before any link is made: each
    // subscription is an exchange with the bus connection's thread, and the program does other
    // work meanwhile. The first link waits for what is left of them, and hears only what comes
    // after it was made, as any link does.
    static void subscribeAhead();

private slots:
    void onLocalStateChangeResult(const QDBusMessage& message);
    void onUnreadEmailChanged(const QDBusMessage& message);
    void onNewSessionRequest(const QDBusMessage& message);
    void onUserLeave(const QDBusMessage& message);
    void onUserFriendlyNameChangeResult(const QDBusMessage& message);
    void onUserStateChanged(const QDBusMessage& message);
    void onSignInProblemChanged(const QDBusMessage& message);

private:
    MessengerEvents();
    ~MessengerEvents() override;
    void subscribe(bool on);
    // Each link there when the event came, unless released meanwhile by one before it.
    template <typename F>
    void deliver(F&& f);

    // Until it is made, whoever needs the subscription waits for it.
    std::shared_future<void> m_subscribed;
    QList<MessengerLink*> m_links;
    // Made while events were already coming: they start once those queued before them are out.
    QList<MessengerLink*> m_starting;
    bool m_ending = false;
};
