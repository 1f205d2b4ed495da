// SPDX-License-Identifier: GPL-3.0-or-later
#include "MessengerLinkPrivate.h"

#include "MessengerError.h"
#include "MessengerPresence.h"
#include "PackedFile.h"
#include "PackedList.h"

#include <QDBusPendingCallWatcher>
#include <QDBusUnixFileDescriptor>

#include <utility>

// Keeps one contact list per kind and brings it up to date by changes where it can, by a whole new
// list where it can't. count() and item() do this blocking, refresh() does it with watchers while
// the event loop runs; both paths use follow() for changes and take() for whole lists. Errors that
// are not the messenger's own numbered ones invalidate the cache in failure(), and the epoch
// raised there tells answers still on their way that they were asked before it. Two flags remember
// which calls this messenger lacks.
MessengerLinkPrivate::MessengerLinkPrivate()
    : m_proxy(MessengerBus::serviceName(), QString::fromLatin1(MessengerBus::path), QDBusConnection::sessionBus())
{
    // Short enough that an action of a few calls, of which only the first can wait it out,
    // never holds the window for long.
    m_proxy.setTimeout(MessengerPresence::callTimeoutMs);
    // A messenger that restarts numbers its lists afresh, so nothing cached may survive it.
    QObject::connect(&MessengerPresence::instance(), &MessengerPresence::ownerChanged, this, [this] {
        // The next owner may have the calls that the last one lacked, so both are tried again.
        m_noChanges = false;
        m_noPacked = false;
        invalidate();
    });
}

MessengerLinkPrivate::~MessengerLinkPrivate() = default;

std::shared_ptr<MessengerLinkPrivate> MessengerLinkPrivate::connect()
{
    registerMessengerBusTypes();
    // Watching before asking, so a messenger that comes after the answer is still noticed.
    MessengerPresence::instance();
    const MessengerError notRunning = MessengerError::notRunning();
    if (!QDBusConnection::sessionBus().isConnected())
        throw notRunning;
    // The proxy learns who serves the name as it is made: from the bus, or at no cost from the
    // process's event subscription, which follows the name's owner already.
    std::shared_ptr<MessengerLinkPrivate> d(new MessengerLinkPrivate);
    if (!d->m_proxy.isValid())
        throw notRunning;
    return d;
}

// The proxy is handed out only after check(), so that once a call has timed out the next ones fail
// at once instead of each waiting again.
OrgCorvelloMessengerInterface& MessengerLinkPrivate::bus()
{
    MessengerPresence::instance().check();
    return m_proxy;
}

void MessengerLinkPrivate::fail(const QDBusError& error)
{
    throw failure(error);
}

// Entries are marked and not erased, which keeps m_last and other pointers into the map good. The
// next read of a marked list fetches it whole.
void MessengerLinkPrivate::invalidate()
{
    ++m_epoch;
    for (auto& [kind, list] : m_lists)
        list.valid = false;
}

MessengerLinkPrivate::CachedList* MessengerLinkPrivate::cached(int kind)
{
    // Spares the map lookup when the same kind is read repeatedly, as in a loop over item(). A hit
    // means only that the entry exists; callers test valid themselves.
    if (m_last && m_lastKind == kind)
        return m_last;
    const auto it = m_lists.find(kind);
    if (it == m_lists.end())
        return nullptr;
    m_lastKind = kind;
    m_last = &it->second;
    return m_last;
}

// An invalidated entry is enough here, since count() and item() fetch it again when they are
// called.
void MessengerLinkPrivate::ensureKind(int kind)
{
    if (!cached(kind))
        fetch(kind);
}

bool MessengerLinkPrivate::packedFirst() const
{
    // The packed list comes as a file, which only a bus that passes descriptors can carry.
    return !m_noPacked && (m_proxy.connection().connectionCapabilities() & QDBusConnection::UnixFileDescriptorPassing);
}

QDBusPendingCall MessengerLinkPrivate::askList(int kind)
{
    return bus().asyncCall(packedFirst() ? QStringLiteral("GetListPacked") : QStringLiteral("GetList"), kind);
}

MessengerError MessengerLinkPrivate::malformedList()
{
    return MessengerError::own(MessengerError::NotAvailable, MessengerError::MalformedListText);
}

