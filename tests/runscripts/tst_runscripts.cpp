// SPDX-License-Identifier: GPL-3.0-or-later
#include "EndProcess.h"
#include "FinchProcess.h"
#include "MessengerUserData.h"
#include "ProsodyServer.h"
#include "StandinProcess.h"
#include "XmppAccounts.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTest>

#include <csignal>
#include <cerrno>
#include <optional>

namespace {

// The first child of parent running the program called name.
std::optional<qint64> childNamed(qint64 parent, const QString& name)
{
    // Each numeric entry in /proc is a process id. The scan stops at the first match in listing
    // order, so with two children of the same name the caller gets just one of them.
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool numeric = false;
        const qint64 pid = entry.toLongLong(&numeric);
        if (!numeric)
            continue;
        // A process can end between the listing and this open; the open then fails and the entry
        // is skipped.
        QFile status(QStringLiteral("/proc/%1/status").arg(pid));
        if (!status.open(QIODevice::ReadOnly))
            continue;
        QString comm;
        qint64 ppid = -1;
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("Name:"))
                comm = QString::fromUtf8(line.mid(5).trimmed());
            else if (line.startsWith("PPid:"))
                ppid = line.mid(5).trimmed().toLongLong();
        }
        // Linux keeps at most 15 characters of a program's name here; "corvello-purple" is exactly
        // 15 and still matches whole. A child that has forked but not yet replaced itself carries
        // its parent's name, so it is not found until the new program runs.
        if (ppid == parent && comm == name)
            return pid;
    }
    return std::nullopt;
}

bool alive(qint64 pid)
{
    // Signal 0 delivers nothing and just checks the pid. A failure other than ESRCH, such as
    // EPERM, means the process exists. An ended child that its parent has not yet waited for also
    // counts as alive.
    return ::kill(pid_t(pid), 0) == 0 || errno != ESRCH;
}

// A connection of that process is on the session bus.
bool onBus(qint64 pid)
{
    QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
    for (const QString& name : bus->registeredServiceNames().value()) {
        // Every connection has a unique name starting with a colon, whether or not it owns a
        // service name. If the connection goes away before the pid query, the failed reply yields
        // 0, which matches no real pid.
        if (name.startsWith(u':') && bus->servicePid(name).value() == uint(pid))
            return true;
    }
    return false;
}

int ownState()
{
    const QDBusReply<int> state = QDBusConnection::sessionBus().call(
        MessengerBus::call(MessengerBus::interface, QStringLiteral("LocalState")), QDBus::Block, TestTime::bound(2000));
    // 0 stands for no usable answer, as when the service is not up yet, so callers can poll this
    // without handling errors.
    return state.isValid() ? state.value() : 0;
}
// A run script on the programs of this build, as they are; input is all its standard input.
bool startScript(QProcess& run, const QString& script, const QStringList& args, const QByteArray& input = {})
{
    // Error output joins standard output, so one readAll() gives the tests both.
    run.setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("CORVELLO_BUILD_DIR"), QStringLiteral(CORVELLO_BUILD_DIR));
    run.setProcessEnvironment(env);
    run.start(script, args);
    if (!run.waitForStarted(TestTime::bound(5000)))
        return false;
    run.write(input);
    // The channel closes once the pending input is written, so a reader gets the input and then
    // end of file; with the default empty input it gets end of file at once.
    run.closeWriteChannel();
    return true;
}
} // namespace

class TestRunScripts : public QObject {
    Q_OBJECT
    ProsodyServer m_server;
    FinchProcess m_finch;

    QString serverAddress() const { return QStringLiteral("127.0.0.1:%1").arg(m_server.port()); }

private slots:
    void initTestCase()
    {
        // Accounts and roster are put in between prepare() and start(). A failure here keeps all
        // the tests from running.
        QVERIFY2(m_server.prepare(), qPrintable(m_server.lastError()));
        m_server.addAccount(me, myPassword);
        m_server.addAccount(QStringLiteral("ann"), QStringLiteral("pw-ann"));
        m_server.setRoster(me, {{QStringLiteral("ann"), QStringLiteral("both"), QStringLiteral("Ann")}});
        QVERIFY2(m_server.start(), qPrintable(m_server.lastError()));
    }

