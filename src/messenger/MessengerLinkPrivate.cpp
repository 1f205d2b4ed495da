#include "MessengerLinkPrivate.h"

#include "MessengerError.h"
#include "MessengerPresence.h"

#include <QDBusConnectionInterface>
#include <QDBusPendingCallWatcher>
#include <QElapsedTimer>

#include <utility>

MessengerLinkPrivate::MessengerLinkPrivate()
    : m_proxy(MessengerBus::serviceName(), QString::fromLatin1(MessengerBus::path), QDBusConnection::sessionBus())
{
    // Short enough that an action of a few calls, of which only the first can wait it out,
    // never holds the window for long.
    m_proxy.setTimeout(MessengerPresence::callTimeoutMs);
    // A messenger that restarts numbers its lists afresh, so nothing cached may survive it.
    QObject::connect(&MessengerPresence::instance(), &MessengerPresence::ownerChanged, this,
                     [this] { invalidate(); });
    QObject::connect(&m_proxy, &OrgCorvelloMessengerInterface::ListsChanged, this,
                     &MessengerLinkPrivate::onListsChanged);
    m_reader.setInterval(0);
    QObject::connect(&m_reader, &QTimer::timeout, this, &MessengerLinkPrivate::readSome);
}

MessengerLinkPrivate::~MessengerLinkPrivate() = default;

std::shared_ptr<MessengerLinkPrivate> MessengerLinkPrivate::connect()
{
    registerMessengerBusTypes();
    // Watching before asking, so a messenger that comes after the answer is still noticed.
    MessengerPresence::instance();
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface()->isServiceRegistered(MessengerBus::serviceName()).value())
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
    throw failure(error);
}

void MessengerLinkPrivate::invalidate()
{
    ++m_epoch;
    for (auto& [kind, list] : m_lists)
        list.fresh = false;
}

void MessengerLinkPrivate::onListsChanged(uint version)
{
    for (auto& [kind, list] : m_lists) {
        if (list.version != version)
            list.fresh = false;
    }
    // Only news that came after an answer can be newer than it.
    for (auto& [kind, job] : m_refreshes) {
        if (job->reading && job->version != version)
            job->stale = true;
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
    if (auto pending = m_refreshes.find(kind); pending != m_refreshes.end())
        pending->second->superseded = true;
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

MessengerError MessengerLinkPrivate::failure(const QDBusError& error)
{
    const QString name = error.name();
    const QString prefix = QString::fromLatin1(MessengerBus::errorPrefix);
    if (name.startsWith(prefix)) {
        bool ok = false;
        const int number = name.mid(prefix.size()).toInt(&ok);
        if (ok)
            return MessengerError(number, error.message());
    }
    invalidate();
    if (MessengerPresence::isTimeout(error)) {
        MessengerPresence::instance().callTimedOut();
        return MessengerPresence::notAnswering();
    }
    if (error.type() == QDBusError::ServiceUnknown)
        return MessengerError(MessengerError::NotAvailable, QStringLiteral("The messenger is not running"));
    return MessengerError(MessengerError::NotAvailable,
                          QStringLiteral("The messenger did not answer: %1").arg(error.message()));
}

std::shared_ptr<const ListRefreshState> MessengerLinkPrivate::refresh(int kind)
{
    if (auto running = m_refreshes.find(kind); running != m_refreshes.end())
        return running->second->state;
    auto job = std::make_shared<RefreshJob>();
    job->kind = kind;
    job->epoch = m_epoch;
    job->state = std::make_shared<ListRefreshState>();
    m_refreshes[kind] = job;
    const auto cached = m_lists.find(kind);
    if (cached == m_lists.end() || !cached->second.fresh) {
        requestList(job);
        return job->state;
    }
    try {
        auto* watcher = new QDBusPendingCallWatcher(bus().ListVersion(kind), this);
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, job] {
            watcher->deleteLater();
            const QDBusPendingReply<uint> reply = *watcher;
            if (reply.isError())
                return finish(job, failure(reply.error()));
            const auto it = m_lists.find(job->kind);
            if (job->epoch == m_epoch && it != m_lists.end() && it->second.fresh && it->second.version == reply.value()) {
                job->state->users = it->second.users;
                return finish(job);
            }
            requestList(job);
        });
    } catch (const MessengerError& e) {
        finish(job, e);
    }
    return job->state;
}

void MessengerLinkPrivate::requestList(const std::shared_ptr<RefreshJob>& job)
{
    job->epoch = m_epoch;
    job->superseded = false;
    try {
        auto* watcher = new QDBusPendingCallWatcher(bus().GetList(job->kind), this);
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, job] {
            watcher->deleteLater();
            const QDBusPendingReply<uint, MessengerUserDataList> reply = *watcher;
            if (reply.isError())
                return finish(job, failure(reply.error()));
            job->version = reply.argumentAt<0>();
            const QVariant users = reply.argumentAt(1);
            if (users.metaType() != QMetaType::fromType<QDBusArgument>()) {
                job->read = qdbus_cast<MessengerUserDataList>(users);
            } else {
                job->users = users.value<QDBusArgument>();
                job->users.beginArray();
                job->arrayOpen = true;
            }
            job->reading = true;
            m_reader.start();
        });
    } catch (const MessengerError& e) {
        finish(job, e);
    }
}

// A list of 100,000 takes a tenth of a second and more to read: in turns of a few milliseconds
// the window keeps painting meanwhile.
void MessengerLinkPrivate::readSome()
{
    constexpr int turnMs = 4;
    QElapsedTimer clock;
    clock.start();
    for (auto it = m_refreshes.begin(); it != m_refreshes.end();) {
        const std::shared_ptr<RefreshJob> job = (it++)->second;
        if (!job->reading)
            continue;
        if (job->arrayOpen) {
            for (int n = 1; !job->users.atEnd(); ++n) {
                MessengerUserData user;
                job->users >> user;
                job->read.append(std::move(user));
                if (n % 256 == 0 && clock.elapsed() >= turnMs)
                    return;
            }
            std::as_const(job->users).endArray();
            job->arrayOpen = false;
        }
        if (job->epoch == m_epoch && !job->superseded) {
            CachedList& list = m_lists[job->kind];
            list.version = job->version;
            list.users = job->read;
            list.fresh = !job->stale;
        }
        job->state->users = std::exchange(job->read, {});
        finish(job);
    }
    m_reader.stop();
}

void MessengerLinkPrivate::finish(const std::shared_ptr<RefreshJob>& job, std::optional<MessengerError> error)
{
    job->reading = false;
    job->arrayOpen = false;
    job->users = QDBusArgument();
    job->state->error = std::move(error);
    job->state->done = true;
    if (auto it = m_refreshes.find(job->kind); it != m_refreshes.end() && it->second == job)
        m_refreshes.erase(it);
}
