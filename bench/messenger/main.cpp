// The messenger link against the real stand-in on a private bus:
//  (a) how many OnUserStateChanged events a second a MessengerLink handles, next to a bare QtDBus
//      receiver of the same signal in the same run. The ratio that counts is the one of the
//      queued burst, drained by the receiver alone: end to end, the stand-in's sending bounds
//      both receivers alike, so that ratio says nothing about the link;
//  (b) how long a 10,000-entry contact list takes to walk as the windows walk it (the list asked
//      again for every index), next to one bare bus round trip.
//
//   bench_messenger [EVENTS] [CONTACTS]   (defaults 100000 and 10000; run under dbus-run-session)

#include "BenchProfile.h"
#include "Burst.h"
#include "Figures.h"
#include "MessengerLink.h"
#include "MessengerUserData.h"
#include "StandinProcess.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

const QString flooder = QStringLiteral("flood@example.com");

// Raises the burst and runs the event loop until `received` reaches `events`; ms or -1.
// End to end, the stand-in's sending bounds both receivers alike; with `queued`, the burst is
// sent in full before this process handles any event, so the time is the receiver's own work.
qint64 flood(int events, const int& received, bool queued = false)
{
    if (!queued) {
        const qint64 ms = Burst::run(flooder, events, [&] { return received >= events; });
        if (ms < 0)
            std::fprintf(stderr, "bench_messenger: %d of %d events arrived\n", received, events);
        return ms;
    }
    const QDBusMessage reply = QDBusConnection::sessionBus().call(Burst::call(flooder, events), QDBus::Block,
                                                                  Burst::waitLimitMs);
    if (reply.type() != QDBusMessage::ReplyMessage)
        return -1;
    QElapsedTimer clock;
    clock.start();
    while (received < events && clock.elapsed() < Burst::waitLimitMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    return received >= events ? clock.elapsed() : -1;
}

class BareReceiver : public QObject {
    Q_OBJECT
public:
    int received = 0;
    int lastState = 0;
public slots:
    void onSignal(const QDBusMessage&) { ++received; }
    // What any receiver that uses the event must do: take the user out of the message.
    void onSignalRead(const QDBusMessage& message)
    {
        MessengerUserData user;
        message.arguments().at(0).value<QDBusArgument>() >> user;
        lastState = user.state + message.arguments().at(1).toInt();
        ++received;
    }
};

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const int events = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 100000;
    const int contacts = argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() : 10000;
    if (events <= 0 || contacts <= 0) {
        std::fprintf(stderr, "usage: bench_messenger [EVENTS] [CONTACTS]\n");
        return 2;
    }
    if (QDBusConnection::sessionBus().interface()->isServiceRegistered(QString::fromLatin1(MessengerBus::service))) {
        std::fprintf(stderr, "bench_messenger: a messenger already runs on this bus; run me under dbus-run-session\n");
        return 2;
    }
    registerMessengerBusTypes();
    StandinProcess standin;
    if (!standin.start(BenchProfile::make(contacts, flooder))) {
        std::fprintf(stderr, "bench_messenger: %s\n", qPrintable(standin.lastError()));
        return 1;
    }

    // (b) Walks.
    MessengerLink link(MessengerLink::Events::Off);
    std::vector<double> roundTrips;
    for (int i = 0; i < 200; ++i) {
        QElapsedTimer t;
        t.start();
        QDBusMessage reply = QDBusConnection::sessionBus().call(MessengerBus::call(MessengerBus::interface, QStringLiteral("LocalState")));
        roundTrips.push_back(double(t.nsecsElapsed()) / 1000.0);
        if (reply.type() != QDBusMessage::ReplyMessage)
            return 1;
    }
    auto walk = [&] {
        QElapsedTimer t;
        t.start();
        qsizetype chars = 0;
        // As the windows walk: the count read once for the loop, the list asked again per index.
        const int count = link.UserList(0).Count();
        for (int k = 0; k < count; ++k)
            chars += link.UserList(0).Item(k).EmailAddress().size();
        if (chars == 0)
            std::fprintf(stderr, "bench_messenger: the walk read nothing\n");
        return double(t.nsecsElapsed()) / 1e6;
    };
    const double first = walk();
    std::vector<double> again;
    for (int i = 0; i < 20; ++i)
        again.push_back(walk());
    // After a change the walk must fetch the list anew.
    std::vector<double> changed;
    for (int i = 0; i < 10; ++i) {
        standin.control({QStringLiteral("state"), flooder, i % 2 ? QStringLiteral("2") : QStringLiteral("34")});
        changed.push_back(walk());
    }
    std::printf("(b) walk of a %d-entry contact list (UserList(0) asked for every index)\n", contacts);
    std::printf("    one bare round trip  : %9.1f us (median of 200)\n", Figures::median(roundTrips));
    std::printf("    first walk           : %9.2f ms (goal < 50 ms)\n", first);
    std::printf("    walk, list unchanged : %9.2f ms (median of 20)\n", Figures::median(again));
    std::printf("    walk, list changed   : %9.2f ms (median of 10)\n", Figures::median(changed));
    // (a) Events: alternate the receivers, best of three each, so none gets a warmer bus.
    qint64 bareBest = -1;
    qint64 linkBest = -1;
    qint64 bareQueued = -1;
    qint64 linkQueued = -1;
    qint64 readQueued = -1;
    auto keepBest = [](qint64& best, qint64 ms) { best = best < 0 ? ms : std::min(best, ms); };
    constexpr int tries = 3;
    for (int round = 0; round < 2 * tries; ++round) {
        const bool queued = round >= tries;
        {
            BareReceiver bare;
            QDBusConnection::sessionBus().connect(QString::fromLatin1(MessengerBus::service),
                                                  QString::fromLatin1(MessengerBus::path),
                                                  QString::fromLatin1(MessengerBus::interface),
                                                  QStringLiteral("OnUserStateChanged"), &bare,
                                                  SLOT(onSignal(QDBusMessage)));
            const qint64 ms = flood(events, bare.received, queued);
            if (ms < 0)
                return 1;
            keepBest(queued ? bareQueued : bareBest, ms);
        }
        if (queued) {
            BareReceiver reader;
            QDBusConnection::sessionBus().connect(QString::fromLatin1(MessengerBus::service),
                                                  QString::fromLatin1(MessengerBus::path),
                                                  QString::fromLatin1(MessengerBus::interface),
                                                  QStringLiteral("OnUserStateChanged"), &reader,
                                                  SLOT(onSignalRead(QDBusMessage)));
            const qint64 ms = flood(events, reader.received, queued);
            if (ms < 0)
                return 1;
            keepBest(readQueued, ms);
        }
        {
            MessengerLink link;
            int received = 0;
            int lastState = 0;
            QObject::connect(&link, &MessengerLink::OnUserStateChanged, &link,
                             [&](const MessengerUser& user, int, bool) {
                                 lastState = user.State();
                                 ++received;
                             });
            const qint64 ms = flood(events, received, queued);
            if (ms < 0)
                return 1;
            keepBest(queued ? linkQueued : linkBest, ms);
        }
    }
    const double bareRate = Figures::perSecond(events, bareBest);
    const double linkRate = Figures::perSecond(events, linkBest);
    const double bareDrain = Figures::perSecond(events, bareQueued);
    const double linkDrain = Figures::perSecond(events, linkQueued);
    std::printf("(a) %d OnUserStateChanged events, queued, then drained by the receiver (best of %d)\n", events, tries);
    std::printf("    bare QtDBus receiver   : %9.0f events/s\n", bareDrain);
    std::printf("    bare, reading the user : %9.0f events/s\n", Figures::perSecond(events, readQueued));
    std::printf("    MessengerLink          : %9.0f events/s\n", linkDrain);
    std::printf("    link / bare            : %9.0f%%  (goal >= 50%%)\n", bareDrain > 0 ? 100.0 * linkDrain / bareDrain : 0.0);
    std::printf("    end to end, bounded by the stand-in's sending: bare %.0f, link %.0f events/s\n", bareRate, linkRate);

    return 0;
}

#include "main.moc"
