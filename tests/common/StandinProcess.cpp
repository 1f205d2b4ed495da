// SPDX-License-Identifier: GPL-3.0-or-later
#include "StandinProcess.h"

#include "EndProcess.h"
#include "MessengerUserData.h"
#include "TestTime.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDeadlineTimer>
#include <QFile>
#include <QJsonDocument>
#include <QThread>

#include <csignal>

StandinProcess::StandinProcess()
{
    m_proc.setProcessChannelMode(QProcess::ForwardedErrorChannel);
}

StandinProcess::~StandinProcess()
{
    stop();
}

QString StandinProcess::executable()
{
    return QStringLiteral(CORVELLO_STANDIN_EXE);
}

QString StandinProcess::profilePath() const
{
    return m_profilePath.isEmpty() ? m_dir.filePath(QStringLiteral("profile.json")) : m_profilePath;
}

int StandinProcess::exitCode() const
{
    return m_proc.exitStatus() == QProcess::NormalExit ? m_proc.exitCode() : -1;
}

bool StandinProcess::waitForService(bool present, int timeoutMs)
{
    auto* bus = QDBusConnection::sessionBus().interface();
    QDeadlineTimer deadline(TestTime::bound(timeoutMs));
    while (!deadline.hasExpired()) {
        // A failed query gives a default-constructed false and so counts as absent.
        if (bus->isServiceRegistered(QString::fromLatin1(MessengerBus::service)).value() == present)
            return true;
        QThread::msleep(10);
    }
    return false;
}

bool StandinProcess::start(const QJsonObject& profile, const QStringList& extraArgs)
{
    // An empty profile leaves the file untouched, so a restart serves what is already there.
    if (!profile.isEmpty()) {
        // The file closes with this block, which flushes it before the child process opens it.
        QFile f(profilePath());
        if (!f.open(QIODevice::WriteOnly) || f.write(QJsonDocument(profile).toJson()) < 0) {
            m_error = QStringLiteral("cannot write the test profile");
            return false;
        }
    }
    QStringList args{QStringLiteral("serve"), QStringLiteral("--profile"), profilePath()};
    args += extraArgs;
    m_proc.start(executable(), args);
    if (!m_proc.waitForStarted(TestTime::bound(5000))) {
        m_error = m_proc.errorString();
        return false;
    }
    // A large profile takes the sanitizer build seconds to read on a busy machine.
    QDeadlineTimer deadline(TestTime::bound(10000));
    auto* bus = QDBusConnection::sessionBus().interface();
    while (!deadline.hasExpired()) {
        if (m_proc.state() != QProcess::Running) {
            m_error = QStringLiteral("stand-in exited with code %1").arg(m_proc.exitCode());
            return false;
        }
        if (bus->isServiceRegistered(QString::fromLatin1(MessengerBus::service)).value())
            return true;
        // Besides pacing the loop, this lets QProcess notice an exit without an event loop; after
        // a plain sleep, state() would still say Running.
        m_proc.waitForFinished(10);
    }
    m_error = QStringLiteral("stand-in did not register on the bus");
    return false;
}

void StandinProcess::stop()
{
    if (m_proc.state() == QProcess::NotRunning)
        return;
    // A stopped process cannot act on SIGTERM.
    if (m_paused)
        m_proc.kill();
    // Left set, the flag would make stop() kill the next run outright.
    m_paused = false;
    endProcess(m_proc);
    waitForService(false, 5000);
}

bool StandinProcess::isRunning() const
{
    return m_proc.state() == QProcess::Running;
}

bool StandinProcess::pause()
{
    // isRunning() has to come first: processId() is 0 without a process, and kill(0, ...) would
    // stop the test's own process group.
    if (!isRunning() || ::kill(pid_t(m_proc.processId()), SIGSTOP) != 0)
        return false;
    m_paused = true;
    return true;
}

bool StandinProcess::resume()
{
    if (!isRunning() || ::kill(pid_t(m_proc.processId()), SIGCONT) != 0)
        return false;
    m_paused = false;
    return true;
}

int StandinProcess::control(const QStringList& args, QString* out) const
{
    QProcess p;
    // Error text lands in *out too, where act() finds it for its warning.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(executable(), args);
    // A burst of ten thousand events takes a while to send on a busy machine.
    if (!p.waitForFinished(TestTime::bound(10000)))
        return -1;
    if (out)
        *out = QString::fromUtf8(p.readAll());
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

bool StandinProcess::act(const QStringList& args) const
{
    QString out;
    const int rc = control(args, &out);
    if (rc != 0)
        qWarning("stand-in refused %s: %s", qPrintable(args.join(u' ')), qPrintable(out));
    return rc == 0;
}

QStringList StandinProcess::received() const
{
    QDBusReply<QStringList> reply = QDBusConnection::sessionBus().call(
        MessengerBus::call(MessengerBus::controlInterface, QStringLiteral("ReceivedOperations")));
    // An error reply also reads as an empty list, so an empty result alone does not prove that
    // nothing was received.
    return reply.isValid() ? reply.value() : QStringList{};
}

void StandinProcess::clearReceived() const
{
    QDBusConnection::sessionBus().call(
        MessengerBus::call(MessengerBus::controlInterface, QStringLiteral("ClearReceivedOperations")));
}
