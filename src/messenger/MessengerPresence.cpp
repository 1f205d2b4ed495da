// SPDX-License-Identifier: GPL-3.0-or-later
#include "MessengerPresence.h"

#include "MessengerUserData.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusReply>
#include <QPointer>

namespace {
// One probe waits this long; an unanswered one is sent again, so a messenger that wakes up
// answers the probe already queued for it, at once.
constexpr int probeTimeoutMs = 10000;

QDBusMessage askOwner()
{
    return MessengerBus::daemonCall(QStringLiteral("GetNameOwner"), {MessengerBus::serviceName()});
}

// Asked of the bus itself, which answers at once; nobody (or a bus that does not answer
// either) is an empty owner.
QString currentOwner()
{
    const QDBusReply<QString> owner = QDBusConnection::sessionBus().call(askOwner(), QDBus::Block, 500);
    return owner.isValid() ? owner.value() : QString();
}
} // namespace

MessengerPresence& MessengerPresence::instance()
{
    // Owned by the application, so its watcher goes before the bus connection does.
    static QPointer<MessengerPresence> presence;
    if (!presence) {
        presence = new MessengerPresence;
        presence->setParent(QCoreApplication::instance());
    }
    return *presence;
}

MessengerPresence::MessengerPresence()
    : m_watcher(MessengerBus::serviceName(), QDBusConnection::sessionBus(), QDBusServiceWatcher::WatchForOwnerChange)
{
    connect(&m_watcher, &QDBusServiceWatcher::serviceOwnerChanged, this, &MessengerPresence::onOwnerChanged);
    // Not waited for: only news of a change needs it, and the bus answers before it tells of
    // any change made after the watch began.
    m_firstOwner = QDBusConnection::sessionBus().asyncCall(askOwner(), 500);
}

QString MessengerPresence::knownOwner()
{
    if (m_firstOwner) {
        m_firstOwner->waitForFinished();
        m_owner = m_firstOwner->isValid() ? m_firstOwner->value() : QString();
        m_firstOwner.reset();
    }
    return m_owner;
}

bool MessengerPresence::isTimeout(const QDBusError& error)
{
    return error.type() == QDBusError::NoReply || error.type() == QDBusError::Timeout;
}

MessengerError MessengerPresence::notAnswering()
{
    return MessengerError::own(MessengerError::NotAvailable, MessengerError::NotAnsweringText);
}

void MessengerPresence::check() const
{
    if (!m_answering)
        throw notAnswering();
}

void MessengerPresence::callTimedOut()
{
    m_answering = false;
    // The verdict is on this process; another owner of the name gets a fresh start.
    m_firstOwner.reset();
    m_owner = currentOwner();
    probe();
}

void MessengerPresence::onOwnerChanged()
{
    // The news may be older than what is known by now (a verdict, a later change), so only
    // the owner of this moment counts.
    const QString owner = currentOwner();
    if (owner == knownOwner())
        return;
    m_owner = owner;
    // Another process, or none: a verdict on the old one says nothing about it.
    ++m_generation;
    m_probing = false;
    m_answering = true;
    emit ownerChanged();
    if (!owner.isEmpty())
        emit reachable();
}

void MessengerPresence::probe()
{
    if (m_probing || m_answering)
        return;
    m_probing = true;
    // Asked of the messenger's own object, which the messenger serves between its other work;
    // a bus peer ping is answered even while it is too busy to serve a call. Nothing is recorded
    // as an operation of the messenger.
    const QDBusMessage message = QDBusMessage::createMethodCall(
        MessengerBus::serviceName(), QString::fromLatin1(MessengerBus::path), QStringLiteral("org.freedesktop.DBus.Introspectable"),
        QStringLiteral("Introspect"));
    auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(message, probeTimeoutMs), this);
    const quint64 generation = m_generation;
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, generation] {
        watcher->deleteLater();
        if (generation != m_generation)
            return;
        m_probing = false;
        if (watcher->isError() && isTimeout(watcher->error())) {
            probe();
            return;
        }
        // Gone from the bus, calls fail at once anyway; any other answer, even an error, comes
        // from a messenger that serves again.
        m_answering = true;
        if (!watcher->isError() || watcher->error().type() != QDBusError::ServiceUnknown)
            emit reachable();
    });
}
