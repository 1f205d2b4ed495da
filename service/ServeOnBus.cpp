// SPDX-License-Identifier: GPL-3.0-or-later
#include "ServeOnBus.h"

#include "Console.h"
#include "MessengerUserData.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusError>

// Exports the messenger's adaptors, claims its service name, and ties the application's life to
// that of the bus connection.
bool serveOnBus(QDBusConnection& bus, QObject* messenger, const QString& rival)
{
    if (!bus.registerObject(QString::fromLatin1(MessengerBus::path), messenger, QDBusConnection::ExportAdaptors)) {
        printError(QStringLiteral("serve: cannot put the messenger object on the bus (%1)").arg(bus.lastError().message()));
        return false;
    }
    // The object is registered first, so a client that sees the name appear finds the object
    // already there.
    const QString name = MessengerBus::serviceName();
    if (!bus.registerService(name)) {
        printError(QStringLiteral("serve: %1 already serves %2 on this bus").arg(rival, name));
        return false;
    }
    return true;
}

void quitWithBus(QDBusConnection& bus)
{
    // The D-Bus library raises this signal locally when the connection is lost, so no service name
    // is given to match. The application object must already exist, as it receives the signal.
    bus.connect(QString(), QStringLiteral("/org/freedesktop/DBus/Local"), QStringLiteral("org.freedesktop.DBus.Local"),
                QStringLiteral("Disconnected"), QCoreApplication::instance(), SLOT(quit()));
}
