// SPDX-License-Identifier: GPL-3.0-or-later
#include "MessengerUser.h"

#include "MessengerError.h"

void MessengerUser::check() const
{
    if (!m_valid)
        throw MessengerError::own(MessengerError::ObjectNotSet, MessengerError::NoContactObjectText);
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
