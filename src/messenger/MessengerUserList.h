#pragma once

#include "MessengerUser.h"

#include <memory>

class MessengerLinkPrivate;

// One of the messenger's lists (0 contact list, 3 reverse list). Count() brings the list up to
// date; Item() reads what Count() saw, so a walk costs a round trip or two, not one per entry.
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
