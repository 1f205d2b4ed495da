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
    QObject::connect(&MessengerPresence::instance(), &MessengerPresence::ownerChanged, this, [this] {
        m_noChanges = false;
        invalidate();
    });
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
        list.valid = false;
}

MessengerLinkPrivate::CachedList* MessengerLinkPrivate::cached(int kind)
{
    if (m_last && m_lastKind == kind)
        return m_last;
    const auto it = m_lists.find(kind);
    if (it == m_lists.end())
        return nullptr;
    m_lastKind = kind;
    m_last = &it->second;
    return m_last;
}

void MessengerLinkPrivate::ensureKind(int kind)
{
    if (!cached(kind))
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
    list.owner = reply.reply().service();
    list.users = reply.argumentAt<1>();
    list.valid = true;
    return list;
}

bool MessengerLinkPrivate::lacksChanges(const QDBusError& error)
{
    return error.type() == QDBusError::UnknownMethod;
}

bool MessengerLinkPrivate::follow(CachedList& list, const ChangesReply& reply)
{
    if (!list.valid || !reply.argumentAt<1>() || reply.reply().service() != list.owner)
        return false;
    const MessengerListChangeList changes = reply.argumentAt<2>();
    MessengerUserDataList& users = list.users;
    // Each step is checked against the list it applies to, so a messenger that numbers wrongly
    // costs a whole list, never a wrong one.
    for (const MessengerListChange& c : changes) {
        const qsizetype size = users.size();
        switch (c.step) {
        case MessengerListChange::Set:
            if (c.index < 0 || c.index >= size || users.at(c.index).address != c.user.address)
                return false;
            users[c.index] = c.user;
            break;
        case MessengerListChange::Insert:
            if (c.index < 0 || c.index > size)
                return false;
            users.insert(c.index, c.user);
            break;
        case MessengerListChange::Remove:
            if (c.index < 0 || c.index >= size || users.at(c.index).address != c.user.address)
                return false;
            users.removeAt(c.index);
            break;
        default:
            return false;
        }
    }
    list.version = reply.argumentAt<0>();
    return true;
}

int MessengerLinkPrivate::count(int kind)
{
    CachedList* list = cached(kind);
    if (!list || !list->valid)
        return int(fetch(kind).users.size());
    if (m_noChanges) {
        const quint32 version = wait(bus().ListVersion(kind));
        return int(version == list->version ? list->users.size() : fetch(kind).users.size());
    }
    ChangesReply reply = bus().ListChanges(kind, list->version);
    reply.waitForFinished();
    if (reply.isError()) {
        if (!lacksChanges(reply.error()))
            fail(reply.error());
        m_noChanges = true;
        return int(fetch(kind).users.size());
    }
    if (!follow(*list, reply))
        return int(fetch(kind).users.size());
    return int(list->users.size());
}

const MessengerUserData& MessengerLinkPrivate::item(int kind, int index)
{
    CachedList* cachedList = cached(kind);
    CachedList& list = cachedList && cachedList->valid ? *cachedList : fetch(kind);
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
    CachedList* list = cached(kind);
    if (!list || !list->valid || m_noChanges) {
        requestList(job);
        return job->state;
    }
    try {
        const quint32 since = list->version;
        auto* watcher = new QDBusPendingCallWatcher(bus().ListChanges(kind, since), this);
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, job, since] {
            watcher->deleteLater();
            const ChangesReply reply = *watcher;
            if (reply.isError() && !lacksChanges(reply.error()))
                return finish(job, failure(reply.error()));
            if (reply.isError())
                m_noChanges = true;
            CachedList* list = cached(job->kind);
            if (job->epoch != m_epoch || !list || reply.isError())
                return requestList(job);
            // A blocking read brought it up to date meanwhile, with an answer at least as new.
            if (list->valid && list->version != since)
                return finish(job);
            if (follow(*list, reply))
                return finish(job);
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
            job->owner = reply.reply().service();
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
            list.owner = job->owner;
            list.users = std::exchange(job->read, {});
            list.valid = true;
        }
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
