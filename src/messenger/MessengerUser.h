// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "MessengerUserData.h"

#include <QMetaType>
#include <QString>

// A contact (or the user's own entry) as the messenger reported it at the moment it was handed
// out: an event's argument, a list's member, or GetUser's answer.
class MessengerUser {
public:
    MessengerUser() = default;
    explicit MessengerUser(const MessengerUserData& data) : m_data(data), m_valid(true) {}
    explicit MessengerUser(MessengerUserData&& data) : m_data(std::move(data)), m_valid(true) {}

    // Each throws MessengerError(ObjectNotSet) on an empty user.
    QString EmailAddress() const;
    QString FriendlyName() const;
    int State() const;

    bool isNull() const { return !m_valid; }
    const MessengerUserData& data() const { return m_data; }

private:
    void check() const;
    MessengerUserData m_data;
    bool m_valid = false;
};

Q_DECLARE_METATYPE(MessengerUser)