    // Qt calls this after initTestCase(), so the port, jid and CA file of the running server can
    // go into the rows.
    void runsBridgeAndCorvelloAndEndsBoth_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("bridgeName");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("finch");
        QTest::newRow("run-xmpp.sh") << QStringLiteral(CORVELLO_RUN_XMPP) << QStringLiteral("corvello-xmpp")
                                     << QStringList{QStringLiteral("--jid"), m_server.jid(me), QStringLiteral("--server"),
                                                    serverAddress(), QStringLiteral("--ca-file"), m_server.caFile(),
                                                    QStringLiteral("--password-stdin")}
                                     << false;
        // No account is passed as arguments here; the test gives finch the same account instead
        // and starts it before the script.
        QTest::newRow("run-purple.sh, beside finch") << QStringLiteral(CORVELLO_RUN_PURPLE)
                                                     << QStringLiteral("corvello-purple") << QStringList{} << true;
    }

    // As the README runs them: the bridge and Corvello come up, the bridge signs in, Corvello stays
    // up beside it, and ending Corvello ends the bridge and the script.
    void runsBridgeAndCorvelloAndEndsBoth()
    {
        QFETCH(QString, script);
        QFETCH(QString, bridgeName);
        QFETCH(QStringList, args);
        QFETCH(bool, finch);
        if (finch) {
            m_finch.setAccount(m_server, me, myPassword);
            QVERIFY2(m_finch.start(), qPrintable(m_finch.lastError()));
        }
        // A failed check returns from the test early, and the guard still stops finch. It is
        // declared before run, so run is destroyed first and finch outlives the script.
        auto stopFinch = qScopeGuard([&] { m_finch.stop(); });

        QProcess run;
        QVERIFY(startScript(run, script, args, myPassword.toUtf8() + '\n'));
        // Reading empties the buffer, so each call returns what has arrived since the previous
        // one.
        const auto output = [&] { return QString::fromLocal8Bit(run.readAll()); };

        std::optional<qint64> bridge, corvello;
        const bool up = QTest::qWaitFor([&] {
            // A pid once found is kept, so later polls skip that scan of /proc.
            if (!bridge)
                bridge = childNamed(run.processId(), bridgeName);
            if (!corvello)
                corvello = childNamed(run.processId(), QStringLiteral("corvello"));
            // The script ending also stops the wait, so a failed start does not use up the 30
            // seconds. The D-Bus queries, which can block, come after both pids are known.
            return run.state() != QProcess::Running || (bridge && corvello && ownState() == 2 && onBus(*corvello));
        }, TestTime::bound(30000));
        // The wait also succeeds when the script has ended, so its state is checked again here.
        QVERIFY2(up && run.state() == QProcess::Running, qPrintable(output()));

        QTest::qWait(500);
        QVERIFY2(alive(*corvello) && ownState() == 2, qPrintable(output()));

        // Only Corvello gets the signal; the script has to notice that end and bring down the
        // bridge by itself.
        QVERIFY(::kill(pid_t(*corvello), SIGTERM) == 0);
        QVERIFY2(run.waitForFinished(TestTime::bound(10000)), qPrintable(output()));
        // This is checked right after the script ends, without polling, so the script must not
        // exit before its bridge is gone.
        QVERIFY(!alive(*bridge));
        QVERIFY(StandinProcess::waitForService(false));
        endProcess(run);
    }

    // A bridge that cannot start ends the script with its exit code and a line saying so;
    // Corvello is never started.
    void bridgeThatEndsEndsTheScript_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("bridgeName");
        QTest::addColumn<QStringList>("args");
        const QString wrong = QStringLiteral("--no-such-option");
        QTest::newRow("run-xmpp.sh") << QStringLiteral(CORVELLO_RUN_XMPP) << QStringLiteral("corvello-xmpp")
                                     << QStringList{QStringLiteral("--jid"), m_server.jid(me), wrong};
        QTest::newRow("run-purple.sh") << QStringLiteral(CORVELLO_RUN_PURPLE) << QStringLiteral("corvello-purple")
                                       << QStringList{wrong};
    }

    void bridgeThatEndsEndsTheScript()
    {
        QFETCH(QString, script);
        QFETCH(QString, bridgeName);
        QFETCH(QStringList, args);
        QProcess run;
        QVERIFY(startScript(run, script, args));
        std::optional<qint64> corvello;
        QVERIFY(QTest::qWaitFor([&] {
            // A sighting is kept even if that process ends again, so a Corvello seen briefly still
            // fails the last check.
            if (!corvello)
                corvello = childNamed(run.processId(), QStringLiteral("corvello"));
            return run.state() != QProcess::Running;
        }, TestTime::bound(15000)));
        // Read after the script has ended, so the closing line searched for below, such as
        // "corvello-xmpp ended (exit code 2)", is included.
        const QString out = QString::fromLocal8Bit(run.readAll());
        QVERIFY2(run.exitCode() == 2, qPrintable(out)); // the bridge's own: bad arguments
        QVERIFY2(out.contains(bridgeName + QStringLiteral(" ended (exit code 2)")), qPrintable(out));
        QVERIFY(!corvello);
    }
};

QTEST_GUILESS_MAIN(TestRunScripts)
#include "tst_runscripts.moc"
