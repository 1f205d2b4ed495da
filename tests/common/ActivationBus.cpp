// SPDX-License-Identifier: GPL-3.0-or-later
#include "ActivationBus.h"

#include "EndProcess.h"
#include "MessengerUserData.h"
#include "TestTime.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDeadlineTimer>
#include <QThread>

#include <cerrno>
#include <csignal>

namespace {
// Qt keeps connections in a process-wide table under this name. start() adds the entry,
// connection() looks it up and stop() drops it, so one process can run one such bus at a time.
const QString connectionName = QStringLiteral("corvello-activation-bus");

bool alive(pid_t pid)
{
    // Signal 0 delivers nothing and only checks that the pid exists. EPERM means it exists but
    // belongs to another user, so it counts as alive.
    return ::kill(pid, 0) == 0 || errno == EPERM;
}
}

QString ActivationBus::configFile()
{
    return QStringLiteral(CORVELLO_ACTIVATION_CONFIG);
}

QString ActivationBus::servicesFolder()
{
    return QStringLiteral(CORVELLO_ACTIVATION_SERVICES);
}

ActivationBus::~ActivationBus()
{
    stop();
}

bool ActivationBus::start(const QProcessEnvironment& env)
{
    // Has to come before m_daemon.start(), since a running process no longer picks up a new
    // environment.
    m_daemon.setProcessEnvironment(env);
    // Keeps the daemon's warnings on standard error out of the line the address is read from.
    m_daemon.setProcessChannelMode(QProcess::SeparateChannels);
    m_daemon.start(QStringLiteral("dbus-daemon"),
                   {QStringLiteral("--config-file=") + configFile(), QStringLiteral("--nofork"),
                    QStringLiteral("--print-address=1")});
    if (!m_daemon.waitForStarted(30000)) {
        m_error = QStringLiteral("dbus-daemon did not start: %1").arg(m_daemon.errorString());
        return false;
    }
    // The address is its first line; the bus is ready once it is printed.
    QDeadlineTimer deadline(60000);
    QByteArray line;
    // The line may arrive in pieces. Waiting one second at a time lets the loop notice a daemon
    // that has died, long before the 60 seconds are up.
    while (!line.contains('\n') && !deadline.hasExpired() && m_daemon.state() == QProcess::Running) {
        m_daemon.waitForReadyRead(1000);
        line += m_daemon.readAllStandardOutput();
    }
    // Without a newline indexOf() gives -1 and left(-1) is empty, so a half-read address ends in
    // the error below.
    m_address = QString::fromUtf8(line.left(line.indexOf('\n'))).trimmed();
    if (m_address.isEmpty()) {
        m_error = QStringLiteral("dbus-daemon printed no address: %1").arg(QString::fromLocal8Bit(m_daemon.readAllStandardError()));
        return false;
    }
    // The local object is only a handle; the connection stays open in Qt's table after it goes out
    // of scope.
    QDBusConnection bus = QDBusConnection::connectToBus(m_address, connectionName);
    if (!bus.isConnected()) {
        m_error = QStringLiteral("cannot connect to the bus: %1").arg(bus.lastError().message());
        return false;
    }
    return true;
}

QDBusConnection ActivationBus::connection() const
{
    // Opens nothing: before start() or after stop() the result is a connection that is not
    // connected.
    return QDBusConnection(connectionName);
}

ActivationBus::Started ActivationBus::startMessenger(int timeoutMs)
{
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                                       QStringLiteral("/org/freedesktop/DBus"),
                                                       QStringLiteral("org.freedesktop.DBus"),
                                                       QStringLiteral("StartServiceByName"));
    // The flags argument must be unsigned on the wire; a plain 0 would be sent as a signed integer
    // and not match the method's signature.
    call << QString::fromLatin1(MessengerBus::service) << uint(0);
    const QDBusMessage reply = connection().call(call, QDBus::Block, timeoutMs);
    Started s;
    if (reply.type() == QDBusMessage::ErrorMessage) {
        s.errorName = reply.errorName();
        s.errorMessage = reply.errorMessage();
        return s;
    }
    s.ok = true;
    // Kept for stop(). A pid of 0 must stay out of the list, because kill() takes 0 as the
    // caller's whole process group.
    if (const pid_t pid = messengerPid())
        m_started.append(pid);
    return s;
}

pid_t ActivationBus::messengerPid() const
{
    const QDBusReply<uint> pid = connection().interface()->servicePid(QString::fromLatin1(MessengerBus::service));
    return pid.isValid() ? pid_t(pid.value()) : 0;
}

QString ActivationBus::output()
{
    // Each read empties the process's buffer, so the text is gathered in m_output and every call
    // returns all of it so far.
    m_output += QString::fromLocal8Bit(m_daemon.readAllStandardError());
    m_output += QString::fromLocal8Bit(m_daemon.readAllStandardOutput());
    return m_output;
}

void ActivationBus::stop()
{
    // What the bus started is not the test's child; it ends when asked, or with the bus.
    for (const pid_t pid : std::as_const(m_started)) {
        if (!alive(pid))
            continue;
        ::kill(pid, SIGTERM);
        QDeadlineTimer deadline(TestTime::bound(10000));
        while (alive(pid) && !deadline.hasExpired())
            QThread::msleep(20);
        if (alive(pid))
            ::kill(pid, SIGKILL);
    }
    m_started.clear();
    // Frees the name too; otherwise a later start() would get back the connection to the old bus.
    QDBusConnection::disconnectFromBus(connectionName);
    if (m_daemon.state() != QProcess::NotRunning) {
        output();
        endProcess(m_daemon);
    }
}
