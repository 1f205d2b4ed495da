// The XMPP bridge against a local prosody: how long a roster of thousands takes from start to a
// contact list readable on the bus, and how many presence changes a second travel from the
// server to rows of Corvello's event log, beside the stand-in's rate into the same log.
//
//   bench_xmpp [CONTACTS] [CHANGES]     (default 5000 and 20000; run under dbus-run-session)

#include "Burst.h"
#include "EventLogHandlers.h"
#include "EventLogView.h"
#include "Figures.h"
#include "MessengerLink.h"
#include "MessengerUserData.h"
#include "ProsodyServer.h"
#include "StandinProcess.h"
#include "XmppPeer.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QElapsedTimer>
#include <QTest>

#include <cstdio>

namespace {

const QString password = QStringLiteral("bench");

// Milliseconds until the contact list answers with every member, -1 on a timeout.
qint64 untilListReadable(const QElapsedTimer& clock, int members)
{
    auto bus = QDBusConnection::sessionBus();
    while (clock.elapsed() < 120000) {
        const QDBusMessage reply =
            bus.call(MessengerBus::call(MessengerBus::interface, QStringLiteral("GetList"), {0}), QDBus::Block, 5000);
        if (reply.type() == QDBusMessage::ReplyMessage && reply.arguments().size() == 2) {
            MessengerUserDataList users;
            reply.arguments().at(1).value<QDBusArgument>() >> users;
            if (users.size() == members)
                return clock.elapsed();
        }
        QTest::qWait(5);
    }
    return -1;
}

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

// Runs the event loop until rows reach target; milliseconds, or -1 on a timeout.
qint64 untilRows(const QElapsedTimer& clock, EventLogView* view, int target)
{
    while (view->rowCount() < target && clock.elapsed() < 600000)
        QTest::qWait(1);
    return view->rowCount() >= target ? clock.elapsed() : -1;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const int contacts = argc > 1 ? QByteArray(argv[1]).toInt() : 5000;
    const int changes = argc > 2 ? QByteArray(argv[2]).toInt() : 20000;
    if (contacts <= 0 || changes <= 0) {
        std::fprintf(stderr, "usage: bench_xmpp [CONTACTS] [CHANGES]\n");
        return 2;
    }
    auto* bus = QDBusConnection::sessionBus().interface();
    if (!bus || bus->isServiceRegistered(QString::fromLatin1(MessengerBus::service)).value()) {
        std::fprintf(stderr, "bench_xmpp: needs a private session bus of its own; run it under dbus-run-session\n");
        return 2;
    }
    registerMessengerBusTypes();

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
    server.setRoster(QStringLiteral("me"), roster);
    server.setRoster(QStringLiteral("flood"), {{QStringLiteral("me"), QStringLiteral("both"), {}}});
    if (!server.start()) {
        std::fprintf(stderr, "bench_xmpp: %s\n", qPrintable(server.lastError()));
        return 1;
    }

    // (a) start to a readable contact list
    QElapsedTimer clock;
    clock.start();
    XmppBridgeProcess bridge;
    bridge.launch(server, QStringLiteral("me"), password);
    if (!bridge.waitSignedIn(120000)) {
        std::fprintf(stderr, "bench_xmpp: %s\n", qPrintable(bridge.lastError()));
        return 1;
    }
    const qint64 listMs = untilListReadable(clock, contacts);

    // (b) presence changes from the server into the log
    XmppPeer flood(server.settings(QStringLiteral("flood")), password);
    if (!flood.signIn()) {
        std::fprintf(stderr, "bench_xmpp: the flooding peer could not sign in\n");
        return 1;
    }
    qint64 xmppMs = -1;
    int xmppRows = 0;
    {
        Log log;
        MessengerLink link;
        EventLogHandlers handlers(&link, log.view, nullptr);
        flood.presence();
        untilRows(clock, log.view, 1);
        const int base = log.view->rowCount();
        QElapsedTimer run;
        run.start();
        for (int i = 0; i < changes; ++i) {
            flood.presence(i % 2 == 0 ? QStringLiteral("away") : QString());
            if (i % 64 == 0)
                QCoreApplication::processEvents();
        }
        xmppMs = untilRows(run, log.view, base + changes);
        xmppRows = log.view->rowCount() - base;
    }
    bridge.stop();
    server.stop();

    // (c) the stand-in's burst into the same log, in the same run
    StandinProcess standin;
    const QString contact = QStringLiteral("flood@example.com");
    if (!standin.start() || standin.control({"join", contact, "Flood", "2"}) != 0) {
        std::fprintf(stderr, "bench_xmpp: the stand-in messenger did not start: %s\n", qPrintable(standin.lastError()));
        return 1;
    }
    qint64 standinMs = -1;
    int standinRows = 0;
    {
        Log log;
        MessengerLink link;
        EventLogHandlers handlers(&link, log.view, nullptr);
        standinMs = Burst::run(contact, changes, [&] { return log.view->rowCount() >= changes; });
        standinRows = log.view->rowCount();
    }

    std::printf("roster                  %d contacts\n", contacts);
    std::printf("start to list readable  %lld ms (corvello-xmpp started, signed in, GetList(0) with every member)\n", listMs);
    std::printf("presence into the log   %d rows in %lld ms: %.0f changes/s (server to Corvello's log)\n", xmppRows,
                xmppMs, Figures::perSecond(changes, xmppMs));
    std::printf("stand-in into the log   %d rows in %lld ms: %.0f changes/s (same log, same run)\n", standinRows,
                standinMs, Figures::perSecond(changes, standinMs));
    return listMs > 0 && xmppMs > 0 && standinMs > 0 ? 0 : 1;
}
