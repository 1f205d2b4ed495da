// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QObject>

class MessengerLink;
class QDBusMessage;

// The messenger's events as this process hears them: one subscription to each, shared by every
// link whose events are on, each event read once and handed to those links in the order they
// were made. Subscribed while at least one link listens.
class MessengerEvents : public QObject {
    Q_OBJECT
public:
    static MessengerEvents& instance();

    void add(MessengerLink* link);
    void remove(MessengerLink* link);
    // remove(), unless the application and its events are gone already.
    static void release(MessengerLink* link);

private slots:
    void onLocalStateChangeResult(const QDBusMessage& message);
    void onUnreadEmailChanged(const QDBusMessage& message);
    void onNewSessionRequest(const QDBusMessage& message);
    void onUserLeave(const QDBusMessage& message);
    void onUserFriendlyNameChangeResult(const QDBusMessage& message);
    void onUserStateChanged(const QDBusMessage& message);

private:
    MessengerEvents() = default;
    void subscribe(bool on);
    // Each link there when the event came, unless released meanwhile by one before it.
    template <typename F>
    void deliver(F&& f);

    QList<MessengerLink*> m_links;
    bool m_subscribed = false;
};
