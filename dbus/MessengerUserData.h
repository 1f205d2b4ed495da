// SPDX-License-Identifier: GPL-3.0-or-later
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

// One step of a list's changes, (i step, i index, (ssi) user), applied in order: the entry at
// index now reads user (Set), user is put at index (Insert; index = count appends), or the entry
// at index, which is user, leaves the list (Remove).
struct MessengerListChange {
    enum Step { Set = 0, Insert = 1, Remove = 2 };
    int step = Set;
    int index = 0;
    MessengerUserData user;

    friend bool operator==(const MessengerListChange&, const MessengerListChange&) = default;
};

using MessengerListChangeList = QList<MessengerListChange>;

QDBusArgument& operator<<(QDBusArgument& arg, const MessengerUserData& user);
const QDBusArgument& operator>>(const QDBusArgument& arg, MessengerUserData& user);
// Read in place, entry by entry, rather than each read into a temporary and copied in.
const QDBusArgument& operator>>(const QDBusArgument& arg, MessengerUserDataList& users);
QDBusArgument& operator<<(QDBusArgument& arg, const MessengerListChange& change);
const QDBusArgument& operator>>(const QDBusArgument& arg, MessengerListChange& change);

// Must run once per process before any call or signal carrying a user.
void registerMessengerBusTypes();

Q_DECLARE_METATYPE(MessengerUserData)
Q_DECLARE_METATYPE(MessengerUserDataList)
Q_DECLARE_METATYPE(MessengerListChange)
Q_DECLARE_METATYPE(MessengerListChangeList)

namespace MessengerBus {
inline constexpr char service[] = "org.corvello.Messenger";
inline constexpr char path[] = "/org/corvello/Messenger";
inline constexpr char interface[] = "org.corvello.Messenger";
inline constexpr char controlInterface[] = "org.corvello.Messenger.Control";
// A failure is sent as errorPrefix + number, with the description as the message.
inline constexpr char errorPrefix[] = "org.corvello.Messenger.Error.Code";
// A messenger that does not tell who has the user on their list answers the reverse list with
// this number, so a client can say so instead of taking the list for empty.
// What the account has and does cannot be asked for while it is signed out: this number.
inline constexpr int notSignedIn = 24;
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
// A call to the bus daemon itself (who owns a name, what it can start), which answers at once.
inline QDBusMessage daemonCall(const QString& method, const QVariantList& args = {})
{
    QDBusMessage message = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                                          QStringLiteral("org.freedesktop.DBus"), method);
    message.setArguments(args);
    return message;
}
} // namespace MessengerBus