bool MessengerLinkPrivate::take(CachedList& list, const QDBusMessage& reply)
{
    const QVariantList a = reply.arguments();
    const QString signature = reply.signature();
    if (signature == QLatin1String("uh")) {
        // Read where it lies, in the messenger's sealed file: no copy of its bytes on the way.
        const std::optional<PackedFile::Contents> file =
            PackedFile::read(a.at(1).value<QDBusUnixFileDescriptor>().fileDescriptor());
        if (!file || !PackedList::unpack(file->bytes(), &list.addresses, &list.names, &list.states))
            return false;
    } else if (signature == QLatin1String("uay")) {
        // A messenger from before the file: the same block, as bytes on the bus.
        if (!PackedList::unpack(a.at(1).toByteArray(), &list.addresses, &list.names, &list.states))
            return false;
    } else if (signature == QLatin1String("ua(ssi)")) {
        const MessengerUserDataList users = qdbus_cast<MessengerUserDataList>(a.at(1));
        list.addresses.clear();
        list.names.clear();
        list.states.clear();
        list.addresses.reserve(users.size());
        list.names.reserve(users.size());
        list.states.reserve(users.size());
        for (const MessengerUserData& u : users) {
            list.addresses.append(u.address);
            list.names.append(u.friendlyName);
            list.states.append(u.state);
        }
    } else {
        return false;
    }
    list.version = a.at(0).toUInt();
    list.owner = reply.service();
    list.valid = true;
    return true;
}

MessengerLinkPrivate::CachedList& MessengerLinkPrivate::fetch(int kind)
{
    const bool packed = packedFirst();
    QDBusPendingCall call = askList(kind);
    call.waitForFinished();
    if (call.isError() && lacksMethod(call.error()) && packed) {
        m_noPacked = true;
        return fetch(kind);
    }
    if (call.isError())
        fail(call.error());
    if (auto pending = m_refreshes.find(kind); pending != m_refreshes.end())
        pending->second->superseded = true;
    CachedList& list = m_lists[kind];
    if (!take(list, call.reply())) {
        list.valid = false;
        throw malformedList();
    }
    return list;
}

bool MessengerLinkPrivate::lacksMethod(const QDBusError& error)
{
    // Not offered, or not over this bus (a packed list needs one that passes descriptors).
    return error.type() == QDBusError::UnknownMethod || error.type() == QDBusError::NotSupported;
}

// Applies the steps in order, each index counting in the list as the steps before left it: after a
// Remove at 0, the former entry 1 is at 0. False tells the caller to get the whole list.
bool MessengerLinkPrivate::follow(CachedList& list, const ChangesReply& reply)
{
    if (!list.valid || !reply.argumentAt<1>() || reply.reply().service() != list.owner)
        return false;
    const MessengerListChangeList changes = reply.argumentAt<2>();
    // Each step is checked against the list it applies to, so a messenger that numbers wrongly
    // costs a whole list, never a wrong one; a list half changed is only good for replacing.
    const auto misfit = [&list] {
        list.valid = false;
        return false;
    };
    for (const MessengerListChange& c : changes) {
        const qsizetype size = list.size();
        switch (c.step) {
        case MessengerListChange::Set:
            if (c.index < 0 || c.index >= size || list.addresses.at(c.index) != c.user.address)
                return misfit();
            if (list.names.at(c.index) != c.user.friendlyName)
                list.names[c.index] = c.user.friendlyName;
            list.states[c.index] = c.user.state;
            break;
        case MessengerListChange::Insert:
            // An index equal to the size appends: with 3 entries, 3 is allowed and 4 is a misfit.
            if (c.index < 0 || c.index > size)
                return misfit();
            list.addresses.insert(c.index, c.user.address);
            list.names.insert(c.index, c.user.friendlyName);
            list.states.insert(c.index, c.user.state);
            break;
        case MessengerListChange::Remove:
            if (c.index < 0 || c.index >= size || list.addresses.at(c.index) != c.user.address)
                return misfit();
            list.addresses.removeAt(c.index);
            list.names.removeAt(c.index);
            list.states.removeAt(c.index);
            break;
        default:
            return misfit();
        }
    }
    // Taken over only once every step has fitted, so the version never names a state the list did
    // not reach.
    list.version = reply.argumentAt<0>();
    return true;
}

// Asks the messenger on every call, by the cheapest means it has: changes since the cached
// version, else the bare version number, else the whole list.
int MessengerLinkPrivate::count(int kind)
{
    CachedList* list = cached(kind);
    if (!list || !list->valid)
        return int(fetch(kind).size());
    if (m_noChanges) {
        // With version 7 cached and 7 answered, the cached size stands and no list is sent.
        const quint32 version = wait(bus().ListVersion(kind));
        return int(version == list->version ? list->size() : fetch(kind).size());
    }
    ChangesReply reply = bus().ListChanges(kind, list->version);
    reply.waitForFinished();
    if (reply.isError()) {
        if (!lacksMethod(reply.error()))
            fail(reply.error());
        // Remembered, so later calls go straight to the version check.
        m_noChanges = true;
        return int(fetch(kind).size());
    }
    if (!follow(*list, reply))
        return int(fetch(kind).size());
    return int(list->size());
}

