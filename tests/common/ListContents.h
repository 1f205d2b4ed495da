// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "MessengerUser.h"
#include "MessengerUserList.h"

#include <QSet>
#include <QString>

// A list as the windows walk it: every address on it, and the name of one of them.
inline QSet<QString> addresses(const MessengerUserList& list)
{
    QSet<QString> out;
    for (int i = 0; i < list.Count(); ++i)
        out << list.Item(i).EmailAddress();
    return out;
}

inline QString nameOf(const MessengerUserList& list, const QString& address)
{
    for (int i = 0; i < list.Count(); ++i) {
        if (list.Item(i).EmailAddress() == address)
            return list.Item(i).FriendlyName();
    }
    return {};
}
