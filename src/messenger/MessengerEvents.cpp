// SPDX-License-Identifier: GPL-3.0-or-later
#include "MessengerEvents.h"

#include "MessengerLink.h"
#include "MessengerUserData.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QPointer>

namespace {
// A malformed event is dropped rather than half-read.
bool matches(const QDBusMessage& message, const char* signature)
{
    // The whole signature has to be equal, which is what lets the slots read arguments by fixed
    // index: "iis" means exactly two ints and a string, so at(0) to at(2) exist.
    return message.signature() == QLatin1String(signature);
}

// The struct arrives still marshalled, as a QDBusArgument. The index must be that of an argument
// whose "(ssi)" matches() has already confirmed.
MessengerUser userAt(const QVariantList& arguments, int index)
{
    MessengerUserData user;
    arguments.at(index).value<QDBusArgument>() >> user;
    return MessengerUser(std::move(user));
}

struct Subscription {
    const char* signal;
    const char* slot;
};

// Taken straight from the bus message: the generated proxy's typed relay costs twice as much
// per event, and a busy contact list raises many.
const Subscription subscriptions[] = {
    {"OnLocalStateChangeResult", SLOT(onLocalStateChangeResult(QDBusMessage))},
    {"OnUnreadEmailChanged", SLOT(onUnreadEmailChanged(QDBusMessage))},
    {"OnNewSessionRequest", SLOT(onNewSessionRequest(QDBusMessage))},
    {"OnUserLeave", SLOT(onUserLeave(QDBusMessage))},
    {"OnUserFriendlyNameChangeResult", SLOT(onUserFriendlyNameChangeResult(QDBusMessage))},
    {"OnUserStateChanged", SLOT(onUserStateChanged(QDBusMessage))},
    {"SignInProblemChanged", SLOT(onSignInProblemChanged(QDBusMessage))},
};
} // namespace

// The one that subscribes now; owned by the application, so it goes before the bus connection.
static QPointer<MessengerEvents> current;

MessengerEvents::MessengerEvents()
{
    setParent(QCoreApplication::instance());
    subscribe(true);
}

// Disconnects with the same arguments as the connects, which is how QtDBus finds the connection to
// end.
MessengerEvents::~MessengerEvents()
{
    subscribe(false);
}

// The first link makes the subscription and is listed at once. A later one is parked in
// m_starting, and a queued call moves it to m_links behind the events already posted to this
// object.
void MessengerEvents::add(MessengerLink* link)
{
    // An object that is ending stays in the pointer until its deferred deletion runs, so the flag
    // is tested too. The new object then replaces it in current.
    if (!current || current->m_ending) {
        current = new MessengerEvents;
        current->m_links.append(link);
        return;
    }
    MessengerEvents* events = current;
    events->m_starting.append(link);
    QMetaObject::invokeMethod(
        events,
        [events, link] {
            // remove() may have taken the link out before this runs, and the link may be destroyed
            // by then. The pointer is only compared here, and a link no longer parked is not
            // listed.
            if (events->m_starting.removeOne(link))
                events->m_links.append(link);
        },
        Qt::QueuedConnection);
}

void MessengerEvents::remove(MessengerLink* link)
{
    MessengerEvents* events = current;
    // A link is in one of the two lists at most, so the second is searched only if the first lacks
    // it. Removing a link that is in neither changes nothing.
    if (!events || !(events->m_links.removeOne(link) || events->m_starting.removeOne(link)))
        return;
    if (events->m_links.isEmpty() && events->m_starting.isEmpty()) {
        // Deleted with what is still queued for it; a link made meanwhile gets a new one.
        events->m_ending = true;
        // Deferred because remove() can be running inside a handler that deliver() of this same
        // object has called.
        events->deleteLater();
    }
}

void MessengerEvents::subscribe(bool on)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    const QString service = QString::fromLatin1(MessengerBus::service);
    const QString path = QString::fromLatin1(MessengerBus::path);
    const QString interface = QString::fromLatin1(MessengerBus::interface);
    for (const Subscription& s : subscriptions) {
        if (on)
            bus.connect(service, path, interface, QLatin1String(s.signal), this, s.slot);
        else
            bus.disconnect(service, path, interface, QLatin1String(s.signal), this, s.slot);
    }
}

