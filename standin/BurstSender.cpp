// SPDX-License-Identifier: GPL-3.0-or-later
#include "BurstSender.h"

#include "MessengerModel.h"
#include "MessengerUserData.h"

#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QTimer>

#include <algorithm>

// Runs a burst share by share: sendShare() has the model send up to chunk events and runs again
// when the daemon answers its ping. m_left and m_sent carry the progress from one share to the
// next. The last share, or the first error, leads to one reply and deleteLater(). A count of 2500
// goes out as 1000, 1000 and 500, with a ping after the first two.
BurstSender::BurstSender(MessengerModel& model, QString key, int count, const QDBusConnection& bus,
                         const QDBusMessage& call, QObject* parent)
    : QObject(parent), m_model(model), m_key(std::move(key)), m_left(count), m_bus(bus), m_call(call)
{
    // The first share waits for the event loop, so nothing is sent from within the constructor.
    QTimer::singleShot(0, this, &BurstSender::sendShare);
}

void BurstSender::sendShare()
{
    const int n = std::min(m_left, chunk);
    Status status = m_model.burstEvents(m_key, n);
    if (!status) {
        m_left -= n;
        m_sent += n;
    }
    if (status || m_left == 0) {
        // Whatever went out is kept, also when the contact left the list half-way.
        if (m_sent > 0) {
            // An error from the burst itself takes precedence; one from endBurst() is reported
            // only when the shares went well.
            if (Status kept = m_model.endBurst(m_key); kept && !status)
                status = kept;
        }
        m_bus.send(status ? m_call.createErrorReply(MessengerBus::errorName(status->number), status->description)
                          : m_call.createReply());
        deleteLater();
        return;
    }
    const QDBusMessage ping = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus.Peer"), QStringLiteral("Ping"));
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(ping), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher] {
        watcher->deleteLater();
        sendShare();
    });
}
