// SPDX-License-Identifier: GPL-3.0-or-later
#include "EndProcess.h"
#include "MessengerUserData.h"
#include "ProsodyServer.h"
#include "StandinProcess.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QDir>
#include <QFile>
#include <QTest>

#include <csignal>
#include <cerrno>
#include <optional>

namespace {
// The server's jid() turns this short name into the address that the bridge gets.
const QString me = QStringLiteral("me");
const QString myPassword = QStringLiteral("secret of me");

// The first child of parent running the program called name.
std::optional<qint64> childNamed(qint64 parent, const QString& name)
{
    // The search goes by parent as well as by name, so a program of the same name started
    // elsewhere on the machine is not taken for the script's own child.
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool numeric = false;
        const qint64 pid = entry.toLongLong(&numeric);
        if (!numeric)
            continue;
        QFile status(QStringLiteral("/proc/%1/status").arg(pid));
        if (!status.open(QIODevice::ReadOnly))
            continue;
        QString comm;
        qint64 ppid = -1;
        for (const QByteArray& line : status.readAll().split('\n')) {
            // Both labels are five characters long, hence mid(5); trimming removes the tab that
            // follows them.
            if (line.startsWith("Name:"))
                comm = QString::fromUtf8(line.mid(5).trimmed());
            else if (line.startsWith("PPid:"))
                ppid = line.mid(5).trimmed().toLongLong();
        }
        if (ppid == parent && comm == name)
            return pid;
    }
    return std::nullopt;
}

// Asks the kernel without disturbing the process. Just ESRCH counts as gone, so a process that may
// not be signalled is still alive, and so is one that has ended but was not yet waited for.
bool alive(qint64 pid)
{
    return ::kill(pid_t(pid), 0) == 0 || errno != ESRCH;
}

// A connection of that process is on the session bus.
bool onBus(qint64 pid)
{
    QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
    // A program may connect without claiming a service name, so the search goes through the unique
    // names, which begin with a colon, and asks the bus for the process behind them.
    for (const QString& name : bus->registeredServiceNames().value()) {
        if (name.startsWith(u':') && bus->servicePid(name).value() == uint(pid))
            return true;
    }
    return false;
}

// An error, a timeout of 2 seconds or an answer of another type gives 0, which differs from the 2
// that the test waits for.
int ownState()
{
    const QDBusReply<int> state = QDBusConnection::sessionBus().call(
        MessengerBus::call(MessengerBus::interface, QStringLiteral("LocalState")), QDBus::Block, 2000);
    return state.isValid() ? state.value() : 0;
}
} // namespace

// Runs the XMPP start script once from start to end against a local server with two accounts. The
// helpers above observe from outside: /proc shows which children the script has, the session bus
// shows the signed-in state and whether Corvello is connected. The server must be up before the
// script starts, because its port and certificate file go on the command line.
class TestRunXmpp : public QObject {
    Q_OBJECT
    ProsodyServer m_server;

private slots:
    void initTestCase()
    {
        // Accounts and roster are set after prepare() and before start(); a failure here stops the
        // test before a script runs.
        QVERIFY2(m_server.prepare(), qPrintable(m_server.lastError()));
        m_server.addAccount(me, myPassword);
        m_server.addAccount(QStringLiteral("ann"), QStringLiteral("pw-ann"));
        m_server.setRoster(me, {{QStringLiteral("ann"), QStringLiteral("both"), QStringLiteral("Ann")}});
        QVERIFY2(m_server.start(), qPrintable(m_server.lastError()));
    }

    // As the README runs it, with the account given on the command line: the bridge and Corvello
    // come up, the bridge signs in, and ending Corvello ends the bridge and the script.
    void runsBridgeAndCorvelloAndEndsBoth()
    {
        QProcess script;
        script.setProcessChannelMode(QProcess::MergedChannels);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("CORVELLO_BUILD_DIR"), QStringLiteral(CORVELLO_BUILD_DIR));
        script.setProcessEnvironment(env);
        script.start(QStringLiteral(CORVELLO_RUN_XMPP),
                     {QStringLiteral("--jid"), m_server.jid(me), QStringLiteral("--server"),
                      QStringLiteral("127.0.0.1:%1").arg(m_server.port()), QStringLiteral("--ca-file"), m_server.caFile(),
                      QStringLiteral("--password-stdin")});
        QVERIFY(script.waitForStarted(5000));
        // The password goes through standard input as one line, and closing the channel marks its
        // end, so it does not appear among the process arguments.
        script.write(myPassword.toUtf8() + '\n');
        script.closeWriteChannel();
        const auto output = [&] { return QString::fromLocal8Bit(script.readAll()); };

        std::optional<qint64> bridge, corvello;
        // Succeeds once both children exist, the state is 2 and Corvello is on the bus. A script
        // that has stopped ends the wait too, and the next check turns that into a failure with
        // the output so far.
        const bool up = QTest::qWaitFor([&] {
            if (!bridge)
                bridge = childNamed(script.processId(), QStringLiteral("corvello-xmpp"));
            if (!corvello)
                corvello = childNamed(script.processId(), QStringLiteral("corvello"));
            return script.state() != QProcess::Running || (bridge && corvello && ownState() == 2 && onBus(*corvello));
        }, 30000);
        QVERIFY2(up && script.state() == QProcess::Running, qPrintable(output()));

        // Corvello stays up beside the signed-in bridge.
        QTest::qWait(500);
        QVERIFY2(alive(*corvello) && ownState() == 2, qPrintable(output()));

        // Ends Corvello and not the script, so the bridge's end shows that the script reacts to
        // its child.
        QVERIFY(::kill(pid_t(*corvello), SIGTERM) == 0);
        QVERIFY2(script.waitForFinished(10000), qPrintable(output()));
        // The script has finished by now, so the bridge must be gone already; it gets no further
        // time.
        QVERIFY(!alive(*bridge));
        QVERIFY(StandinProcess::waitForService(false));
        endProcess(script);
    }
};

QTEST_GUILESS_MAIN(TestRunXmpp)
#include "tst_runxmpp.moc"
