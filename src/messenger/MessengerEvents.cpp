// SPDX-License-Identifier: GPL-3.0-or-later
#include "MessengerEvents.h"

#include "MessengerLink.h"
#include "MessengerUserData.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QPointer>
#include <QThreadPool>

namespace {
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
    const char* signature;
    const char* slot;
};

// Taken straight from the bus message: the generated proxy's typed relay costs twice as much
// per event, and a busy contact list raises many. Each is read as its signature guarantees: the
// bus connection's own thread drops any event of another signature before it is queued here, so
// a malformed event is never half-read and the thread that handles the events spends nothing on
// the check.
const Subscription subscriptions[] = {
    {"OnLocalStateChangeResult", "iis", SLOT(onLocalStateChangeResult(QDBusMessage))},
    {"OnUnreadEmailChanged", "iib", SLOT(onUnreadEmailChanged(QDBusMessage))},
    {"OnNewSessionRequest", "(ssi)sb", SLOT(onNewSessionRequest(QDBusMessage))},
    {"OnUserLeave", "(ssi)s", SLOT(onUserLeave(QDBusMessage))},
    {"OnUserFriendlyNameChangeResult", "i(ssi)s", SLOT(onUserFriendlyNameChangeResult(QDBusMessage))},
    {"OnUserStateChanged", "(ssi)ib", SLOT(onUserStateChanged(QDBusMessage))},
    {"SignInProblemChanged", "s", SLOT(onSignInProblemChanged(QDBusMessage))},
};
} // namespace

// The one that subscribes now; owned by the application, so it goes before the bus connection.
static QPointer<MessengerEvents> current;

MessengerEvents::MessengerEvents()
{
    setParent(QCoreApplication::instance());
}

MessengerEvents::~MessengerEvents()
{
    if (m_subscribed.valid())
        m_subscribed.wait();
    subscribe(false);
}

void MessengerEvents::subscribeAhead()
{
    if (current && !current->m_ending)
        return;
    current = new MessengerEvents;
    auto done = std::make_shared<std::promise<void>>();
    current->m_subscribed = done->get_future().share();
    MessengerEvents* events = current;
    QThreadPool::globalInstance()->start([events, done] {
        events->subscribe(true);
        done->set_value();
    });
}

void MessengerEvents::add(MessengerLink* link)
{
    if (!current || current->m_ending) {
        current = new MessengerEvents;
        current->subscribe(true);
        current->m_links.append(link);
        return;
    }
    MessengerEvents* events = current;
    // Made ahead: the link's proxy takes the messenger's owner from the subscription, and the
    // link's first questions go out after it, so that no event they cause is missed.
    if (events->m_subscribed.valid())
        events->m_subscribed.wait();
    events->m_starting.append(link);
    QMetaObject::invokeMethod(
        events,
        [events, link] {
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
        const QString signature = QLatin1String(s.signature);
        if (on)
            bus.connect(service, path, interface, QLatin1String(s.signal), signature, this, s.slot);
        else
            bus.disconnect(service, path, interface, QLatin1String(s.signal), signature, this, s.slot);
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
    const QVariantList a = m.arguments();
    const int hr = a.at(0).value<int>();
    const int state = a.at(1).value<int>();
    const QString service = a.at(2).value<QString>();
    deliver([&](MessengerLink* link) { link->deliverLocalStateChangeResult(hr, state, service); });
}

void MessengerEvents::onUnreadEmailChanged(const QDBusMessage& m)
{
    const QVariantList a = m.arguments();
    const int folder = a.at(0).value<int>();
    const int count = a.at(1).value<int>();
    const bool enable = a.at(2).value<bool>();
    deliver([&](MessengerLink* link) { emit link->OnUnreadEmailChanged(folder, count, enable); });
}

void MessengerEvents::onNewSessionRequest(const QDBusMessage& m)
{
    const QVariantList a = m.arguments();
    const MessengerUser user = userAt(a, 0);
    const QString session = a.at(1).value<QString>();
    const bool enable = a.at(2).value<bool>();
    deliver([&](MessengerLink* link) { emit link->OnNewSessionRequest(user, session, enable); });
}

void MessengerEvents::onUserLeave(const QDBusMessage& m)
{
    const QVariantList a = m.arguments();
    const MessengerUser user = userAt(a, 0);
    const QString session = a.at(1).value<QString>();
    deliver([&](MessengerLink* link) { emit link->OnUserLeave(user, session); });
}

void MessengerEvents::onUserFriendlyNameChangeResult(const QDBusMessage& m)
{
    const QVariantList a = m.arguments();
    const int hr = a.at(0).value<int>();
    const MessengerUser user = userAt(a, 1);
    const QString previous = a.at(2).value<QString>();
    deliver([&](MessengerLink* link) { emit link->OnUserFriendlyNameChangeResult(hr, user, previous); });
}

void MessengerEvents::onUserStateChanged(const QDBusMessage& m)
{
    const QVariantList a = m.arguments();
    const MessengerUser user = userAt(a, 0);
    const int previous = a.at(1).value<int>();
    const bool enable = a.at(2).value<bool>();
    deliver([&](MessengerLink* link) { emit link->OnUserStateChanged(user, previous, enable); });
}

void MessengerEvents::onSignInProblemChanged(const QDBusMessage& m)
{
    const QString problem = m.arguments().at(0).value<QString>();
    deliver([&](MessengerLink* link) { emit link->SignInProblemChanged(problem); });
}
