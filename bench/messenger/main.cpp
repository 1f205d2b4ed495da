// SPDX-License-Identifier: GPL-3.0-or-later
// The messenger link against the real stand-in on a private bus:
//  (a) how many OnUserStateChanged events a second a MessengerLink drains, next to a bare QtDBus
//      receiver that reads the same user out of every message. Each receiver is a fresh process
//      of its own, with nothing else listening there; the two are there together and drain each
//      burst in turns, a fraction of a second apart, so that each pair of figures saw much the
//      same machine. A burst is queued in full in both before either handles any of it (each
//      one's thread waits on its input meanwhile), so the time is the receiver's own work. The first burst of a pair
//      of processes is not counted; every later one gives a paired ratio, link / bare. (libdbus
//      stops reading once about 63 MB of messages wait unhandled, so one burst must stay below
//      that.)
//  (b) how long a long contact list takes to walk as the windows walk it (the count read once,
//      the list asked again for every index), the first time, unchanged, and after one change,
//      each beside its reference taken in the same round: the whole list asked for and received
//      as the link asks for it, and one bare bus round trip.
//
//   bench_messenger [EVENTS] [CONTACTS] [ROUNDS] [BURSTS]
//       (defaults: 100000 events a burst, 50000 contacts, 5 pairs of processes, 8 bursts counted
//       in each; run under dbus-run-session)
//   bench_messenger --receiver bare|link EVENTS
//       (one receiver, in the process it is run in: for every line "go" on its input it drains
//       the EVENTS that came meanwhile and prints the milliseconds it took)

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
#include <QDBusUnixFileDescriptor>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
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

