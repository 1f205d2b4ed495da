#include "MessengerUserData.h"

#include <QDBusMetaType>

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

void registerMessengerBusTypes()
{
    static const bool done = [] {
        qDBusRegisterMetaType<MessengerUserData>();
        qDBusRegisterMetaType<MessengerUserDataList>();
        return true;
    }();
    (void)done;
}
