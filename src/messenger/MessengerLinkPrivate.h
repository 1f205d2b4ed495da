// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "MessengerError.h"
#include "MessengerPending.h"
#include "MessengerUser.h"
#include "MessengerUserData.h"
#include "messenger_interface.h"

#include <QDBusArgument>
#include <QDBusPendingReply>
#include <QObject>
#include <QStringList>

#include <map>
#include <memory>
#include <optional>

struct ListRefreshState {
    bool done = false;
    std::optional<MessengerError> error;
    // The members' addresses as of the answer that finished it, whatever changed since.
    QStringList addresses;
};

// The bus end shared by a link and every object it hands out (users, lists, accounts), so those
// stay usable on their own and never reach through a released window.
class MessengerLinkPrivate : public QObject {
    Q_OBJECT
public:
    // Throws MessengerError(NotRunning) when the messenger is not on the bus.
    static std::shared_ptr<MessengerLinkPrivate> connect();
    ~MessengerLinkPrivate() override;

    // The proxy to call through; throws at once while the messenger is known not to answer.
    OrgCorvelloMessengerInterface& bus();

    // Waits for the reply and turns a bus error into a MessengerError.
    template <typename... T>
    auto wait(QDBusPendingReply<T...> reply)
    {
        reply.waitForFinished();
        if (reply.isError())
            fail(reply.error());
        if constexpr (sizeof...(T) > 0)
            return reply.template argumentAt<0>();
    }
    [[noreturn]] void fail(const QDBusError& error);

    // The cached members of a list. count() brings it up to date in one round trip: the messenger
    // tells what changed since the version held, and only a messenger that cannot (or one that
    // took another's place) sends the whole list again. So a walk that starts with count() sees
    // every change made before it, and item reads in between cost no round trip.
    int count(int kind);
    MessengerUser item(int kind, int index);
    void ensureKind(int kind);
    void invalidate();

    // What count() does, without holding the caller: the changes are asked for and, if need be,
    // the list taken anew, its answer read in short turns of the event loop. Once done, the cache
    // is what count() would have left, or the state holds what count() would have thrown.
    std::shared_ptr<const ListRefreshState> refresh(int kind);

private:
    MessengerLinkPrivate();
    // In columns: member k is (addresses[k], names[k], states[k]).
    struct CachedList {
        quint32 version = 0;
        // The unique bus name of the messenger that answered: another one numbers afresh.
        QString owner;
        // Only a whole list brings it up to date after an invalidation.
        bool valid = false;
        QStringList addresses;
        QStringList names;
        QList<int> states;
        qsizetype size() const { return addresses.size(); }
    };
    struct RefreshJob {
        int kind = 0;
        // The cache's epoch when the job began: an answer from before an invalidation is dropped.
        quint64 epoch = 0;
        std::shared_ptr<ListRefreshState> state;
        // A blocking read of the same list came in between, with an answer at least as new.
        bool superseded = false;
    };
    using ChangesReply = QDBusPendingReply<uint, bool, MessengerListChangeList>;
    CachedList* cached(int kind);
    CachedList& fetch(int kind);
    // Whether a whole list is asked for packed, or as structures.
    bool packedFirst() const;
    QDBusPendingCall askList(int kind);
    // Takes a whole list from the messenger's answer; false when it is not one.
    static bool take(CachedList& list, const QDBusMessage& reply);
    static MessengerError malformedList();
    // Applies the changes the messenger told of; false when they cannot bring this very list up
    // to date, and the whole list must be taken.
    static bool follow(CachedList& list, const ChangesReply& reply);
    static bool lacksMethod(const QDBusError& error);
    void requestList(const std::shared_ptr<RefreshJob>& job);
    void finish(const std::shared_ptr<RefreshJob>& job, std::optional<MessengerError> error = std::nullopt);
    MessengerError failure(const QDBusError& error);

    OrgCorvelloMessengerInterface m_proxy;
    std::map<int, CachedList> m_lists;
    // The last one asked for: a walk asks for the same list at every index.
    int m_lastKind = 0;
    CachedList* m_last = nullptr;
    // A messenger that does not offer ListChanges: every change costs a whole list.
    bool m_noChanges = false;
    // A messenger that does not offer GetListPacked, or not over this bus: its lists come as
    // structures.
    bool m_noPacked = false;
    std::map<int, std::shared_ptr<RefreshJob>> m_refreshes;
    quint64 m_epoch = 0;
};

template <typename T>
template <typename Send>
MessengerPending<T>::MessengerPending(std::shared_ptr<MessengerLinkPrivate> link, Send&& send)
    : m_link(std::move(link))
{
    try {
        m_reply = send(m_link->bus());
    } catch (const MessengerError& e) {
        m_refused = e;
    }
}

template <typename T>
T MessengerPending<T>::take()
{
    if (m_refused)
        throw *m_refused;
    if (!m_link)
        throw MessengerError::own(MessengerError::ObjectNotSet, MessengerError::NothingAskedText);
    return m_link->wait(m_reply);
}