// Once `events` more have come, queued while this thread waited, runs the event loop until
// all of them are handed over. ms or -1.
double drain(int events, Counter& counter)
{
    counter.target = counter.received + events;
    // The bus daemon answers after every event it routed here before it: once the answer is
    // in, so is the whole burst.
    const QDBusMessage ping = QDBusConnection::sessionBus().call(QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus.Peer"), QStringLiteral("Ping")));
    if (ping.type() != QDBusMessage::ReplyMessage)
        return -1;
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

// One receiver in this process, draining a burst for every "go" on its input.
int receiver(const QString& kind, int events)
{
    registerMessengerBusTypes();
    Counter counter;
    std::unique_ptr<ReadingReceiver> bare;
    std::unique_ptr<MessengerLink> link;
    int lastState = 0;
    if (kind == QLatin1String("bare")) {
        bare = std::make_unique<ReadingReceiver>(counter);
    } else if (kind == QLatin1String("link")) {
        link = std::make_unique<MessengerLink>();
        QObject::connect(link.get(), &MessengerLink::OnUserStateChanged, link.get(),
                         [&](const MessengerUser& user, int, bool) {
                             lastState = user.State();
                             counter();
                         });
    } else {
        std::fprintf(stderr, "usage: bench_messenger --receiver bare|link EVENTS\n");
        return 2;
    }
    // Subscribed once the bus daemon has answered after the subscription.
    if (drain(0, counter) < 0)
        return 1;
    std::printf("ready\n");
    char line[64];
    // Blocked here while a burst comes: the bus connection's own thread queues it meanwhile.
    while (std::fgets(line, sizeof line, stdin) && qstrncmp(line, "go", 2) == 0) {
        const double ms = drain(events, counter);
        if (ms < 0)
            return 1;
        std::printf("%.3f\n", ms);
    }
    return lastState >= 0 ? 0 : 1;
}

// A receiver in a fresh process.
class Receiver {
public:
    explicit Receiver(const char* kind, int events) : m_kind(kind)
    {
        m_proc.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_proc.start(QCoreApplication::applicationFilePath(),
                     {QStringLiteral("--receiver"), QString::fromLatin1(kind), QString::number(events)});
        m_proc.waitForStarted();
    }
    ~Receiver()
    {
        m_proc.closeWriteChannel();
        if (!m_proc.waitForFinished(10000))
            m_proc.kill();
        m_proc.waitForFinished();
    }
    bool ready() { return line() == "ready"; }
    void go() { m_proc.write("go\n"); }
    // Its last burst's milliseconds, or -1.
    double drained()
    {
        bool ok = false;
        const double ms = line().toDouble(&ok);
        if (!ok)
            std::fprintf(stderr, "bench_messenger: the %s receiver failed\n", m_kind);
        return ok ? ms : -1;
    }

private:
    QByteArray line()
    {
        while (!m_proc.canReadLine() && m_proc.state() == QProcess::Running)
            m_proc.waitForReadyRead(Burst::waitLimitMs);
        return m_proc.readLine().trimmed();
    }
    const char* m_kind;
    QProcess m_proc;
};

double ms(const QElapsedTimer& t)
{
    return double(t.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    if (argc == 4 && qstrcmp(argv[1], "--receiver") == 0)
        return receiver(QString::fromLatin1(argv[2]), QByteArray(argv[3]).toInt());
    const int events = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 100000;
    const int contacts = argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() : 50000;
    const int rounds = argc > 3 ? QString::fromLocal8Bit(argv[3]).toInt() : 5;
    const int bursts = argc > 4 ? QString::fromLocal8Bit(argv[4]).toInt() : 8;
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
    // The whole list asked for as a link asks for it, and its bytes in hand, not read: a list
    // that comes as a file is copied out of it.
    auto wholeList = [] {
        QElapsedTimer t;
        t.start();
        const QDBusMessage reply = QDBusConnection::sessionBus().call(
            MessengerBus::call(MessengerBus::interface, QStringLiteral("GetListPacked"), {0}));
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 2)
            return -1.0;
        const QVariant members = reply.arguments().at(1);
        if (members.metaType() == QMetaType::fromType<QDBusUnixFileDescriptor>()) {
            const int fd = members.value<QDBusUnixFileDescriptor>().fileDescriptor();
            struct stat st {};
            if (fstat(fd, &st) != 0)
                return -1.0;
            QByteArray bytes(qsizetype(st.st_size), Qt::Uninitialized);
            if (pread(fd, bytes.data(), size_t(bytes.size()), 0) != ssize_t(bytes.size()))
                return -1.0;
        }
        return ms(t);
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
        std::printf("      the whole list      : %8.2f / %8.2f ms, asked for as the link asks, its bytes in hand, not read\n",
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

    // (a) Events: the reading receiver and the link, each in a fresh process, drain the same
    // bursts in turns; the first burst of each pair of processes is not counted.
    std::vector<double> bareRates;
    std::vector<double> linkRates;
    for (int round = 0; round < rounds; ++round) {
        Receiver bare("bare", events);
        Receiver link("link", events);
        if (!bare.ready() || !link.ready())
            return 1;
        for (int b = -1; b < bursts; ++b) {
            const QDBusMessage reply = QDBusConnection::sessionBus().call(Burst::call(flooder, events), QDBus::Block,
                                                                          Burst::waitLimitMs);
            if (reply.type() != QDBusMessage::ReplyMessage) {
                std::fprintf(stderr, "bench_messenger: the burst failed: %s\n", qPrintable(reply.errorMessage()));
                return 1;
            }
            // One drains while the other waits, in turns, neither always first: the two
            // figures of a pair are a fraction of a second apart.
            const bool bareFirst = (round + b) % 2 == 0;
            double bareMs = -1;
            double linkMs = -1;
            for (int turn = 0; turn < 2; ++turn) {
                if ((turn == 0) == bareFirst) {
                    bare.go();
                    bareMs = bare.drained();
                } else {
                    link.go();
                    linkMs = link.drained();
                }
            }
            if (bareMs < 0 || linkMs < 0)
                return 1;
            if (b < 0)
                continue;
            bareRates.push_back(events * 1000.0 / bareMs);
            linkRates.push_back(events * 1000.0 / linkMs);
        }
    }
    std::printf("(a) OnUserStateChanged events, bursts of %d, each queued, then drained by each receiver in a fresh\n"
                "    process of its own, in turns; %d pairs of processes, %d bursts counted in each; min / median / max\n",
                events, rounds, bursts);
    std::printf("    bare receiver reading the user : %8.0f / %8.0f / %8.0f events/s\n", Figures::minimum(bareRates),
                Figures::median(bareRates), Figures::maximum(bareRates));
    std::printf("    MessengerLink                  : %8.0f / %8.0f / %8.0f events/s\n", Figures::minimum(linkRates),
                Figures::median(linkRates), Figures::maximum(linkRates));
    Figures::printRatios("link / bare", Figures::ratios(linkRates, bareRates), "goal: median >= 0.95");
    Load::print("at the end");
    return 0;
}

#include "main.moc"
