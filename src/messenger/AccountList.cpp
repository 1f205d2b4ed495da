// SPDX-License-Identifier: GPL-3.0-or-later
#include "AccountList.h"

#include "MessengerError.h"
#include "MessengerLinkPrivate.h"

// Answers questions about the messenger's accounts over the shared link, either waiting for each
// reply or handing back a PendingAccount that checks the index when taken.
AccountList::AccountList(std::shared_ptr<MessengerLinkPrivate> link) : m_link(std::move(link)) {}

MessengerAccount AccountList::PrimaryAccount() const
{
    return MessengerAccount(m_link, m_link->wait(m_link->bus().LocalSigninName()));
}

int AccountList::Count() const
{
    return m_link->wait(m_link->bus().AccountCount());
}

PendingAccount AccountList::askAccountAt(int index) const
{
    PendingAccount pending;
    pending.m_link = m_link;
    pending.m_index = index;
    pending.m_count = MessengerPending<int>(m_link, [](auto& bus) { return bus.AccountCount(); });
    pending.m_signinName = MessengerPending<QString>(m_link, [](auto& bus) { return bus.LocalSigninName(); });
    return pending;
}

MessengerAccount PendingAccount::take()
{
    // An index below 1 throws before the count is taken; with a count of 1, index 2 throws too.
    if (m_index < 1 || m_index > m_count.take())
        throw MessengerError::own(MessengerError::SubscriptOutOfRange, MessengerError::NoAccountText, QString::number(m_index));
    return MessengerAccount(m_link, m_signinName.take());
}

MessengerAccount AccountList::AccountAt(int index) const
{
    if (index < 1 || index > Count())
        throw MessengerError::own(MessengerError::SubscriptOutOfRange, MessengerError::NoAccountText, QString::number(index));
    // Any index in range gives the same account, since the bus is asked only for the local sign-in
    // name.
    return PrimaryAccount();
}
