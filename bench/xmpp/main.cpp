// SPDX-License-Identifier: GPL-3.0-or-later
// The XMPP bridge against a local prosody, each figure beside a bare libstrophe client
// (bench_xmpp_bare) doing the same thing against the same server in the same run:
//  - a roster of thousands: start to a contact list readable on the bus, on a first sign-in
//    (no cache) and on a restart with the roster cache, beside the bare client's roster fetch;
//  - a presence flood: changes per second from the server into rows of Corvello's event log,
//    beside the presences per second the bare client, signed in at the same time, receives. The
//    flood comes from a process of its own (bench_xmpp_bare flood), the bare client counts in
//    one of its own, and this process holds only the bridge's link and the log;
//  - an idle connection: what the liveness ping costs.
// Every headline is also given as the ratio of each round's pair: the bridge's figure over the
// bare client's in the same round.
//
//   bench_xmpp [CONTACTS] [CHANGES] [ROUNDS]     (default 20000, 20000, 5; under dbus-run-session)

#include "EventLogHandlers.h"
#include "EventLogView.h"
#include "Figures.h"
#include "Load.h"
#include "MessengerLink.h"
#include "MessengerUserData.h"
#include "ProcStatus.h"
#include "ProsodyServer.h"
#include "XmppPeer.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <ctime>
#include <unistd.h>

namespace {

const QString password = QStringLiteral("bench");

qint64 monotonicMs()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return qint64(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// Milliseconds until the contact list answers with every member, -1 on a timeout.
qint64 untilListReadable(const QElapsedTimer& clock, int members)
{
    while (clock.elapsed() < 120000) {
        const QDBusMessage reply = QDBusConnection::sessionBus().call(
            MessengerBus::call(MessengerBus::interface, QStringLiteral("GetList"), {0}), QDBus::Block, 5000);
        if (reply.type() == QDBusMessage::ReplyMessage && reply.arguments().size() == 2) {
            MessengerUserDataList users;
            reply.arguments().at(1).value<QDBusArgument>() >> users;
            if (users.size() == members)
                return clock.elapsed();
        }
        QTest::qWait(2);
    }
    return -1;
}

// A bare client, started; its password written. A flood keeps its input open for its orders.
struct Bare {
    QProcess proc;
    QByteArray out;
    Bare(const ProsodyServer& server, const QString& user, const QStringList& mode)
    {
        proc.start(QStringLiteral(BENCH_XMPP_BARE_EXE),
                   QStringList{mode.first(), server.jid(user), QStringLiteral("127.0.0.1"),
                               QString::number(server.port()), server.caFile()}
                       + mode.mid(1));
        proc.waitForStarted(5000);
        proc.write(password.toUtf8() + '\n');
        if (mode.first() != QLatin1String("flood"))
            proc.closeWriteChannel();
    }
    // The rest of the next line that starts with `key`, once printed, and every line before it
    // used up; empty on a timeout.
    QByteArray until(const QByteArray& key, int timeoutMs = 600000)
    {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < timeoutMs) {
            out += proc.readAllStandardOutput();
            qsizetype at = 0;
            for (qsizetype end = out.indexOf('\n'); end >= 0; end = out.indexOf('\n', at)) {
                const QByteArray line = out.mid(at, end - at);
                at = end + 1;
                if (line.startsWith(key + ' ') || line == key) {
                    out.remove(0, at);
                    return line.mid(key.size()).trimmed() + ' ';
                }
            }
            if (proc.state() == QProcess::NotRunning && !proc.bytesAvailable())
                return {};
            QTest::qWait(1);
        }
        return {};
    }
    ~Bare()
    {
        proc.kill();
        proc.waitForFinished(2000);
    }
};

struct Log {
    QWidget window;
    EventLogView* view;
    Log()
    {
        window.resize(650, 262);
        view = new EventLogView(&window);
        view->setGeometry(8, 8, 633, 246);
        view->setHeaderTexts(QStringLiteral("Email"), QStringLiteral("Nickname"), QStringLiteral("Event"));
        view->divideColumns();
        window.show();
    }
};

// CPU time (user + system) of a process so far, in milliseconds.
double cpuMs(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray stat = f.readAll();
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    return (fields.value(11).toDouble() + fields.value(12).toDouble()) * 1000.0 / double(sysconf(_SC_CLK_TCK));
}

long wakeups(qint64 pid)
{
    return procStatusKb("voluntary_ctxt_switches", QString::number(pid))
         + procStatusKb("nonvoluntary_ctxt_switches", QString::number(pid));
}

// Until the server has done what the last step left it (a sign-in's or sign-out's presence to
// every contact takes prosody seconds), so no figure carries the one before it.
void waitIdle(qint64 pid)
{
    QElapsedTimer clock;
    clock.start();
    double before = cpuMs(pid);
    int quiet = 0;
    while (clock.elapsed() < 120000 && quiet < 3) {
        QTest::qWait(300);
        const double now = cpuMs(pid);
        quiet = now - before < 15 ? quiet + 1 : 0;
        before = now;
    }
}

void line(const char* what, const std::vector<double>& samples, const char* unit, const char* note)
{
    std::printf("%-34s min %8.0f  median %8.0f %s   %s\n", what, Figures::minimum(samples), Figures::median(samples),
                unit, note);
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const int contacts = argc > 1 ? QByteArray(argv[1]).toInt() : 20000;
    const int changes = argc > 2 ? QByteArray(argv[2]).toInt() : 20000;
    const int rounds = argc > 3 ? QByteArray(argv[3]).toInt() : 5;
    if (contacts <= 0 || changes <= 0 || rounds <= 0) {
        std::fprintf(stderr, "usage: bench_xmpp [CONTACTS] [CHANGES] [ROUNDS]\n");
        return 2;
    }
    auto* bus = QDBusConnection::sessionBus().interface();
    if (!bus || bus->isServiceRegistered(QString::fromLatin1(MessengerBus::service)).value()) {
        std::fprintf(stderr, "bench_xmpp: needs a private session bus of its own; run it under dbus-run-session\n");
        return 2;
    }
    registerMessengerBusTypes();
    Load::print("at the start");

    ProsodyServer server;
    if (!server.prepare()) {
        std::fprintf(stderr, "bench_xmpp: %s\n", qPrintable(server.lastError()));
        return 1;
    }
    QList<ProsodyServer::RosterItem> roster;
    roster.reserve(contacts + 1);
    roster.append({QStringLiteral("flood"), QStringLiteral("both"), QStringLiteral("Flood")});
    for (int i = 1; i < contacts; ++i)
        roster.append({QStringLiteral("c%1").arg(i, 5, 10, QLatin1Char('0')), QStringLiteral("both"), {}});
    server.addAccount(QStringLiteral("me"), password);
    server.addAccount(QStringLiteral("flood"), password);
    // The idle connection's own account: a ping costs the same whatever the roster, and a large
    // one keeps the server busy for seconds after each sign-in (its presence probes), longer
    // than the short answer time below allows.
    server.addAccount(QStringLiteral("idle"), password);
    server.setRoster(QStringLiteral("idle"), {{QStringLiteral("flood"), QStringLiteral("both"), {}}});
    server.setRoster(QStringLiteral("me"), roster);
    server.setRoster(QStringLiteral("flood"), {{QStringLiteral("me"), QStringLiteral("both"), {}}});
    if (!server.start()) {
        std::fprintf(stderr, "bench_xmpp: %s\n", qPrintable(server.lastError()));
        return 1;
    }
    QTemporaryDir caches;
    const auto bridgeIn = [&](XmppBridgeProcess& bridge, const QString& cache, const QByteArray& timeouts = {},
                              const QString& user = QStringLiteral("me")) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CACHE_HOME"), caches.filePath(cache));
        if (!timeouts.isEmpty())
            env.insert(QStringLiteral("CORVELLO_XMPP_TEST_TIMEOUTS"), QString::fromLatin1(timeouts));
        bridge.setEnvironment(env);
        bridge.launch(server, user, password);
    };

