#include "MessengerLinkPrivate.h"

#include "MessengerError.h"
#include "MessengerPresence.h"

#include <QDBusConnectionInterface>

namespace {
QString serviceName()
{
    return QString::fromLatin1(MessengerBus::service);
}
}

MessengerLinkPrivate::MessengerLinkPrivate()
    : m_proxy(serviceName(), QString::fromLatin1(MessengerBus::path), QDBusConnection::sessionBus())
{
    // Short enough that an action of a few calls, of which only the first can wait it out,
    // never holds the window for long.
    m_proxy.setTimeout(MessengerPresence::callTimeoutMs);
    // A messenger that restarts numbers its lists afresh, so nothing cached may survive it.
    QObject::connect(&MessengerPresence::instance(), &MessengerPresence::ownerChanged, this,
                     [this] { invalidate(); });
    QObject::connect(&m_proxy, &OrgCorvelloMessengerInterface::ListsChanged, this,
                     &MessengerLinkPrivate::onListsChanged);
}

MessengerLinkPrivate::~MessengerLinkPrivate() = default;

std::shared_ptr<MessengerLinkPrivate> MessengerLinkPrivate::connect()
{
    registerMessengerBusTypes();
    // Watching before asking, so a messenger that comes after the answer is still noticed.
    MessengerPresence::instance();
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface()->isServiceRegistered(serviceName()).value())
        throw MessengerError(MessengerError::NotRunning, QStringLiteral("The messenger is not running"));
    return std::shared_ptr<MessengerLinkPrivate>(new MessengerLinkPrivate);
}

OrgCorvelloMessengerInterface& MessengerLinkPrivate::bus()
{
    MessengerPresence::instance().check();
    return m_proxy;
}

void MessengerLinkPrivate::fail(const QDBusError& error)
{
    const QString name = error.name();
    const QString prefix = QString::fromLatin1(MessengerBus::errorPrefix);
    if (name.startsWith(prefix)) {
        bool ok = false;
        const int number = name.mid(prefix.size()).toInt(&ok);
        if (ok)
            throw MessengerError(number, error.message());
    }
    invalidate();
    if (error.type() == QDBusError::NoReply || error.type() == QDBusError::Timeout)
        MessengerPresence::instance().callTimedOut();
    if (error.type() == QDBusError::ServiceUnknown)
        throw MessengerError(MessengerError::NotAvailable, QStringLiteral("The messenger is not running"));
    throw MessengerError(MessengerError::NotAvailable,
                         QStringLiteral("The messenger did not answer: %1").arg(error.message()));
}

void MessengerLinkPrivate::invalidate()
{
    for (auto& [kind, list] : m_lists)
        list.fresh = false;
}

void MessengerLinkPrivate::onListsChanged(uint version)
{
    for (auto& [kind, list] : m_lists) {
        if (list.version != version)
            list.fresh = false;
    }
}

void MessengerLinkPrivate::ensureKind(int kind)
{
    if (m_lists.find(kind) == m_lists.end())
        fetch(kind);
}

MessengerLinkPrivate::CachedList& MessengerLinkPrivate::fetch(int kind)
{
    QDBusPendingReply<uint, MessengerUserDataList> reply = bus().GetList(kind);
    reply.waitForFinished();
    if (reply.isError())
        fail(reply.error());
    CachedList& list = m_lists[kind];
    list.version = reply.argumentAt<0>();
    list.users = reply.argumentAt<1>();
    list.fresh = true;
    return list;
}

int MessengerLinkPrivate::count(int kind)
{
    auto it = m_lists.find(kind);
    if (it == m_lists.end())
        return int(fetch(kind).users.size());
    // One cheap round trip proves the cache current; otherwise take the list anew.
    const quint32 version = wait(bus().ListVersion(kind));
    if (!it->second.fresh || it->second.version != version)
        return int(fetch(kind).users.size());
    return int(it->second.users.size());
}

MessengerUserData MessengerLinkPrivate::item(int kind, int index)
{
    auto it = m_lists.find(kind);
    CachedList& list = (it != m_lists.end() && it->second.fresh) ? it->second : fetch(kind);
    if (index < 0 || index >= list.users.size())
        throw MessengerError(MessengerError::SubscriptOutOfRange,
                             QStringLiteral("Subscript out of range: there is no entry %1").arg(index));
    return list.users.at(index);
}
