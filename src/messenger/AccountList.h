#pragma once

#include "MessengerAccount.h"

#include <memory>

class MessengerLinkPrivate;

class AccountList {
public:
    explicit AccountList(std::shared_ptr<MessengerLinkPrivate> link);

    MessengerAccount PrimaryAccount() const;
    // 1-based, as the messenger counts its accounts.
    MessengerAccount AccountAt(int index) const;
    int Count() const;

private:
    std::shared_ptr<MessengerLinkPrivate> m_link;
};
