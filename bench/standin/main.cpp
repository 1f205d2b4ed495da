// SPDX-License-Identifier: GPL-3.0-or-later
// The stand-in messenger's own costs, against the real stand-in on a private bus:
//  (a) what one change costs, answered on the bus, with 10,000 and 50,000 contacts;
//  (b) the stand-in's peak memory over a long burst.
//
//   bench_standin [CHANGES] [BURST]   (defaults 2000 and 1000000; run under dbus-run-session)

#include "BenchProfile.h"
#include "Burst.h"
#include "MessengerUserData.h"
#include "Load.h"
#include "ProcStatus.h"
#include "StandinProcess.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QRandomGenerator>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

const QString first = QStringLiteral("flood@example.com");

// Microseconds for one blocking call, or -1 when it was refused.
double timed(const QDBusMessage& m)
{
    QElapsedTimer t;
    t.start();
    const QDBusMessage reply = QDBusConnection::sessionBus().call(m, QDBus::Block, Burst::waitLimitMs);
    const double us = double(t.nsecsElapsed()) / 1000.0;
    // A call that runs into the time limit also comes back as an error message, so this covers
    // both refusal and timeout. Elapsed time can't be negative, which leaves -1 free as the
    // failure mark.
    if (reply.type() != QDBusMessage::ReplyMessage) {
        std::fprintf(stderr, "bench_standin: %s refused: %s\n", qPrintable(m.member()), qPrintable(reply.errorMessage()));
        return -1;
    }
    return us;
}

struct Spread {
    double median = 0;
    double p99 = 0;
    double max = 0;
};

// Takes its own copy, so sorting leaves the caller's samples in the order they were measured.
Spread spread(std::vector<double> us)
{
    std::sort(us.begin(), us.end());
    // Needs at least one sample. With 2000 samples the median is index 1000, the upper of the
    // middle two, and the 99th percentile is index 1980.
    return {us[us.size() / 2], us[std::min(us.size() - 1, us.size() * 99 / 100)], us.back()};
}

void print(const char* what, const Spread& s, size_t n)
{
    std::printf("    %-22s: median %9.1f us, 99th %9.1f us, max %9.1f us (%zu)\n", what, s.median, s.p99, s.max, n);
}

uint standinPid()
{
    return QDBusConnection::sessionBus().interface()->servicePid(QString::fromLatin1(MessengerBus::service)).value();
}

// (a): state changes of random contacts, then a contact taken off the list and put back.
bool changes(int contacts, int count)
{
    StandinProcess standin;
    if (!standin.start(BenchProfile::make(contacts, first))) {
        std::fprintf(stderr, "bench_standin: %s\n", qPrintable(standin.lastError()));
        return false;
    }
    // A fixed seed picks the same sequence of contacts on each run, which keeps runs comparable.
    QRandomGenerator random(7);
    std::vector<double> bare;
    std::vector<double> state;
    std::vector<double> list;
    for (int i = 0; i < count; ++i) {
        // The baseline is taken in turn with the state change, so both series meet the same load.
        const double us = timed(MessengerBus::call(MessengerBus::interface, QStringLiteral("LocalState")));
        // With 10,000 contacts this gives 1 to 9999: index 0 is never picked, and there must be at
        // least two contacts.
        const QString who = BenchProfile::contactAddress(1 + int(random.bounded(contacts - 1)));
        const double s = timed(MessengerBus::call(MessengerBus::controlInterface, QStringLiteral("SetContactState"),
                                                  {who, i % 2 ? 34 : 10}));
        if (us < 0 || s < 0)
            return false;
        bare.push_back(us);
        state.push_back(s);
    }
    // Each round adds two samples: a count of 2000 makes 500 rounds and 1000 samples. Below 4
    // there would be no round and spread() would get an empty list, hence the minimum in main().
    for (int i = 0; i < count / 4; ++i) {
        const QString who = BenchProfile::contactAddress(1 + int(random.bounded(contacts - 1)));
        const double out = timed(MessengerBus::call(MessengerBus::interface, QStringLiteral("ListRemove"), {0, who}));
        const double in = timed(MessengerBus::call(MessengerBus::interface, QStringLiteral("ListAdd"), {0, who}));
        if (out < 0 || in < 0)
            return false;
        list.push_back(out);
        list.push_back(in);
    }
    QElapsedTimer t;
    t.start();
    standin.stop();
    std::printf("(a) %d contacts\n", contacts);
    print("bare round trip", spread(bare), bare.size());
    print("contact state change", spread(state), state.size());
    print("list remove or add", spread(list), list.size());
    std::printf("    clean stop            : %9.1f ms\n", double(t.nsecsElapsed()) / 1e6);
    return true;
}

// (b): the stand-in's VmHWM before and after a burst that one receiver counts.
class Counter : public QObject {
    Q_OBJECT
public:
    int received = 0;
public slots:
    // Taking the whole message spares the slot from matching the signal's own arguments.
    void onSignal(const QDBusMessage&) { ++received; }
};

bool burst(int events)
{
    StandinProcess standin;
    if (!standin.start(BenchProfile::make(10, first))) {
        std::fprintf(stderr, "bench_standin: %s\n", qPrintable(standin.lastError()));
        return false;
    }
    const uint pid = standinPid();
    Counter counter;
    // Subscribed before the burst starts, since signals sent earlier would not be counted.
    QDBusConnection::sessionBus().connect(QString::fromLatin1(MessengerBus::service), QString::fromLatin1(MessengerBus::path),
                                          QString::fromLatin1(MessengerBus::interface),
                                          QStringLiteral("OnUserStateChanged"), &counter, SLOT(onSignal(QDBusMessage)));
    // VmHWM is a high-water mark: the difference shows only growth beyond the peak already reached
    // at start-up, and a burst that stays below it adds nothing.
    const long before = procStatusKb("VmHWM", QString::number(pid));
    const qint64 ms = Burst::run(first, events, [&] { return counter.received >= events; });
    const long after = procStatusKb("VmHWM", QString::number(pid));
    if (ms < 0)
        return false;
    std::printf("(b) burst of %d events, %lld ms\n", events, ms);
    // For example, a peak 20,000 kB higher after 1,000,000 events prints as 0.02 kB an event.
    std::printf("    stand-in VmHWM        : %ld kB before, %ld kB after (%.2f kB an event)\n", before, after,
                double(after - before) / double(events));
    return true;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    // Text that is not a number becomes 0 and so ends in the usage message below.
    const int count = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 2000;
    const int events = argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() : 1000000;
    if (count < 4 || events <= 0) {
        std::fprintf(stderr, "usage: bench_standin [CHANGES (4 or more)] [BURST]\n");
        return 2;
    }
    if (QDBusConnection::sessionBus().interface()->isServiceRegistered(QString::fromLatin1(MessengerBus::service))) {
        std::fprintf(stderr, "bench_standin: a messenger already runs on this bus; run me under dbus-run-session\n");
        return 2;
    }
    registerMessengerBusTypes();
    Load::print("at the start");
    for (const int contacts : {10000, 50000}) {
        if (!changes(contacts, count))
            return 1;
    }
    const bool ok = burst(events);
    Load::print("at the end");
    return ok ? 0 : 1;
}

#include "main.moc"
