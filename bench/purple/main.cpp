// SPDX-License-Identifier: GPL-3.0-or-later
// The Pidgin bridge against finch signed in to a local prosody with a buddy list of thousands:
// how long from the bridge's start to the contact list readable on the bus, and how many
// presence changes a second reach rows of Corvello's event log, beside a bare bus client that
// only counts libpurple's own BuddyStatusChanged signals in the same run.
//
//   bench_purple [BUDDIES] [CHANGES] [RUNS]    (default 2000, 5000 and 3; under dbus-run-session)

#include "EventLogHandlers.h"
#include "EventLogView.h"
#include "Figures.h"
#include "FinchProcess.h"
#include "MessengerLink.h"
#include "MessengerUserData.h"
#include "ProsodyServer.h"
#include "PurpleBus.h"
#include "XmppPeer.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QTest>

#include <cstdio>
#include <vector>

namespace {

// Brings up a chain of processes in a fixed order: the XMPP server with its rosters, finch signed
// in to it, the bridge, and last an event log inside this process. The first part starts a fresh
// bridge for each run and times it until the list is complete. The second keeps one bridge, floods
// presence from another account and counts log rows and raw signals side by side. Both counts
// advance only while this thread's event loop runs, so the waits poll with qWait instead of
// sleeping. Bad arguments or a shared bus end with 2, a failed step with 1.
const QString password = QStringLiteral("bench");

// Milliseconds until the contact list answers with every member, -1 on a timeout.
qint64 untilListReadable(const QElapsedTimer& clock, int members)
{
    auto bus = QDBusConnection::sessionBus();
    // The limit runs from the moment the caller started the clock, so time already spent signing
    // in comes out of the 120 s.
    while (clock.elapsed() < 120000) {
        const QDBusMessage reply =
            bus.call(MessengerBus::call(MessengerBus::interface, QStringLiteral("GetList"), {0}), QDBus::Block, 5000);
        // An error reply, such as one from a service not yet on the bus, counts as not ready and
        // is tried again. The list is the second of the two arguments.
        if (reply.type() == QDBusMessage::ReplyMessage && reply.arguments().size() == 2) {
            MessengerUserDataList users;
            reply.arguments().at(1).value<QDBusArgument>() >> users;
            // Equality keeps a list that is still filling from ending the measurement early.
            if (users.size() == members)
                return clock.elapsed();
        }
        QTest::qWait(5);
    }
    return -1;
}

// The bare client: it only counts libpurple's signal, reading nothing.
struct SignalCounter : QObject {
    Q_OBJECT
public:
    int count = 0;
    qint64 lastMs = -1;
    // Borrowed, not owned. While it is null, signals are counted but lastMs stays -1.
    const QElapsedTimer* clock = nullptr;
    SignalCounter()
    {
        // Taking the raw QDBusMessage lets the slot accept the signal without unpacking its
        // arguments. The string-based SLOT needs the moc output included at the end.
        QDBusConnection::sessionBus().connect(PurpleBus::serviceName(), QString::fromLatin1(PurpleBus::path),
                                              QString::fromLatin1(PurpleBus::interface), QStringLiteral("BuddyStatusChanged"),
                                              this, SLOT(onSignal(QDBusMessage)));
    }
public slots:
    void onSignal(const QDBusMessage&)
    {
        ++count;
        // Overwritten by each signal, so it ends as the arrival time of the latest one.
        if (clock)
            lastMs = clock->elapsed();
    }
};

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
    QApplication app(argc, argv);
    const int buddies = argc > 1 ? QByteArray(argv[1]).toInt() : 2000;
    const int changes = argc > 2 ? QByteArray(argv[2]).toInt() : 5000;
    const int runs = argc > 3 ? QByteArray(argv[3]).toInt() : 3;
    // toInt() yields 0 for text that is not a number, so such arguments are rejected here too.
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

    ProsodyServer server;
    if (!server.prepare())
        return fail(server.lastError());
    QList<ProsodyServer::RosterItem> roster;
    roster.reserve(buddies);
    // The flooding peer takes one of the places, so the loop starts at 1: 2000 buddies are flood
    // plus c00001 to c01999.
    roster.append({QStringLiteral("flood"), QStringLiteral("both"), QStringLiteral("Flood")});
    for (int i = 1; i < buddies; ++i)
        roster.append({QStringLiteral("c%1").arg(i, 5, 10, QLatin1Char('0')), QStringLiteral("both"), {}});
    server.addAccount(QStringLiteral("me"), password);
    // Only these two get accounts. The other buddies exist as roster entries that lengthen the
    // list.
    server.addAccount(QStringLiteral("flood"), password);
    server.setRoster(QStringLiteral("me"), roster);
    // The subscription has to stand on both rosters for flood's presence to be passed on to me.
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

