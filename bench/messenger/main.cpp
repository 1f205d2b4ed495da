// SPDX-License-Identifier: GPL-3.0-or-later
// The messenger link against the real stand-in on a private bus:
//  (a) how many OnUserStateChanged events a second a MessengerLink drains, next to a bare QtDBus
//      receiver that reads the same user out of every message. Each receiver drains in a fresh
//      process of its own, with nothing else listening there: each burst is queued in full
//      before the receiver handles any of it, so the time is the receiver's own work. A process
//      first drains one burst not counted; then a turn drains several (libdbus stops reading
//      once about 63 MB of messages wait unhandled, so one burst must stay below that). The two
//      take turns, the order swapped every round, after one round not counted; each round's
//      link / bare is a paired ratio;
//  (b) how long a long contact list takes to walk as the windows walk it (the count read once,
//      the list asked again for every index), the first time, unchanged, and after one change,
//      each beside its reference taken in the same round: the whole list asked for and received
//      as the link asks for it, and one bare bus round trip.
//
//   bench_messenger [EVENTS] [CONTACTS] [ROUNDS] [BURSTS]
//       (defaults: 100000 events a burst, 50000 contacts, 5 rounds, 4 bursts a turn; run under
//       dbus-run-session)
//   bench_messenger --drain bare|link EVENTS BURSTS
//       (one receiver's turn, in the process it is run in; prints its events a second)

#include "BenchProfile.h"
#include "Burst.h"
#include "Figures.h"
#include "Load.h"
#include "MessengerLink.h"
#include "MessengerUserData.h"
#include "StandinProcess.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace {

const QString flooder = QStringLiteral("flood@example.com");

// Counts what a receiver hands over and ends the wait once a burst is in.
struct Counter {
    int received = 0;
    int target = 0;
    QEventLoop* loop = nullptr;
    void operator()()
    {
        if (++received == target && loop)
            loop->quit();
    }
};

// Raises the burst and waits for its answer, so every event is queued in this process before
// any is handled; then runs the event loop until all of them are handed over. ms or -1.
double drain(int events, Counter& counter)
{
    counter.target = counter.received + events;
    const QDBusMessage reply = QDBusConnection::sessionBus().call(Burst::call(flooder, events), QDBus::Block,
                                                                  Burst::waitLimitMs);
    if (reply.type() != QDBusMessage::ReplyMessage) {
        std::fprintf(stderr, "bench_messenger: the burst failed: %s\n", qPrintable(reply.errorMessage()));
        return -1;
    }
    QElapsedTimer clock;
    clock.start();
    QEventLoop loop;
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    limit.start(Burst::waitLimitMs);
    counter.loop = &loop;
    if (counter.received < counter.target)
        loop.exec();
    counter.loop = nullptr;
    const double ms = double(clock.nsecsElapsed()) / 1e6;
    if (counter.received < counter.target) {
        std::fprintf(stderr, "bench_messenger: %d of %d events arrived\n", events - (counter.target - counter.received),
                     events);
        return -1;
    }
    return ms;
}

// What any receiver that uses the event must do at the least: take the user out of the message.
class ReadingReceiver : public QObject {
    Q_OBJECT
public:
    explicit ReadingReceiver(Counter& counter) : m_counter(counter)
    {
        QDBusConnection::sessionBus().connect(QString::fromLatin1(MessengerBus::service),
                                              QString::fromLatin1(MessengerBus::path),
                                              QString::fromLatin1(MessengerBus::interface),
                                              QStringLiteral("OnUserStateChanged"), this, SLOT(onSignal(QDBusMessage)));
    }
    int lastState = 0;
public slots:
    void onSignal(const QDBusMessage& message)
    {
        MessengerUserData user;
        message.arguments().at(0).value<QDBusArgument>() >> user;
        lastState = user.state + message.arguments().at(1).toInt();
        m_counter();
    }

private:
    Counter& m_counter;
};