// Calls f for the listed links in order; those still in m_starting are not in the list and miss
// this event.
template <typename F>
void MessengerEvents::deliver(F&& f)
{
    // An event can still arrive between the last release and the deferred deletion.
    if (m_ending)
        return;
    // With a single link the list needs no copy, since nothing reads it after f returns, even if
    // the handler released that link.
    if (m_links.size() == 1) {
        f(m_links.first());
        return;
    }
    // A handler may release links, its own or others'; a link made meanwhile waits for the next.
    const QList<MessengerLink*> links = m_links;
    for (MessengerLink* link : links) {
        // Looked up again before each call: if the first of three links releases the second, the
        // copy still holds the second's pointer, which must not be followed, and the third is
        // called next.
        if (m_links.contains(link))
            f(link);
    }
}

void MessengerEvents::onLocalStateChangeResult(const QDBusMessage& m)
{
    if (!matches(m, "iis"))
        return;
    const QVariantList a = m.arguments();
    const int hr = a.at(0).toInt();
    const int state = a.at(1).toInt();
    const QString service = a.at(2).toString();
    // The service name goes out as plain text because each link builds the account object on its
    // own connection.
    deliver([&](MessengerLink* link) { link->deliverLocalStateChangeResult(hr, state, service); });
}

void MessengerEvents::onUnreadEmailChanged(const QDBusMessage& m)
{
    if (!matches(m, "iib"))
        return;
    const QVariantList a = m.arguments();
    const int folder = a.at(0).toInt();
    const int count = a.at(1).toInt();
    const bool enable = a.at(2).toBool();
    deliver([&](MessengerLink* link) { emit link->OnUnreadEmailChanged(folder, count, enable); });
}

void MessengerEvents::onNewSessionRequest(const QDBusMessage& m)
{
    if (!matches(m, "(ssi)sb"))
        return;
    const QVariantList a = m.arguments();
    // Decoded once, ahead of the delivery, so that the links share one user object by reference.
    const MessengerUser user = userAt(a, 0);
    const QString session = a.at(1).toString();
    const bool enable = a.at(2).toBool();
    deliver([&](MessengerLink* link) { emit link->OnNewSessionRequest(user, session, enable); });
}

void MessengerEvents::onUserLeave(const QDBusMessage& m)
{
    if (!matches(m, "(ssi)s"))
        return;
    const QVariantList a = m.arguments();
    const MessengerUser user = userAt(a, 0);
    const QString session = a.at(1).toString();
    deliver([&](MessengerLink* link) { emit link->OnUserLeave(user, session); });
}

void MessengerEvents::onUserFriendlyNameChangeResult(const QDBusMessage& m)
{
    if (!matches(m, "i(ssi)s"))
        return;
    const QVariantList a = m.arguments();
    const int hr = a.at(0).toInt();
    // The user is the second argument here, behind the result code.
    const MessengerUser user = userAt(a, 1);
    const QString previous = a.at(2).toString();
    deliver([&](MessengerLink* link) { emit link->OnUserFriendlyNameChangeResult(hr, user, previous); });
}

void MessengerEvents::onUserStateChanged(const QDBusMessage& m)
{
    if (!matches(m, "(ssi)ib"))
        return;
    const QVariantList a = m.arguments();
    const MessengerUser user = userAt(a, 0);
    const int previous = a.at(1).toInt();
    const bool enable = a.at(2).toBool();
    deliver([&](MessengerLink* link) { emit link->OnUserStateChanged(user, previous, enable); });
}

void MessengerEvents::onSignInProblemChanged(const QDBusMessage& m)
{
    if (!matches(m, "s"))
        return;
    const QString problem = m.arguments().at(0).toString();
    deliver([&](MessengerLink* link) { emit link->SignInProblemChanged(problem); });
}
