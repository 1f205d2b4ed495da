// SPDX-License-Identifier: GPL-3.0-or-later
#include "MessengerUserData.h"

#include <QDBusMetaType>
#include <QDBusUnixFileDescriptor>

// Carries users and list changes between their structs and D-Bus arguments, and registers the
// types with Qt so that messages can hold them. Each pair of operators has to name the same fields
// in the same order, because the stream holds only types and values: swapping the two strings on
// one side would still read without an error.
QDBusArgument& operator<<(QDBusArgument& arg, const MessengerUserData& user)
{
    arg.beginStructure();
    arg << user.address << user.friendlyName << user.state;
    arg.endStructure();
    return arg;
}

const QDBusArgument& operator>>(const QDBusArgument& arg, MessengerUserData& user)
{
    arg.beginStructure();
    arg >> user.address >> user.friendlyName >> user.state;
    arg.endStructure();
    return arg;
}

const QDBusArgument& operator>>(const QDBusArgument& arg, MessengerUserDataList& users)
{
    arg.beginArray();
    users.clear();
    // emplace_back() returns the new entry, so each user is read directly into its place in the
    // list.
    while (!arg.atEnd())
        arg >> users.emplace_back();
    arg.endArray();
    return arg;
}

QDBusArgument& operator<<(QDBusArgument& arg, const MessengerListChange& change)
{
    arg.beginStructure();
    // The user goes through its own operator, which nests a structure: (ii(ssi)).
    arg << change.step << change.index << change.user;
    arg.endStructure();
    return arg;
}

const QDBusArgument& operator>>(const QDBusArgument& arg, MessengerListChange& change)
{
    arg.beginStructure();
    arg >> change.step >> change.index >> change.user;
    arg.endStructure();
    return arg;
}

void registerMessengerBusTypes()
{
    // A static's initialiser runs once even with several threads calling, so repeated calls cost
    // nothing.
    static const bool done = [] {
        qDBusRegisterMetaType<MessengerUserData>();
        qDBusRegisterMetaType<MessengerUserDataList>();
        qDBusRegisterMetaType<MessengerListChange>();
        qDBusRegisterMetaType<MessengerListChangeList>();
        // Known by name before the bus looks up a slot that hands out a file (GetListPacked):
        // Qt registers it only when it first needs it.
        qRegisterMetaType<QDBusUnixFileDescriptor>();
        return true;
    }();
    (void)done;
}
