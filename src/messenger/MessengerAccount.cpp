// SPDX-License-Identifier: GPL-3.0-or-later
#include "MessengerAccount.h"

#include "MessengerError.h"
#include "MessengerLinkPrivate.h"

// Asks the messenger for the account's friendly name, or sets it, by sign-in name; link() first
// turns a default-made account, which has no link, into an ObjectNotSet error.
MessengerAccount::MessengerAccount(std::shared_ptr<MessengerLinkPrivate> link, const QString& signinName)
    : m_link(std::move(link)), m_signinName(signinName)
{
}

MessengerLinkPrivate& MessengerAccount::link() const
{
    if (!m_link)
        throw MessengerError::own(MessengerError::ObjectNotSet, MessengerError::NoAccountObjectText);
    return *m_link;
}

QString MessengerAccount::FriendlyName() const
{
    auto& l = link();
    return l.wait(l.bus().AccountFriendlyName(m_signinName));
}

MessengerPending<QString> MessengerAccount::askFriendlyName() const
{
    // Called only for its throw, so a missing link fails at the asking.
    link();
    // Copied, so the lambda does not need this account to outlive it.
    const QString signinName = m_signinName;
    return MessengerPending<QString>(m_link, [signinName](auto& bus) { return bus.AccountFriendlyName(signinName); });
}

void MessengerAccount::SetFriendlyName(const QString& name) const
{
    auto& l = link();
    l.wait(l.bus().SetAccountFriendlyName(m_signinName, name));
}
