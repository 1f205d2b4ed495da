// SPDX-License-Identifier: GPL-3.0-or-later
#include "RunningInstance.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>

#include <unistd.h>

RunningInstance::RunningInstance(QObject* parent) : QObject(parent) {}

RunningInstance::~RunningInstance()
{
    // Without a successful listen() this object holds neither the name nor the path, so there is
    // nothing to withdraw.
    if (!m_listening)
        return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    bus.unregisterObject(objectPath());
    bus.unregisterService(serviceName());
}

QString RunningInstance::serviceName()
{
    return QStringLiteral("io.github.corvello.Corvello");
}

QString RunningInstance::objectPath()
{
    return QStringLiteral("/io/github/corvello/Corvello");
}

bool RunningInstance::listen()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    // The object goes first, so that whoever finds the name on the bus also finds something to
    // call.
    if (!bus.registerObject(objectPath(), this, QDBusConnection::ExportScriptableSlots))
        return false;
    // This fails when another process owns the name; the object is then withdrawn, so a failed
    // listen() leaves nothing registered.
    if (!bus.registerService(serviceName())) {
        bus.unregisterObject(objectPath());
        return false;
    }
    m_listening = true;
    return true;
}

bool RunningInstance::ring(int timeoutMs)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    const QDBusMessage call = QDBusMessage::createMethodCall(serviceName(), objectPath(), serviceName(),
                                                             QStringLiteral("Activate"));
    // Blocks for at most timeoutMs. No owner of the name, a timeout and a refusal by Activate()
    // all come back as error messages, hence false.
    return bus.call(call, QDBus::Block, timeoutMs).type() == QDBusMessage::ReplyMessage;
}

void RunningInstance::Activate()
{
    // A direct call within the process carries no D-Bus message, so there is no sender to check.
    if (!calledFromDBus()) {
        emit activateRequested();
        return;
    }
    // A session bus may be shared wider than its user; the window answers its own user only.
    const QDBusReply<uint> uid = connection().interface()->serviceUid(message().service());
    // A caller whose user the bus cannot tell is refused as well.
    if (!uid.isValid() || uid.value() != ::geteuid()) {
        sendErrorReply(QDBusError::AccessDenied, QStringLiteral("Corvello answers its own user only"));
        return;
    }
    emit activateRequested();
}
