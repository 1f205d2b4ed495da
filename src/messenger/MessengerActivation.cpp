// SPDX-License-Identifier: GPL-3.0-or-later
#include "MessengerActivation.h"

#include "MessengerUserData.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusReply>

namespace {
// The bus gives up on a start of its own after its configured time (two minutes on a session
// bus); a little longer here, so its own answer is the one that comes.
constexpr int startTimeoutMs = 130000;
} // namespace

MessengerActivation::MessengerActivation(QObject* parent) : QObject(parent) {}

bool MessengerActivation::available()
{
    const QDBusReply<QStringList> names =
        QDBusConnection::sessionBus().call(MessengerBus::daemonCall(QStringLiteral("ListActivatableNames")), QDBus::Block, 500);
    return names.isValid() && names.value().contains(MessengerBus::serviceName());
}

void MessengerActivation::start()
{
    if (m_starting)
        return;
    m_starting = true;
    const QDBusMessage ask = MessengerBus::daemonCall(QStringLiteral("StartServiceByName"), {MessengerBus::serviceName(), 0u});
    auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(ask, startTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher] {
        watcher->deleteLater();
        m_starting = false;
        const QDBusPendingReply<uint> reply = *watcher;
        if (reply.isError())
            emit finished(false, reply.error().message());
        else
            emit finished(true, QString());
    });
}