// One receiver's turn in this process: a burst to warm it, not counted, then `bursts` bursts.
int drainAlone(const QString& receiver, int events, int bursts)
{
    registerMessengerBusTypes();
    Counter counter;
    std::unique_ptr<ReadingReceiver> bare;
    std::unique_ptr<MessengerLink> link;
    int lastState = 0;
    if (receiver == QLatin1String("bare")) {
        bare = std::make_unique<ReadingReceiver>(counter);
    } else if (receiver == QLatin1String("link")) {
        link = std::make_unique<MessengerLink>();
        QObject::connect(link.get(), &MessengerLink::OnUserStateChanged, link.get(),
                         [&](const MessengerUser& user, int, bool) {
                             lastState = user.State();
                             counter();
                         });
    } else {
        std::fprintf(stderr, "usage: bench_messenger --drain bare|link EVENTS BURSTS\n");
        return 2;
    }
    if (drain(events, counter) < 0)
        return 1;
    double ms = 0;
    for (int b = 0; b < bursts; ++b) {
        const double one = drain(events, counter);
        if (one < 0)
            return 1;
        ms += one;
    }
    std::printf("%.1f\n", events * bursts * 1000.0 / ms);
    return lastState >= 0 ? 0 : 1;
}

// A receiver's turn in a fresh process; its events a second, or -1.
double turnInFreshProcess(const char* receiver, int events, int bursts)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--drain"), QString::fromLatin1(receiver), QString::number(events), QString::number(bursts)});
    if (!child.waitForFinished(Burst::waitLimitMs) || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0) {
        std::fprintf(stderr, "bench_messenger: the %s receiver's turn failed\n", receiver);
        return -1;
    }
    bool ok = false;
    const double rate = child.readAllStandardOutput().trimmed().toDouble(&ok);
    return ok ? rate : -1;
}

