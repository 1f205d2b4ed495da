#include "AccountList.h"

#include "MessengerError.h"
#include "MessengerLinkPrivate.h"

AccountList::AccountList(std::shared_ptr<MessengerLinkPrivate> link) : m_link(std::move(link)) {}

MessengerAccount AccountList::PrimaryAccount() const
{
    return MessengerAccount(m_link, m_link->wait(m_link->bus().LocalSigninName()));
}

int AccountList::Count() const
{
    return m_link->wait(m_link->bus().AccountCount());
}

MessengerAccount AccountList::AccountAt(int index) const
{
    if (index < 1 || index > Count())
        throw MessengerError(MessengerError::SubscriptOutOfRange,
                             QStringLiteral("Subscript out of range: there is no account %1").arg(index));
    return PrimaryAccount();
}