    // (a) the roster: the bare fetch, a first sign-in, a restart with the cache, in every round
    std::vector<double> bareMs, firstMs, cachedMs;
    for (int round = 0; round < rounds; ++round) {
        {
            waitIdle(server.pid());
            QElapsedTimer clock;
            clock.start();
            Bare bare(server, QStringLiteral("me"), {QStringLiteral("roster")});
            if (bare.until("items").toInt() != contacts) {
                std::fprintf(stderr, "bench_xmpp: the bare client did not get the roster\n");
                return 1;
            }
            bareMs.push_back(double(clock.elapsed()));
        }
        const QString cache = QStringLiteral("round-%1").arg(round);
        for (std::vector<double>* samples : {&firstMs, &cachedMs}) {
            waitIdle(server.pid());
            QElapsedTimer clock;
            clock.start();
            XmppBridgeProcess bridge;
            bridgeIn(bridge, cache);
            const qint64 ms = untilListReadable(clock, contacts);
            if (ms < 0) {
                std::fprintf(stderr, "bench_xmpp: the list never became readable: %s\n", qPrintable(bridge.output()));
                return 1;
            }
            samples->push_back(double(ms));
            bridge.stop();
        }
    }

    // (b) one presence flood, the bridge and the bare client signed in side by side
    XmppBridgeProcess bridge;
    bridgeIn(bridge, QStringLiteral("round-0"));
    QElapsedTimer signIn;
    signIn.start();
    if (untilListReadable(signIn, contacts) < 0) {
        std::fprintf(stderr, "bench_xmpp: %s\n", qPrintable(bridge.output()));
        return 1;
    }
    // The flood from a process of its own, signed in once for every round.
    Bare flood(server, QStringLiteral("flood"), {QStringLiteral("flood")});
    if (flood.until("ready").isEmpty()) {
        std::fprintf(stderr, "bench_xmpp: the flooding peer could not sign in\n");
        return 1;
    }
    std::vector<double> bridgeRates, bareRates;
    for (int round = 0; round < rounds; ++round) {
        Log log;
        MessengerLink link;
        EventLogHandlers handlers(&link, log.view, nullptr);
        Bare bare(server, QStringLiteral("me"),
                  {QStringLiteral("presence"), server.jid(QStringLiteral("flood")), QString::number(changes)});
        if (bare.until("ready").isEmpty()) {
            std::fprintf(stderr, "bench_xmpp: the bare client did not sign in\n");
            return 1;
        }
        waitIdle(server.pid());
        const int base = log.view->rowCount();
        // The moment the last row is in, taken as it comes.
        qint64 lastRow = -1;
        QObject::connect(log.view->model(), &QAbstractItemModel::rowsInserted, log.view, [&] {
            if (lastRow < 0 && log.view->rowCount() >= base + changes)
                lastRow = monotonicMs();
        });
        flood.proc.write("go " + QByteArray::number(changes) + '\n');
        const qint64 start = flood.until("start").toLongLong();
        if (start <= 0) {
            std::fprintf(stderr, "bench_xmpp: the flood did not start\n");
            return 1;
        }
        while (lastRow < 0 && monotonicMs() - start < 600000)
            QTest::qWait(5);
        const qint64 bareLast = bare.until("last").toLongLong();
        flood.until("sent");
        if (lastRow < 0 || bareLast <= 0) {
            std::fprintf(stderr, "bench_xmpp: the flood did not arrive whole (%d rows)\n", log.view->rowCount() - base);
            return 1;
        }
        bridgeRates.push_back(Figures::perSecond(changes, lastRow - start));
        bareRates.push_back(Figures::perSecond(changes, bareLast - start));
    }
    bridge.stop();

