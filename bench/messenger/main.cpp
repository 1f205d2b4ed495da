// SPDX-License-Identifier: GPL-3.0-or-later
// The messenger link against the real stand-in on a private bus:
//  (a) how many OnUserStateChanged events a second a MessengerLink drains, next to a bare QtDBus
//      receiver that reads the same user out of every message, on the same bus, with nothing
//      else of this process listening: each burst is queued in full before the receiver handles
//      any of it, so the time is the receiver's own work. A turn drains several bursts (libdbus
//      stops reading once about 63 MB of messages wait unhandled, so one burst must stay below
//      that); turns alternate, and each receiver's median and minimum are given;
//  (b) how long a long contact list takes to walk as the windows walk it (the count read once,
//      the list asked again for every index), the first time, unchanged, and after one change,
//      next to one bare bus round trip.
//
//   bench_messenger [EVENTS] [CONTACTS] [ROUNDS] [BURSTS]
//       (defaults: 100000 events a burst, 50000 contacts, 5 rounds, 4 bursts a turn; run under
//       dbus-run-session)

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
#include <QElapsedTimer>
#include <QEventLoop>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace {

const QString flooder = QStringLiteral("flood@example.com");

// Raises the burst and waits for its answer, so every event is queued in this process before
// any is handled; then runs the event loop until `received` has grown by `events`. ms or -1.
qint64 drain(int events, const int& counter)
{
    const int received0 = counter;
    const auto received = [&] { return counter - received0; };
    const QDBusMessage reply = QDBusConnection::sessionBus().call(Burst::call(flooder, events), QDBus::Block,
                                                                  Burst::waitLimitMs);
    if (reply.type() != QDBusMessage::ReplyMessage) {
        std::fprintf(stderr, "bench_messenger: the burst failed: %s\n", qPrintable(reply.errorMessage()));
        return -1;
    }
    QElapsedTimer clock;
    clock.start();
    while (received() < events && clock.elapsed() < Burst::waitLimitMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    if (received() < events)
        std::fprintf(stderr, "bench_messenger: %d of %d events arrived\n", received(), events);
    return received() >= events ? clock.elapsed() : -1;
}

// What any receiver that uses the event must do at the least: take the user out of the message.
class ReadingReceiver : public QObject {
    Q_OBJECT
public:
    ReadingReceiver()
    {
        QDBusConnection::sessionBus().connect(QString::fromLatin1(MessengerBus::service),
                                              QString::fromLatin1(MessengerBus::path),
                                              QString::fromLatin1(MessengerBus::interface),
                                              QStringLiteral("OnUserStateChanged"), this, SLOT(onSignal(QDBusMessage)));
    }
    ~ReadingReceiver() override
    {
        QDBusConnection::sessionBus().disconnect(QString::fromLatin1(MessengerBus::service),
                                                 QString::fromLatin1(MessengerBus::path),
                                                 QString::fromLatin1(MessengerBus::interface),
                                                 QStringLiteral("OnUserStateChanged"), this, SLOT(onSignal(QDBusMessage)));
    }
    int received = 0;
    int lastState = 0;
public slots:
    void onSignal(const QDBusMessage& message)
    {
        MessengerUserData user;
        message.arguments().at(0).value<QDBusArgument>() >> user;
        lastState = user.state + message.arguments().at(1).toInt();
        ++received;
    }
};

double minimum(const std::vector<double>& v)
{
    return *std::min_element(v.begin(), v.end());
}

double maximum(const std::vector<double>& v)
{
    return *std::max_element(v.begin(), v.end());
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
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

    // (b) Walks. Every link is gone before (a) starts.
    {
        std::vector<double> roundTrips;
        for (int i = 0; i < 200; ++i) {
            QElapsedTimer t;
            t.start();
            const QDBusMessage reply = QDBusConnection::sessionBus().call(
                MessengerBus::call(MessengerBus::interface, QStringLiteral("LocalState")));
            roundTrips.push_back(double(t.nsecsElapsed()) / 1000.0);
            if (reply.type() != QDBusMessage::ReplyMessage)
                return 1;
        }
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
            return double(t.nsecsElapsed()) / 1e6;
        };
        // A first walk is a link's first: the stand-in has not sent the list since it changed.
        const int firstWalks = 3 * rounds;
        std::vector<double> first;
        for (int i = 0; i < firstWalks; ++i) {
            change();
            const MessengerLink fresh(MessengerLink::Events::Off);
            first.push_back(walk(fresh));
        }
        // The share of a first walk that is the messenger's and the bus's: the whole list asked
        // for and received, not read.
        std::vector<double> wholeList;
        for (int i = 0; i < firstWalks; ++i) {
            change();
            QElapsedTimer t;
            t.start();
            QDBusMessage reply = QDBusConnection::sessionBus().call(
                MessengerBus::call(MessengerBus::interface, QStringLiteral("GetListPacked"), {0}));
            // A messenger from before the columns.
            if (reply.type() != QDBusMessage::ReplyMessage)
                reply = QDBusConnection::sessionBus().call(MessengerBus::call(MessengerBus::interface, QStringLiteral("GetList"), {0}));
            wholeList.push_back(double(t.nsecsElapsed()) / 1e6);
            if (reply.type() != QDBusMessage::ReplyMessage)
                return 1;
        }
        const MessengerLink link(MessengerLink::Events::Off);
        walk(link);
        std::vector<double> again;
        for (int i = 0; i < 20; ++i)
            again.push_back(walk(link));
        std::vector<double> changed;
        for (int i = 0; i < 20; ++i) {
            change();
            changed.push_back(walk(link));
        }
        if (!readAll)
            std::fprintf(stderr, "bench_messenger: a walk did not read the whole list\n");
        const double rt = Figures::median(roundTrips) / 1000.0;
        std::printf("(b) walk of a %d-entry contact list (UserList(0) asked for every index); min / median\n", contacts);
        std::printf("    one bare round trip   : %8.3f ms (median of 200)\n", rt);
        std::printf("    first walk            : %8.2f / %8.2f ms = %.0f round trips (%d runs)   goal < 40 ms\n",
                    minimum(first), Figures::median(first), Figures::median(first) / rt, firstWalks);
        std::printf("      of which the list   : %8.2f / %8.2f ms, asked for and received, not read (%d runs)\n",
                    minimum(wholeList), Figures::median(wholeList), firstWalks);
        std::printf("    walk, list unchanged  : %8.2f / %8.2f ms (20 runs)\n", minimum(again), Figures::median(again));
        std::printf("    walk after one change : %8.2f / %8.2f ms = %.0f round trips (20 runs)   goal < 5 ms\n",
                    minimum(changed), Figures::median(changed), Figures::median(changed) / rt);
    }

    // (a) Events: the reading receiver and the link take turns, the order swapped every round
    // so that neither always gets the warmer bus; nothing else of this process listens.
    std::vector<double> bareRates;
    std::vector<double> linkRates;
    std::vector<double> ratios;
    for (int round = 0; round < rounds; ++round) {
        double bareRate = 0;
        double linkRate = 0;
        for (int turn = 0; turn < 2; ++turn) {
            qint64 ms = 0;
            if ((turn == 0) == (round % 2 == 0)) {
                ReadingReceiver bare;
                for (int b = 0; b < bursts && ms >= 0; ++b) {
                    const qint64 one = drain(events, bare.received);
                    ms = one < 0 ? -1 : ms + one;
                }
                if (ms < 0)
                    return 1;
                bareRate = Figures::perSecond(events * bursts, ms);
            } else {
                auto link = std::make_unique<MessengerLink>();
                int received = 0;
                int lastState = 0;
                QObject::connect(link.get(), &MessengerLink::OnUserStateChanged, link.get(),
                                 [&](const MessengerUser& user, int, bool) {
                                     lastState = user.State();
                                     ++received;
                                 });
                for (int b = 0; b < bursts && ms >= 0; ++b) {
                    const qint64 one = drain(events, received);
                    ms = one < 0 ? -1 : ms + one;
                }
                if (ms < 0)
                    return 1;
                linkRate = Figures::perSecond(events * bursts, ms);
            }
        }
        bareRates.push_back(bareRate);
        linkRates.push_back(linkRate);
        ratios.push_back(linkRate / bareRate);
    }
    std::printf("(a) OnUserStateChanged events, %d bursts of %d a turn, each queued, then drained by the receiver alone;\n"
                "    min / median / max of %d turns each\n",
                bursts, events, rounds);
    std::printf("    bare receiver reading the user : %8.0f / %8.0f / %8.0f events/s\n", minimum(bareRates),
                Figures::median(bareRates), maximum(bareRates));
    std::printf("    MessengerLink                  : %8.0f / %8.0f / %8.0f events/s\n", minimum(linkRates),
                Figures::median(linkRates), maximum(linkRates));
    std::printf("    link / bare, paired rounds     : %8.2f / %8.2f / %8.2f   (goal: median >= 0.90)\n", minimum(ratios),
                Figures::median(ratios), maximum(ratios));
    return 0;
}

#include "main.moc"
