#pragma once

#include "MessengerError.h"
#include "MessengerUserData.h"
#include "messenger_interface.h"

#include <QDBusArgument>
#include <QDBusPendingReply>
#include <QObject>
#include <QTimer>

#include <map>
#include <memory>
#include <optional>

struct ListRefreshState {
    bool done = false;
    std::optional<MessengerError> error;
    // The members as of one answer of the messenger, whatever changed since.
    MessengerUserDataList users;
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

    // The cached members of a list; a walk that starts with count() sees every change made
    // before it, and item reads in between cost no round trip.
    int count(int kind);
    MessengerUserData item(int kind, int index);
    void ensureKind(int kind);
    void invalidate();

    // What count() does, without holding the caller: the version is checked and, if need be, the
    // list taken anew, its answer read in short turns of the event loop. Once done, the cache is
    // what count() would have left, or the state holds what count() would have thrown.
    std::shared_ptr<const ListRefreshState> refresh(int kind);

private:
    MessengerLinkPrivate();
    struct CachedList {
        quint32 version = 0;
        bool fresh = false;
        MessengerUserDataList users;
    };
    struct RefreshJob {
        int kind = 0;
        // The cache's epoch when the job began: an answer from before an invalidation is dropped.
        quint64 epoch = 0;
        std::shared_ptr<ListRefreshState> state;
        bool reading = false;
        bool arrayOpen = false;
        QDBusArgument users;
        quint32 version = 0;
        bool stale = false;
        // A blocking read of the same list came in between, with an answer at least as new.
        bool superseded = false;
        MessengerUserDataList read;
    };
    CachedList& fetch(int kind);
    void onListsChanged(uint version);
    void requestList(const std::shared_ptr<RefreshJob>& job);
    void readSome();
    void finish(const std::shared_ptr<RefreshJob>& job, std::optional<MessengerError> error = std::nullopt);
    MessengerError failure(const QDBusError& error);

    OrgCorvelloMessengerInterface m_proxy;
    std::map<int, CachedList> m_lists;
    std::map<int, std::shared_ptr<RefreshJob>> m_refreshes;
    quint64 m_epoch = 0;
    QTimer m_reader;
};
