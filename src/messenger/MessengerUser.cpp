// SPDX-License-Identifier: GPL-3.0-or-later
#include "MessengerUser.h"

#include "MessengerError.h"

// Guards the getters: a default-constructed user throws here, while one built from data answers
// from its stored copy without asking the messenger again.
void MessengerUser::check() const
{
    if (!m_valid)
        throw MessengerError(MessengerError::ObjectNotSet, QStringLiteral("The contact object is not set"));
}

QString MessengerUser::EmailAddress() const
{
    check();
    return m_data.address;
}

QString MessengerUser::FriendlyName() const
{
    check();
    return m_data.friendlyName;
}

int MessengerUser::State() const
{
    check();
    return m_data.state;
}
