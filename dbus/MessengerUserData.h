#pragma once

#include <QDBusArgument>
#include <QDBusMessage>
#include <QList>
#include <QMetaType>
#include <QString>

// A user as it travels on the bus: (s address, s friendlyName, i state).
struct MessengerUserData {
    QString address;
    QString friendlyName;
    int state = 1;

    friend bool operator==(const MessengerUserData&, const MessengerUserData&) = default;
};

using MessengerUserDataList = QList<MessengerUserData>;

QDBusArgument& operator<<(QDBusArgument& arg, const MessengerUserData& user);
const QDBusArgument& operator>>(const QDBusArgument& arg, MessengerUserData& user);

// Must run once per process before any call or signal carrying a user.
void registerMessengerBusTypes();

Q_DECLARE_METATYPE(MessengerUserData)
Q_DECLARE_METATYPE(MessengerUserDataList)

namespace MessengerBus {
inline constexpr char service[] = "org.corvello.Messenger";
inline constexpr char path[] = "/org/corvello/Messenger";
inline constexpr char interface[] = "org.corvello.Messenger";
inline constexpr char controlInterface[] = "org.corvello.Messenger.Control";
// A failure is sent as errorPrefix + number, with the description as the message.
inline constexpr char errorPrefix[] = "org.corvello.Messenger.Error.Code";
// A messenger that does not tell who has the user on their list answers the reverse list with
// this number, so a client can say so instead of taking the list for empty.
inline constexpr int noReverseList = 35;

inline QString serviceName()
{
    return QString::fromLatin1(service);
}

inline QString errorName(int number)
{
    return QString::fromLatin1(errorPrefix) + QString::number(number);
}

// A call to the messenger object on one of its two interfaces.
inline QDBusMessage call(const char* iface, const QString& method, const QVariantList& args = {})
{
    QDBusMessage message = QDBusMessage::createMethodCall(serviceName(), QString::fromLatin1(path),
                                                          QString::fromLatin1(iface), method);
    message.setArguments(args);
    return message;
}
} // namespace MessengerBus
