#pragma once

#include "MessengerUserData.h"
#include "messenger_interface.h"

#include <QDBusPendingReply>
#include <QObject>

#include <map>
#include <memory>
#include <optional>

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

private:
    MessengerLinkPrivate();
    struct CachedList {
        quint32 version = 0;
        bool fresh = false;
        MessengerUserDataList users;
    };
    CachedList& fetch(int kind);
    void onListsChanged(uint version);

    OrgCorvelloMessengerInterface m_proxy;
    std::map<int, CachedList> m_lists;
};
