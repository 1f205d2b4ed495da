// SPDX-License-Identifier: GPL-3.0-or-later
// The Pidgin bridge against finch signed in to a local prosody with a buddy list of thousands,
// each figure paired with a bare client measured in the same run:
//
// (a) from starting corvello-purple to its contact list readable with every buddy, beside a bare
//     client process that fetches the same buddies' names, presence and status from libpurple's
//     bus service, four pipelined calls a buddy; the two take turns.
// (b) presence changes a second from the server through finch and the bridge to rows of
//     Corvello's event log, beside a bare counter of libpurple's own BuddyStatusChanged signals
//     in a process of its own, in the same runs; and how many events the changes gave.
//
//   bench_purple [BUDDIES] [CHANGES] [RUNS]    (default 2000, 5000 and 5; under dbus-run-session)
//   bench_purple fetch | count N               (the bare clients, started by the benchmark)

#include "EventLogHandlers.h"
#include "EventLogView.h"
#include "Figures.h"
#include "FinchProcess.h"
#include "Load.h"
#include "MessengerLink.h"
#include "MessengerUserData.h"
#include "ProsodyServer.h"
#include "PurpleBus.h"
#include "XmppPeer.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTest>

#include <cstdio>
#include <functional>
#include <vector>

namespace {

// Brings up a chain of processes in a fixed order: the XMPP server with its rosters, finch signed
// in to it, the bridge, and last an event log inside this process. The first part starts a fresh
// bridge for each run and times it until the list is complete. The second keeps one bridge, floods
// presence from another account and counts log rows and raw signals side by side. Both counts
// advance only while this thread's event loop runs, so the waits poll with qWait instead of
// sleeping. Bad arguments or a shared bus end with 2, a failed step with 1.
const QString password = QStringLiteral("bench");

// Milliseconds on the machine's monotonic clock, the same in every process.
qint64 now()
{
    QElapsedTimer t;
    t.start();
    return t.msecsSinceReference();
}

QDBusMessage purpleCall(const QString& method, const QVariantList& args)
{
    return PurpleBus::call(PurpleBus::serviceName(), method, args);
}

// ---- the bare clients ----

// Every buddy of the first signed-in account: name, alias and presence sent for all at once,
// then each presence's active status. Prints the count of buddies read; exit code 0 when all were.
int bareFetch()
{
    auto bus = QDBusConnection::sessionBus();
    const std::optional<QList<int>> active =
        PurpleBus::idsOf(bus.call(purpleCall(QStringLiteral("PurpleAccountsGetAllActive"), {}), QDBus::Block, 10000));
    if (!active || active->isEmpty())
        return 1;
    const int account = active->first();
    const std::optional<QList<int>> buddies = PurpleBus::idsOf(
        bus.call(purpleCall(QStringLiteral("PurpleFindBuddies"), {account, QString()}), QDBus::Block, 10000));
    if (!buddies)
        return 1;
    // Each buddy's fourth call is counted once it is sent: a failed presence sends none.
    int left = int(buddies->size()) * 3;
    int read = 0;
    int failed = 0;
    QEventLoop loop;
    const auto answered = [&](QDBusPendingCallWatcher* w, const std::function<void(const QDBusMessage&)>& then) {
        QObject::connect(w, &QDBusPendingCallWatcher::finished, &loop, [&, w, then] {
            w->deleteLater();
            const QDBusMessage reply = w->reply();
            if (reply.type() != QDBusMessage::ReplyMessage)
                ++failed;
            else if (then)
                then(reply);
            if (--left == 0)
                loop.quit();
        });
    };
    for (const int b : *buddies) {
        for (const char* method : {"PurpleBuddyGetName", "PurpleBuddyGetContactAlias"})
            answered(new QDBusPendingCallWatcher(bus.asyncCall(purpleCall(QString::fromLatin1(method), {b}), 10000)), {});
        answered(new QDBusPendingCallWatcher(bus.asyncCall(purpleCall(QStringLiteral("PurpleBuddyGetPresence"), {b}), 10000)),
                 [&](const QDBusMessage& r) {
                     const int presence = PurpleBus::intOf(r).value_or(0);
                     ++left;
                     answered(new QDBusPendingCallWatcher(
                                  bus.asyncCall(purpleCall(QStringLiteral("PurplePresenceGetActiveStatus"), {presence}), 10000)),
                              [&](const QDBusMessage&) { ++read; });
                 });
    }
    if (left > 0)
        loop.exec();
    std::printf("%d\n", read);
    return failed == 0 && read == buddies->size() ? 0 : 1;
}

// Counts libpurple's BuddyStatusChanged; says "ready" once it listens, and prints the clock at
// the N-th signal.
struct Counter : QObject {
    Q_OBJECT
public:
    int goal = 0;
    int count = 0;
public slots:
    void onSignal(const QDBusMessage&)
    {
        if (++count == goal) {
            std::printf("%lld\n", now());
            std::fflush(stdout);
            QCoreApplication::quit();
        }
    }
};

int bareCount(int goal)
{
    Counter counter;
    counter.goal = goal;
    auto bus = QDBusConnection::sessionBus();
    if (!bus.connect(PurpleBus::serviceName(), QString::fromLatin1(PurpleBus::path), QString::fromLatin1(PurpleBus::interface),
                     QStringLiteral("BuddyStatusChanged"), &counter, SLOT(onSignal(QDBusMessage))))
        return 1;
    // The match rule is in place once the bus daemon has answered a call after it.
    bus.call(QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetId")));
    std::printf("ready\n");
    std::fflush(stdout);
    return QCoreApplication::exec();
}

// ---- the benchmark ----

// Tells when the messenger says it is signed in.
struct SignedIn : QObject {
    Q_OBJECT
public:
    qint64 at = -1;
    SignedIn()
    {
        QDBusConnection::sessionBus().connect(MessengerBus::serviceName(), QString::fromLatin1(MessengerBus::path),
                                              QString::fromLatin1(MessengerBus::interface),
                                              QStringLiteral("OnLocalStateChangeResult"), this, SLOT(onSignal(QDBusMessage)));
    }
public slots:
    void onSignal(const QDBusMessage& m)
    {
        if (at < 0 && m.arguments().size() == 3 && m.arguments().at(1).toInt() != 1)
            at = now();
    }
};

int listCount()
{
    const QDBusMessage reply = QDBusConnection::sessionBus().call(
        MessengerBus::call(MessengerBus::interface, QStringLiteral("GetList"), {0}), QDBus::Block, 10000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 2)
        return -1;
    MessengerUserDataList users;
    reply.arguments().at(1).value<QDBusArgument>() >> users;
    return int(users.size());
}

// Milliseconds from starting the bridge to its list readable with every member; -1 on failure.
qint64 bridgeStart(int members)
{
    SignedIn signedIn;
    PurpleBridgeProcess bridge;
    const qint64 start = now();
    bridge.launch();
    while (signedIn.at < 0 && now() - start < 120000)
        QTest::qWait(1);
    const qint64 ms = signedIn.at - start;
    const bool whole = signedIn.at >= 0 && listCount() == members;
    bridge.stop();
    return whole ? ms : -1;
}

qint64 bareStart(const QString& self, int members)
{
    QProcess fetch;
    const qint64 start = now();
    fetch.start(self, {QStringLiteral("fetch")});
    if (!fetch.waitForFinished(120000) || fetch.exitCode() != 0)
        return -1;
    const qint64 ms = now() - start;
    return fetch.readAll().trimmed().toInt() == members ? ms : -1;
}

struct Log {
    QWidget window;
    // Owned by window as its child widget, so it is not deleted here.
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

int fail(const QString& why)
{
    std::fprintf(stderr, "bench_purple: %s\n", qPrintable(why));
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && (qstrcmp(argv[1], "fetch") == 0 || qstrcmp(argv[1], "count") == 0)) {
        QCoreApplication app(argc, argv);
        return qstrcmp(argv[1], "fetch") == 0 ? bareFetch() : bareCount(argc > 2 ? QByteArray(argv[2]).toInt() : 1);
    }
    QApplication app(argc, argv);
    const int buddies = argc > 1 ? QByteArray(argv[1]).toInt() : 2000;
    const int changes = argc > 2 ? QByteArray(argv[2]).toInt() : 5000;
    const int runs = argc > 3 ? QByteArray(argv[3]).toInt() : 5;
    if (buddies <= 1 || changes <= 0 || runs <= 0) {
        std::fprintf(stderr, "usage: bench_purple [BUDDIES] [CHANGES] [RUNS]\n");
        return 2;
    }
    auto* busIface = QDBusConnection::sessionBus().interface();
    if (!busIface || busIface->isServiceRegistered(QString::fromLatin1(MessengerBus::service)).value()
        || busIface->isServiceRegistered(PurpleBus::serviceName()).value()) {
        std::fprintf(stderr, "bench_purple: needs a private session bus of its own; run it under dbus-run-session\n");
        return 2;
    }
    registerMessengerBusTypes();
    const QString self = QCoreApplication::applicationFilePath();
    const QByteArray loadBefore = Load::averages();

    ProsodyServer server;
    if (!server.prepare())
        return fail(server.lastError());
    QList<ProsodyServer::RosterItem> roster;
    roster.reserve(buddies);
    roster.append({QStringLiteral("flood"), QStringLiteral("both"), QStringLiteral("Flood")});
    for (int i = 1; i < buddies; ++i)
        roster.append({QStringLiteral("c%1").arg(i, 5, 10, QLatin1Char('0')), QStringLiteral("both"), {}});
    server.addAccount(QStringLiteral("me"), password);
    server.addAccount(QStringLiteral("flood"), password);
    server.setRoster(QStringLiteral("me"), roster);
    server.setRoster(QStringLiteral("flood"), {{QStringLiteral("me"), QStringLiteral("both"), {}}});
    if (!server.start())
        return fail(server.lastError());

    FinchProcess finch;
    finch.setAccount(server, QStringLiteral("me"), password);
    if (!finch.start(true, 120000))
        return fail(finch.lastError());
    // finch has read the whole roster once every buddy is on its list.
    QElapsedTimer wait;
    wait.start();
    while (FinchProcess::callIds(QStringLiteral("PurpleFindBuddies"), {finch.account(), QString()}).size() < buddies
           && wait.elapsed() < 120000)
        QTest::qWait(100);
    // As a Pidgin the bridge starts beside has usually run a while: the sign-in's presences
    // are long past.
    QTest::qWait(11000);

    // (a) turns of the bridge and the bare fetch, which goes first alternating
    std::vector<double> bridgeMs, bareMs;
    for (int r = 0; r < runs; ++r) {
        qint64 b = -1, f = -1;
        if (r % 2 == 0) {
            b = bridgeStart(buddies);
            f = bareStart(self, buddies);
        } else {
            f = bareStart(self, buddies);
            b = bridgeStart(buddies);
        }
        if (b < 0)
            return fail(QStringLiteral("the bridge's contact list never held every buddy"));
        if (f < 0)
            return fail(QStringLiteral("the bare fetch did not read every buddy"));
        bridgeMs.push_back(double(b));
        bareMs.push_back(double(f));
    }
    const std::vector<double> startRatio = Figures::ratios(bridgeMs, bareMs);

    // (b) presence changes into Corvello's log, beside libpurple's own signals counted apart
    PurpleBridgeProcess bridge;
    bridge.launch();
    if (!bridge.waitSignedIn(120000) || listCount() != buddies)
        return fail(bridge.lastError());
    XmppPeer flood(server.settings(QStringLiteral("flood")), password);
    if (!flood.signIn())
        return fail(QStringLiteral("the flooding peer could not sign in"));
    std::vector<double> logRates, bareRates;
    qint64 events = 0;
    {
        Log log;
        MessengerLink link;
        EventLogHandlers handlers(&link, log.view, nullptr);
        flood.presence();
        while (log.view->rowCount() < 1 && wait.elapsed() < 240000)
            QTest::qWait(5);
        QTest::qWait(500);
        for (int r = 0; r < runs; ++r) {
            QProcess counter;
            counter.start(self, {QStringLiteral("count"), QString::number(changes)});
            if (!counter.waitForReadyRead(10000) || counter.readLine().trimmed() != "ready")
                return fail(QStringLiteral("the bare counter did not start"));
            const int base = log.view->rowCount();
            const qint64 start = now();
            for (int i = 0; i < changes; ++i) {
                flood.presence(i % 2 == 0 ? QStringLiteral("away") : QString());
                if (i % 64 == 0)
                    QCoreApplication::processEvents();
            }
            qint64 logAt = -1;
            while (now() - start < 600000 && (logAt < 0 || counter.state() == QProcess::Running)) {
                if (logAt < 0 && log.view->rowCount() - base >= changes)
                    logAt = now();
                QTest::qWait(1);
            }
            const qint64 bareAt = counter.readAll().trimmed().toLongLong();
            if (logAt < 0 || bareAt <= 0)
                return fail(QStringLiteral("run %1: %2 rows of %3 changes, the counter %4")
                                .arg(r)
                                .arg(log.view->rowCount() - base)
                                .arg(changes)
                                .arg(bareAt > 0 ? QStringLiteral("done") : QStringLiteral("short")));
            QTest::qWait(1000); // any event more than the changes comes by now
            events += log.view->rowCount() - base;
            logRates.push_back(Figures::perSecond(changes, logAt - start));
            bareRates.push_back(Figures::perSecond(changes, bareAt - start));
            // An even count leaves the peer as it began: available.
            if (changes % 2 != 0)
                flood.presence();
            QTest::qWait(200);
        }
    }
    bridge.stop();
    finch.stop();
    server.stop();
    const std::vector<double> rateRatio = Figures::ratios(logRates, bareRates);

    std::printf("buddy list                  %d buddies in finch; load %s before, %s after\n", buddies, loadBefore.constData(),
                Load::averages().constData());
    std::printf("start to list readable      min %.0f ms, median %.0f ms (%d runs; corvello-purple started to signed in "
                "with every buddy)\n",
                Figures::minimum(bridgeMs), Figures::median(bridgeMs), runs);
    std::printf("bare fetch, same buddies    min %.0f ms, median %.0f ms (a client process: name, alias, presence and "
                "status, pipelined)\n",
                Figures::minimum(bareMs), Figures::median(bareMs));
    std::printf("  bridge / bare, paired     min %.2f, median %.2f\n", Figures::minimum(startRatio), Figures::median(startRatio));
    std::printf("presence into the log       min %.0f, median %.0f changes/s (%d changes a run, server to rows of "
                "Corvello's log)\n",
                Figures::minimum(logRates), Figures::median(logRates), changes);
    std::printf("BuddyStatusChanged, bare    min %.0f, median %.0f changes/s (counted in a process of its own)\n",
                Figures::minimum(bareRates), Figures::median(bareRates));
    std::printf("  log / bare, paired        min %.3f, median %.3f\n", Figures::minimum(rateRatio), Figures::median(rateRatio));
    std::printf("events for the changes      %lld for %lld\n", events, qint64(changes) * runs);
    return 0;
}

#include "main.moc"
