// SPDX-License-Identifier: GPL-3.0-or-later
#include "ServeOnBus.h"

#include "Console.h"
#include "MessengerUserData.h"

#include "Values.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusReply>
#include <QFile>
#include <QFileInfo>

namespace {

// " (corvello-xmpp, process 1234)": which program holds the name, as far as the bus and the
// system tell; any program of the same user may.
QString holder(QDBusConnection& bus, const QString& name)
{
    const QDBusReply<uint> pid = bus.interface()->servicePid(name);
    if (!pid.isValid())
        return {};
    // The program's own name for itself, as it was started.
    QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid.value()));
    const QByteArray first = cmdline.open(QIODevice::ReadOnly) ? cmdline.read(4096).split('\0').value(0) : QByteArray();
    const QString program = QFileInfo(QString::fromLocal8Bit(first)).fileName();
    if (program.isEmpty())
        return QStringLiteral(" (process %1)").arg(pid.value());
    return QStringLiteral(" (%1, process %2)").arg(Values::quoted(program)).arg(pid.value());
}

} // namespace

bool serveOnBus(QDBusConnection& bus, QObject* messenger, const QString& rival)
{
    if (!bus.registerObject(QString::fromLatin1(MessengerBus::path), messenger, QDBusConnection::ExportAdaptors)) {
        printError(QStringLiteral("serve: cannot put the messenger object on the bus (%1)").arg(bus.lastError().message()));
        return false;
    }
    const QString name = MessengerBus::serviceName();
    if (!bus.registerService(name)) {
        printError(QStringLiteral("serve: %1 already serves %2 on this bus%3").arg(rival, name, holder(bus, name)));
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