    // (c) idle: the real quiet spell, then a ping every 5 s (a quiet spell of 1 s, and the
    // answer's 5 s) to price a ping
    std::vector<double> idle;
    for (const QByteArray& timeouts : {QByteArray(), QByteArray("30000,1000,5000")}) {
        XmppBridgeProcess quiet;
        bridgeIn(quiet, QStringLiteral("idle"), timeouts, QStringLiteral("idle"));
        QElapsedTimer clock;
        clock.start();
        untilListReadable(clock, 1);
        waitIdle(server.pid()); // past the sign-in's own traffic
        QTest::qWait(2000);
        const qint64 pid = quiet.pid();
        const double cpu = cpuMs(pid);
        const long woken = wakeups(pid);
        const int signIns = int(quiet.output().count(QLatin1String("signed in as")));
        QTest::qWait(30000);
        idle.push_back(cpuMs(pid) - cpu);
        idle.push_back(double(wakeups(pid) - woken));
        // A connection lost and made again would price the sign-in, not the ping.
        if (quiet.output().count(QLatin1String("signed in as")) != signIns) {
            std::fprintf(stderr, "bench_xmpp: the idle connection was lost: %s\n", qPrintable(quiet.output()));
            return 1;
        }
        quiet.stop();
    }

    std::printf("roster of %d contacts, %d rounds; presence flood of %d changes\n", contacts, rounds, changes);
    line("bare libstrophe roster fetch", bareMs, "ms", "(start to every item parsed)");
    line("bridge, first sign-in", firstMs, "ms", "(start to GetList(0) with every member, no cache)");
    line("bridge, restart with the cache", cachedMs, "ms", "(the same, the roster cache on disk)");
    line("bare libstrophe presences", bareRates, "/s", "(presences received, same flood)");
    line("bridge presence into the log", bridgeRates, "/s", "(server to rows of Corvello's log)");
    std::printf("paired with the bare client's figure of the same round:\n");
    Figures::printRatios("first sign-in / bare fetch", Figures::ratios(firstMs, bareMs), "goal: median <= 1.5");
    Figures::printRatios("restart with the cache / bare fetch", Figures::ratios(cachedMs, bareMs), "goal: under 0.5 s");
    Figures::printRatios("presence into the log / bare", Figures::ratios(bridgeRates, bareRates), "goal: median 1.0");
    std::printf("idle 30 s, real time-outs: %.0f ms CPU, %.0f wakeups; a ping every 5 s: %.0f ms CPU, %.0f wakeups\n",
                idle[0], idle[1], idle[2], idle[3]);
    Load::print("at the end");
    return 0;
}
