// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "MessengerUser.h"

#include <memory>

class MessengerLinkPrivate;
struct ListRefreshState;

// One of the messenger's lists (0 contact list, 3 reverse list). Count() brings the list up to
// date in one round trip, taking only what changed; Item() reads what Count() saw, so a walk
// costs a round trip, not one per entry, and a change made meanwhile never shifts it. The next
// Count() sees changes made through Add() and Remove() as any other.
class MessengerUserList {
public:
    MessengerUserList(std::shared_ptr<MessengerLinkPrivate> link, int kind);

    int Count() const;
    MessengerUser Item(int index) const;
    void Add(const MessengerUser& user) const;
    void Remove(const MessengerUser& user) const;

private:
    std::shared_ptr<MessengerLinkPrivate> m_link;
    int m_kind;
};

// A list being brought up to date without holding the caller (MessengerLink::RefreshUserList);
// the event loop must run for it to get done.
class MessengerListRefresh {
public:
    MessengerListRefresh(std::shared_ptr<MessengerLinkPrivate> link, int kind);
    ~MessengerListRefresh();

    bool isDone() const;
    // Once done: throws what UserList(kind).Count() would have thrown instead.
    void check() const;
    // Once done without a failure: the members' addresses as the messenger gave them in one
    // answer, the same however the list changes afterwards.
    const QStringList& snapshot() const;

private:
    std::shared_ptr<MessengerLinkPrivate> m_link;
    std::shared_ptr<const ListRefreshState> m_state;
};
