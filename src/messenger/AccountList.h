// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "MessengerAccount.h"
#include "MessengerPending.h"

#include <memory>

class MessengerLinkPrivate;

// AccountAt(index) with its questions sent at once; take() answers as AccountAt would have.
class PendingAccount {
public:
    MessengerAccount take();

private:
    friend class AccountList;
    std::shared_ptr<MessengerLinkPrivate> m_link;
    int m_index = 0;
    MessengerPending<int> m_count;
    MessengerPending<QString> m_signinName;
};

class AccountList {
public:
    explicit AccountList(std::shared_ptr<MessengerLinkPrivate> link);

    MessengerAccount PrimaryAccount() const;
    // 1-based, as the messenger counts its accounts.
    MessengerAccount AccountAt(int index) const;
    int Count() const;
    PendingAccount askAccountAt(int index) const;

private:
    std::shared_ptr<MessengerLinkPrivate> m_link;
};