MessengerUser MessengerLinkPrivate::item(int kind, int index)
{
    CachedList* cachedList = cached(kind);
    const CachedList& list = cachedList && cachedList->valid ? *cachedList : fetch(kind);
    if (index < 0 || index >= list.size())
        throw MessengerError::own(MessengerError::SubscriptOutOfRange, MessengerError::NoEntryText, QString::number(index));
    return MessengerUser(MessengerUserData{list.addresses.at(index), list.names.at(index), list.states.at(index)});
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
        return MessengerError::own(MessengerError::NotAvailable, MessengerError::NotRunningText);
    // The bus's own words for what went wrong, inside a sentence of ours.
    return MessengerError::own(MessengerError::NotAvailable, MessengerError::NoAnswerText, error.message());
}

std::shared_ptr<const ListRefreshState> MessengerLinkPrivate::refresh(int kind)
{
    // A second request for the same kind joins the one under way and shares its state.
    if (auto running = m_refreshes.find(kind); running != m_refreshes.end())
        return running->second->state;
    auto job = std::make_shared<RefreshJob>();
    job->kind = kind;
    job->epoch = m_epoch;
    job->state = std::make_shared<ListRefreshState>();
    // Entered before anything is sent, so that finish() finds it even when the sending throws.
    m_refreshes[kind] = job;
    CachedList* list = cached(kind);
    if (!list || !list->valid || m_noChanges) {
        requestList(job);
        return job->state;
    }
    try {
        // Kept by value, since the cached version can move on while the call is out.
        const quint32 since = list->version;
        auto* watcher = new QDBusPendingCallWatcher(bus().ListChanges(kind, since), this);
        // With this object as context and as the watcher's parent, the handler cannot run once the
        // object is gone. The job is held by the handler itself.
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, job, since] {
            watcher->deleteLater();
            const ChangesReply reply = *watcher;
            if (reply.isError() && !lacksMethod(reply.error()))
                return finish(job, failure(reply.error()));
            if (reply.isError())
                m_noChanges = true;
            CachedList* list = cached(job->kind);
            // A changed epoch means the list these changes build on was invalidated after the
            // question went out, so only a whole list will do.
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
        // A call refused before it was sent is reported through the state, just like one that
        // fails later.
        finish(job, e);
    }
    return job->state;
}

void MessengerLinkPrivate::requestList(const std::shared_ptr<RefreshJob>& job)
{
    job->epoch = m_epoch;
    job->superseded = false;
    try {
        const bool packed = packedFirst();
        auto* watcher = new QDBusPendingCallWatcher(askList(job->kind), this);
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, job, packed] {
            watcher->deleteLater();
            if (watcher->isError() && lacksMethod(watcher->error()) && packed) {
                m_noPacked = true;
                return requestList(job);
            }
            if (watcher->isError())
                return finish(job, failure(watcher->error()));
            // A list of 100,000 takes some 10 ms to read: the window goes on painting.
            if (job->superseded)
                return finish(job);
            // Dropped with the cache (another messenger took the name, or a call failed): what
            // count() would do now is to ask whoever has the name, afresh.
            if (job->epoch != m_epoch)
                return requestList(job);
            CachedList& list = m_lists[job->kind];
            if (!take(list, watcher->reply())) {
                list.valid = false;
                return finish(job, malformedList());
            }
            finish(job);
        });
    } catch (const MessengerError& e) {
        finish(job, e);
    }
}

// Ends a job either way: the state gets the addresses or the error, then done. An invalid cache
// without an error leaves the addresses as they were.
void MessengerLinkPrivate::finish(const std::shared_ptr<RefreshJob>& job, std::optional<MessengerError> error)
{
    // Shared, not copied: a change the cache takes later leaves this one as it was.
    if (!error) {
        if (const CachedList* list = cached(job->kind); list && list->valid)
            job->state->addresses = list->addresses;
    }
    job->state->error = std::move(error);
    job->state->done = true;
    // Compared by identity, so that a job removes only its own entry and not a newer one of the
    // same kind.
    if (auto it = m_refreshes.find(job->kind); it != m_refreshes.end() && it->second == job)
        m_refreshes.erase(it);
}