    // (a) the bridge's start to a readable contact list, run after run
    std::vector<double> startMs;
    for (int r = 0; r < runs; ++r) {
        PurpleBridgeProcess bridge;
        QElapsedTimer clock;
        // Started before the launch, so process start and sign-in are part of the figure: 900 ms
        // to sign in and 300 ms more for the list give 1200.
        clock.start();
        bridge.launch();
        if (!bridge.waitSignedIn(120000))
            return fail(bridge.lastError());
        const qint64 ms = untilListReadable(clock, buddies);
        if (ms < 0)
            return fail(QStringLiteral("the contact list never held every buddy"));
        startMs.push_back(double(ms));
        bridge.stop();
    }

    // (b) presence changes into Corvello's log, beside libpurple's own signals counted bare
    PurpleBridgeProcess bridge;
    bridge.launch();
    QElapsedTimer ready;
    ready.start();
    if (!bridge.waitSignedIn(120000) || untilListReadable(ready, buddies) < 0)
        return fail(bridge.lastError());
    // Signs in only after the list is readable, so its traffic does not disturb the start-up
    // figures.
    XmppPeer flood(server.settings(QStringLiteral("flood")), password);
    if (!flood.signIn())
        return fail(QStringLiteral("the flooding peer could not sign in"));
    std::vector<double> logRates;
    std::vector<double> bareRates;
    {
        // This scope destroys the handlers, then the link, then the log, before the processes
        // behind them are stopped.
        Log log;
        MessengerLink link;
        EventLogHandlers handlers(&link, log.view, nullptr);
        // The first presence makes flood available. Waiting for its row keeps it out of the first
        // run's count.
        flood.presence();
        while (log.view->rowCount() < 1 && wait.elapsed() < 240000)
            QTest::qWait(5);
        for (int r = 0; r < runs; ++r) {
            SignalCounter bare;
            // Rows pile up across runs, so each run counts from here: with a base of 1 and 5000
            // changes it is done at 5001 rows.
            const int base = log.view->rowCount();
            QElapsedTimer run;
            run.start();
            bare.clock = &run;
            for (int i = 0; i < changes; ++i) {
                // Alternating away and available makes each presence differ from the one before
                // it.
                flood.presence(i % 2 == 0 ? QStringLiteral("away") : QString());
                // Lets pending socket and bus events through at i = 0, 64, 128 and so on, so they
                // do not all wait for the end of the sending loop.
                if (i % 64 == 0)
                    QCoreApplication::processEvents();
            }
            qint64 logMs = -1;
            while (run.elapsed() < 600000) {
                // Taken once, at the first poll that sees enough rows. The loop goes on until the
                // bare count is complete too, whichever comes last.
                if (logMs < 0 && log.view->rowCount() - base >= changes)
                    logMs = run.elapsed();
                if (logMs >= 0 && bare.count >= changes)
                    break;
                QTest::qWait(1);
            }
            if (logMs < 0 || bare.count < changes)
                return fail(QStringLiteral("run %1: %2 rows and %3 signals of %4 changes")
                                .arg(r)
                                .arg(log.view->rowCount() - base)
                                .arg(bare.count)
                                .arg(changes));
            // Both times start before the first send, so sending is included: 5000 changes in 2500
            // ms are 2000 a second.
            logRates.push_back(Figures::perSecond(changes, logMs));
            bareRates.push_back(Figures::perSecond(changes, bare.lastMs));
            // An even count leaves the peer as it began: available.
            if (changes % 2 != 0)
                flood.presence();
            // Gives the restoring presence time to arrive before the next run reads its base.
            QTest::qWait(200);
        }
    }
    // Stopped in reverse order of starting, so each process goes before the one it depends on.
    bridge.stop();
    finch.stop();
    server.stop();

    // Dereferencing needs a non-empty vector. At least one run is required, and a run that fails
    // returns before this point.
    const auto minOf = [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); };
    const auto maxOf = [](const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); };
    std::printf("buddy list                  %d buddies in finch\n", buddies);
    std::printf("start to list readable      min %.0f ms, median %.0f ms (%d runs; corvello-purple started, signed in, "
                "GetList(0) with every member)\n",
                minOf(startMs), Figures::median(startMs), runs);
    // For rates the minimum is the slowest run, whereas for the start times above it is the
    // fastest.
    std::printf("presence into the log       min %.0f, median %.0f changes/s (%d changes a run, server to rows of "
                "Corvello's log)\n",
                minOf(logRates), Figures::median(logRates), changes);
    std::printf("libpurple's signals, bare   min %.0f, median %.0f, max %.0f changes/s (BuddyStatusChanged counted in "
                "the same runs)\n",
                minOf(bareRates), Figures::median(bareRates), maxOf(bareRates));
    return 0;
}

#include "main.moc"
