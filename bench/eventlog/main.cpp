// SPDX-License-Identifier: GPL-3.0-or-later
// Floods the event log with contact state changes from the real stand-in messenger and reports
// how fast rows arrive end to end, next to how fast the bare messenger link hears the same
// flood, the memory the process peaked at, and how often the log repainted meanwhile. The
// changes come from a few hundred contacts in random order, so that the sorted log inserts
// all over, not just at one end.
//
//   bench_eventlog [EVENTS] [CONTACTS] [EVENTS_PER_CALL]
//                  (defaults 100000, 300 and 4; run under dbus-run-session)

#include "BenchProfile.h"
#include "Burst.h"
#include "EventLogHandlers.h"
#include "EventLogView.h"
#include "Figures.h"
#include "LedgerStyle.h"
#include "Load.h"
#include "MessengerLink.h"
#include "MessengerUserData.h"
#include "ProcStatus.h"
#include "StandinProcess.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHeaderView>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <functional>

namespace {

const QString first = QStringLiteral("flood@example.com");

// Counts the paint events of the object it is installed on; it returns false for each event, so
// the painting itself goes ahead.
class PaintCounter : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

// Both floods come through here with the same contacts and counts, and runSpread seeds its random
// numbers with a fixed 7, so the log and the bare link get the contacts in the same order.
qint64 flood(const QStringList& contacts, int events, int perCall, const std::function<bool()>& done)
{
    return Burst::runSpread(contacts, events, done, perCall);
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const int events = argc > 1 ? QByteArray(argv[1]).toInt() : 100000;
    const int contactCount = argc > 2 ? QByteArray(argv[2]).toInt() : 300;
    const int eventsPerCall = argc > 3 ? QByteArray(argv[3]).toInt() : 4;
    // Text that is not a number becomes 0 in toInt and ends here too.
    if (events <= 0 || contactCount <= 0 || eventsPerCall <= 0) {
        std::fprintf(stderr, "usage: bench_eventlog [EVENTS] [CONTACTS] [EVENTS_PER_CALL]\n");
        return 2;
    }
    auto* bus = QDBusConnection::sessionBus().interface();
    if (!bus || bus->isServiceRegistered(QString::fromLatin1(MessengerBus::service)).value()) {
        std::fprintf(stderr, "bench_eventlog: needs a private session bus of its own; run it under dbus-run-session\n");
        return 2;
    }
    Load::print("at the start");
    StandinProcess standin;
    QStringList contacts{first};
    // Starts at 1 because first already takes one place: 300 contacts are first and 299 made here.
    for (int i = 1; i < contactCount; ++i)
        contacts << BenchProfile::contactAddress(i);
    if (!standin.start(BenchProfile::make(contactCount, first))) {
        std::fprintf(stderr, "bench_eventlog: the stand-in messenger did not start: %s\n", qPrintable(standin.lastError()));
        return 1;
    }
    // Taken before the window and the log exist, as the base to set the later peak against.
    const long rssBeforeKb = procStatusKb("VmRSS");

    // The log as the main window shows it, bands on, sorted by one header click.
    QWidget window;
    window.resize(650, 262);
    auto* view = new EventLogView(&window);
    view->setGeometry(8, 8, 633, 246);
    view->setHeaderTexts(QStringLiteral("Email"), QStringLiteral("Nickname"), QStringLiteral("Event"));
    view->divideColumns();
    window.show();
    if (!QTest::qWaitForWindowExposed(&window)) {
        std::fprintf(stderr, "bench_eventlog: the window was never shown\n");
        return 1;
    }
    ApplyLedgerStyle(view, LedgerStyle::cream, LedgerStyle::grey);
    QHeaderView* header = view->horizontalHeader();
    // The middle of the first column's header, away from the edges, where a press could resize the
    // column instead of sorting.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(header->sectionSize(0) / 2, header->height() / 2));
    if (!view->isSorted()) {
        std::fprintf(stderr, "bench_eventlog: the header click did not sort the log\n");
        return 1;
    }

    PaintCounter counter;
    int logged = -1;
    qint64 logMs = -1;
    {
        // The block ends the link and its handlers before the second flood, which therefore adds
        // no rows to the log.
        MessengerLink link;
        EventLogHandlers handlers(&link, view, nullptr);
        // The view draws its rows on the viewport, so that is where the paint events arrive.
        view->viewport()->installEventFilter(&counter);
        logMs = flood(contacts, events, eventsPerCall, [&] { return view->rowCount() >= events; });
        view->viewport()->removeEventFilter(&counter);
        logged = view->rowCount();
    }
    // Read before the second flood, since VmHWM does not fall again and would take in that one's
    // memory too.
    const long peakAfterLogKb = procStatusKb("VmHWM");

    int heard = 0;
    qint64 linkMs = -1;
    {
        MessengerLink link;
        // Does no more than count the signal, so this flood shows what the changes cost without
        // the log.
        QObject::connect(&link, &MessengerLink::OnUserStateChanged, &link, [&heard] { ++heard; });
        linkMs = flood(contacts, events, eventsPerCall, [&] { return heard >= events; });
    }

    std::printf("events                  %d from %d contacts in random order, %d a call\n", events, contactCount,
                eventsPerCall);
    std::printf("rows logged             %d in %lld ms: %.0f rows/s end to end (goal >= 20000)\n", logged,
                logMs, Figures::perSecond(events, logMs));
    std::printf("link only               %d in %lld ms: %.0f events/s\n", heard, linkMs,
                Figures::perSecond(events, linkMs));
    std::printf("repaints during flood   %d (%.1f per second)\n", counter.paints,
                logMs > 0 ? counter.paints * 1000.0 / double(logMs) : 0.0);
    std::printf("memory                  VmRSS %ld kB before the log, VmHWM %ld kB with %d rows (goal < 100 MB)\n",
                rssBeforeKb, peakAfterLogKb, logged);
    // The log's rate over the link's, as both floods have the same number of events: 2000 ms for
    // the link and 4000 ms for the log give 0.50.
    std::printf("rows / link only        %.2f (the same flood, one after the other)\n",
                linkMs > 0 && logMs > 0 ? double(linkMs) / double(logMs) : 0.0);
    Load::print("at the end");
    // The counts must match exactly, so an extra row fails as a lost one does; the printed goals
    // have no say in the exit code.
    const bool ok = logMs > 0 && linkMs > 0 && logged == events && heard == events;
    return ok ? 0 : 1;
}