double ms(const QElapsedTimer& t)
{
    return double(t.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    if (argc == 5 && qstrcmp(argv[1], "--drain") == 0)
        return drainAlone(QString::fromLatin1(argv[2]), QByteArray(argv[3]).toInt(), QByteArray(argv[4]).toInt());
    const int events = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 100000;
    const int contacts = argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() : 50000;
    const int rounds = argc > 3 ? QString::fromLocal8Bit(argv[3]).toInt() : 5;
    const int bursts = argc > 4 ? QString::fromLocal8Bit(argv[4]).toInt() : 4;
    if (events <= 0 || contacts <= 0 || rounds < 3 || bursts < 1) {
        std::fprintf(stderr, "usage: bench_messenger [EVENTS] [CONTACTS] [ROUNDS >= 3] [BURSTS]\n");
        return 2;
    }
    if (QDBusConnection::sessionBus().interface()->isServiceRegistered(QString::fromLatin1(MessengerBus::service))) {
        std::fprintf(stderr, "bench_messenger: a messenger already runs on this bus; run me under dbus-run-session\n");
        return 2;
    }
    Load::print("at the start");
    registerMessengerBusTypes();
    StandinProcess standin;
    if (!standin.start(BenchProfile::make(contacts, flooder))) {
        std::fprintf(stderr, "bench_messenger: %s\n", qPrintable(standin.lastError()));
        return 1;
    }
    const QString away[] = {QStringLiteral("34"), QStringLiteral("2")};
    int flip = 0;
    // One contact's change of state, answered before the walk that follows it starts.
    auto change = [&] {
        if (standin.control({QStringLiteral("state"), flooder, away[flip++ % 2]}) != 0)
            std::fprintf(stderr, "bench_messenger: the change was refused\n");
    };
    auto roundTrip = [] {
        QElapsedTimer t;
        t.start();
        const QDBusMessage reply = QDBusConnection::sessionBus().call(
            MessengerBus::call(MessengerBus::interface, QStringLiteral("LocalState")));
        return reply.type() == QDBusMessage::ReplyMessage ? ms(t) : -1.0;
    };
    // The whole list asked for and received as a link asks for it, not read.
    auto wholeList = [] {
        QElapsedTimer t;
        t.start();
        const QDBusMessage reply = QDBusConnection::sessionBus().call(
            MessengerBus::call(MessengerBus::interface, QStringLiteral("GetListPacked"), {0}));
        return reply.type() == QDBusMessage::ReplyMessage ? ms(t) : -1.0;
    };

    // (b) Walks, in this process; the links have no events, and the receivers of (a) have
    // processes of their own.
    {
        bool readAll = true;
        auto walk = [&](const MessengerLink& link) {
            QElapsedTimer t;
            t.start();
            qsizetype chars = 0;
            // As the windows walk: the count read once for the loop, the list asked again per index.
            const int count = link.UserList(0).Count();
            for (int k = 0; k < count; ++k)
                chars += link.UserList(0).Item(k).EmailAddress().size();
            readAll = readAll && count == contacts && chars > 0;
            return ms(t);
        };
        // A first walk is a link's first, after a change: the stand-in has not sent the list
        // since. Its reference in the same round: the whole list after a change of its own.
        const int firstWalks = 3 * rounds;
        std::vector<double> first, whole, firstRoundTrips;
        for (int i = -1; i < firstWalks; ++i) {
            double walked = 0;
            double list = 0;
            for (int turn = 0; turn < 2; ++turn) {
                change();
                if ((turn == 0) == (i % 2 == 0)) {
                    const MessengerLink fresh(MessengerLink::Events::Off);
                    walked = walk(fresh);
                } else {
                    list = wholeList();
                }
            }
            const double rt = roundTrip();
            if (list < 0 || rt < 0)
                return 1;
            if (i < 0)
                continue;
            first.push_back(walked);
            whole.push_back(list);
            firstRoundTrips.push_back(rt);
        }
        const MessengerLink link(MessengerLink::Events::Off);
        walk(link);
        std::vector<double> again, changed, roundTrips;
        for (int i = 0; i < 20; ++i) {
            again.push_back(walk(link));
            change();
            changed.push_back(walk(link));
            roundTrips.push_back(roundTrip());
            if (roundTrips.back() < 0)
                return 1;
        }
        if (!readAll)
            std::fprintf(stderr, "bench_messenger: a walk did not read the whole list\n");
        std::printf("(b) walk of a %d-entry contact list (UserList(0) asked for every index); min / median\n", contacts);
        std::printf("    first walk            : %8.2f / %8.2f ms (%d runs)   goal < 30 ms\n", Figures::minimum(first),
                    Figures::median(first), firstWalks);
        std::printf("      the whole list      : %8.2f / %8.2f ms, asked for and received as the link asks, not read\n",
                    Figures::minimum(whole), Figures::median(whole));
        std::printf("    walk, list unchanged  : %8.2f / %8.2f ms (20 runs)\n", Figures::minimum(again),
                    Figures::median(again));
        std::printf("    walk after one change : %8.2f / %8.2f ms (20 runs)   goal <= 3 ms\n", Figures::minimum(changed),
                    Figures::median(changed));
        std::printf("    one bare round trip   : %8.3f / %8.3f ms\n", Figures::minimum(roundTrips),
                    Figures::median(roundTrips));
        Figures::printRatios("first walk / the whole list", Figures::ratios(first, whole));
        Figures::printRatios("first walk / a bare round trip", Figures::ratios(first, firstRoundTrips));
        Figures::printRatios("walk after a change / round trip", Figures::ratios(changed, roundTrips));
    }

    // (a) Events: the reading receiver and the link take turns, each in a fresh process, the
    // order swapped every round, after one round not counted.
    std::vector<double> bareRates;
    std::vector<double> linkRates;
    for (int round = -1; round < rounds; ++round) {
        double rate[2] = {-1, -1};
        for (int turn = 0; turn < 2; ++turn) {
            const int which = (turn == 0) == (round % 2 == 0) ? 0 : 1;
            rate[which] = turnInFreshProcess(which == 0 ? "bare" : "link", events, bursts);
            if (rate[which] < 0)
                return 1;
        }
        if (round < 0)
            continue;
        bareRates.push_back(rate[0]);
        linkRates.push_back(rate[1]);
    }
    std::printf("(a) OnUserStateChanged events, %d bursts of %d a turn, each queued, then drained by the receiver alone\n"
                "    in a fresh process of its own; min / median / max of %d turns each\n",
                bursts, events, rounds);
    std::printf("    bare receiver reading the user : %8.0f / %8.0f / %8.0f events/s\n", Figures::minimum(bareRates),
                Figures::median(bareRates), Figures::maximum(bareRates));
    std::printf("    MessengerLink                  : %8.0f / %8.0f / %8.0f events/s\n", Figures::minimum(linkRates),
                Figures::median(linkRates), Figures::maximum(linkRates));
    Figures::printRatios("link / bare", Figures::ratios(linkRates, bareRates), "goal: median >= 0.95");
    Load::print("at the end");
    return 0;
}

#include "main.moc"
