// SPDX-License-Identifier: GPL-3.0-or-later
// Times the finder's search through the real window and the real stand-in messenger, from the
// click on "Find" to the buttons enabled again, and how many frames the window painted meanwhile
// when asked to every 20 ms; the same search while contacts change state 25 and 200 times a
// second;
// beside it, in the same run, the plain nested scan of the two lists with a yield before every
// comparison, on a smaller case, so the ratio shows; then the removal of 1,000 ticked contacts.
//
//   bench_finder [SIZE...]     (default 10000 100000; run under dbus-run-session)

#include "AddressListModel.h"
#include "Figures.h"
#include "Load.h"
#include "Form5.h"
#include "MessageBox.h"
#include "MessengerUserData.h"
#include "StandinProcess.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <array>
#include <cstdio>
#include <ctime>
#include <memory>

namespace {

QString address(int i)
{
    return QStringLiteral("contact%1@example.com").arg(i, 6, 10, QLatin1Char('0'));
}

// size contacts and size reverse-list entries, half of each on the other list: contacts 0..size-1,
// reverse size/2..size/2+size-1. Written as text: a JSON document object of 150,000 people is slow.
bool writeProfile(const QString& path, int size)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    const int last = size / 2 + size;
    QByteArray out = "{\"account\": {\"address\": \"me@example.com\"},\n\"people\": [";
    for (int i = 0; i < last; ++i)
        out += (i ? ",\n{\"address\": \"" : "\n{\"address\": \"") + address(i).toLatin1() + "\"}";
    out += "],\n\"contactList\": [";
    for (int i = 0; i < size; ++i)
        out += (i ? ", \"" : "\"") + address(i).toLatin1() + '"';
    out += "],\n\"reverseList\": [";
    for (int i = size / 2; i < last; ++i)
        out += (i > size / 2 ? ", \"" : "\"") + address(i).toLatin1() + '"';
    out += "]}\n";
    return f.write(out) == out.size();
}

// Frames of the window: each time the top-level window brings its picture up to date (one
// update request, however many of its widgets it repaints), and the longest gap between two.
class FrameWatch : public QObject {
public:
    QElapsedTimer clock;
    qint64 last = 0;
    qint64 longestGap = 0;
    int frames = 0;
    void start()
    {
        clock.start();
        last = 0;
        longestGap = 0;
        frames = 0;
    }
    void stop() { longestGap = qMax(longestGap, clock.elapsed() - last); }
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::UpdateRequest) {
            const qint64 now = clock.elapsed();
            longestGap = qMax(longestGap, now - last);
            last = now;
            ++frames;
        }
        return false;
    }
};

// The comparison as first designed: for every contact the reverse list is read from the top
// until the first match, with a turn for pending input before each comparison.
QStringList nestedScan(const QStringList& contacts, const QStringList& reverse)
{
    QStringList out;
    for (const QString& s : contacts) {
        bool found = false;
        for (const QString& t : reverse) {
            QCoreApplication::processEvents();
            if (s == t) {
                found = true;
                break;
            }
        }
        if (!found)
            out.append(s);
    }
    return out;
}

// Contacts on both lists changing state at a steady rate, as presence traffic on a large account
// does, each change a control call of the stand-in's that is not waited for.
class ChangeStream : public QObject {
public:
    ChangeStream(int size, int perSecond) : m_size(size), m_perSecond(perSecond)
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(perSecond > 0 ? std::max(1, 500 / perSecond) : 1000);
        connect(&m_timer, &QTimer::timeout, this, &ChangeStream::catchUp);
    }
    void start()
    {
        m_sent = 0;
        if (m_perSecond <= 0)
            return;
        m_clock.start();
        m_timer.start();
    }
    int stop()
    {
        m_timer.stop();
        return m_sent;
    }
    // One change now, so that the lists the finder holds are out of date.
    void once() { send(); }

private:
    void catchUp()
    {
        while (m_sent < m_clock.elapsed() * m_perSecond / 1000)
            send();
    }
    void send()
    {
        // Among the first hundred of those on both lists.
        const int who = m_size / 2 + int(m_next % 100);
        const int state = (m_next / 100) % 2 ? 2 : 34;
        ++m_next;
        ++m_sent;
        QDBusConnection::sessionBus().asyncCall(MessengerBus::call(
            MessengerBus::controlInterface, QStringLiteral("SetContactState"), {address(who), state}));
    }
    QTimer m_timer;
    QElapsedTimer m_clock;
    int m_size;
    int m_perSecond;
    int m_sent = 0;
    // Shared by every stream, so that each change is one: a contact never gets its own state.
    static inline qint64 m_next = 0;
};

// What a search asked of the messenger for one list: whole lists, and its changes or version
// since the one held.
struct ListAsks {
    int whole = 0;
    int since = 0;
};

// Every way a link can ask for the lists, as the stand-in records the calls it received:
// GetList(K), GetListPacked(K), ListChanges(K, V), ListVersion(K). Indexed by kind, 0 and 3.
std::array<ListAsks, 4> listAsks(const QStringList& received)
{
    std::array<ListAsks, 4> asks{};
    for (const QString& call : received) {
        const qsizetype open = call.indexOf(QLatin1Char('('));
        const QStringView name = QStringView(call).left(open);
        const bool whole = name == u"GetList" || name == u"GetListPacked";
        const bool since = name == u"ListChanges" || name == u"ListVersion";
        if (!whole && !since) {
            if (name.contains(u"List") && name != u"ListAdd" && name != u"ListRemove")
                std::fprintf(stderr, "bench_finder: a list asked for in a way not counted: %s\n", qPrintable(call));
            continue;
        }
        const int kind = QStringView(call).mid(open + 1).split(u',').first().split(u')').first().toInt();
        if (kind != 0 && kind != 3)
            continue;
        (whole ? asks[kind].whole : asks[kind].since) += 1;
    }
    return asks;
}

struct Search {
    double ms = -1;
    int listed = 0;
    int frames = 0;
    qint64 longestGap = 0;
};

// The stand-in serving a profile of that size, and the finder shown beside it.
std::unique_ptr<Form5> open(StandinProcess& standin, int size)
{
    if (!writeProfile(standin.profilePath(), size) || !standin.start()) {
        std::fprintf(stderr, "bench_finder: the stand-in did not start: %s\n", qPrintable(standin.lastError()));
        return nullptr;
    }
    auto form = std::make_unique<Form5>();
    for (const MessageBox::Shown& box : MessageBox::takeRecorded())
        std::fprintf(stderr, "bench_finder: the finder said: %s\n", qPrintable(box.text));
    form->show();
    if (!QTest::qWaitForWindowExposed(form.get())) {
        std::fprintf(stderr, "bench_finder: the window was never shown\n");
        return nullptr;
    }
    return form;
}

Search findThroughWindow(Form5& form)
{
    Search r;
    FrameWatch frames;
    auto* find = form.findChild<QPushButton*>(QStringLiteral("Command1"));
    // Asked to repaint 50 times a second, as a window under a moving one is: a gap then shows a
    // window that could not paint, not one that had nothing new to show.
    QTimer expose;
    expose.setInterval(20);
    QObject::connect(&expose, &QTimer::timeout, &form, [&form] { form.update(); });
    expose.start();
    form.installEventFilter(&frames);
    frames.start();
    QElapsedTimer clock;
    clock.start();
    find->click();
    r.ms = find->isEnabled() ? double(clock.nsecsElapsed()) / 1e6 : -1;
    frames.stop();
    form.removeEventFilter(&frames);
    r.frames = frames.frames;
    r.longestGap = frames.longestGap;
    r.listed = form.results()->rowCount();
    return r;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    // A box would wait for a click nobody gives; its text is printed instead.
    MessageBox::setRecording(true);
    QList<int> sizes;
    for (int i = 1; i < argc; ++i)
        sizes.append(QByteArray(argv[i]).toInt());
    if (sizes.isEmpty())
        sizes = {10000, 100000};
    auto* bus = QDBusConnection::sessionBus().interface();
    if (!bus || bus->isServiceRegistered(QString::fromLatin1(MessengerBus::service)).value()) {
        std::fprintf(stderr, "bench_finder: needs a private session bus of its own; run it under dbus-run-session\n");
        return 2;
    }
    Load::print("at the start");
    bool ok = true;

    for (int size : sizes) {
        if (size < 2) {
            std::fprintf(stderr, "usage: bench_finder [SIZE...] (each at least 2)\n");
            return 2;
        }
        StandinProcess standin;
        const std::unique_ptr<Form5> window = open(standin, size);
        if (!window)
            return 1;
        Form5& form = *window;
        const Search first = findThroughWindow(form);
        const Search again = findThroughWindow(form);
        std::printf("%d x %d, half shared: %d listed\n", size, size, first.listed);
        for (const Search* s : {&first, &again}) {
            std::printf("  %-6s Find to buttons back %6.0f ms; %d frames of the window (%.0f/s), longest gap %lld ms\n",
                        s == &first ? "first" : "again", s->ms, s->frames,
                        s->ms > 0 ? s->frames * 1000.0 / double(s->ms) : 0.0, s->longestGap);
        }
        ok = ok && first.ms >= 0 && first.listed == size / 2 && again.listed == size / 2;

        // Each search after one change, so both lists must be brought up to date as they must be
        // under changes; then with the changes streaming in until the buttons are back. Every
        // search must ask the messenger for each list (a search on lists it held would be
        // wrong under changes) and take each whole at most once (more is a list read again
        // because it changed while it was read). The changes a second run in turns with the
        // calm searches, so that each ratio has its reference beside it.
        std::printf("  under changes of state (3 searches each, in turns with searches with none; each list asked for\n"
                    "  once a search, whole or its changes):\n");
        const int rates[] = {0, 25, 200};
        std::vector<double> times[3];
        int changes[3] = {}, whole[3] = {}, changed[3] = {};
        bool asked[3] = {true, true, true};
        bool right[3] = {true, true, true};
        for (int run = 0; run < 3; ++run) {
            for (int r = 0; r < 3; ++r) {
                ChangeStream stream(size, rates[r]);
                stream.once();
                QTest::qWait(200);
                standin.clearReceived();
                stream.start();
                const Search s = findThroughWindow(form);
                changes[r] += stream.stop();
                times[r].push_back(double(s.ms));
                const QStringList received = standin.received();
                const std::array<ListAsks, 4> asks = listAsks(received);
                for (int kind : {0, 3}) {
                    const ListAsks& a = asks[kind];
                    whole[r] += a.whole;
                    changed[r] += a.since;
                    asked[r] = asked[r] && a.whole + a.since >= 1 && a.whole <= 1;
                }
                right[r] = right[r] && s.ms >= 0 && s.listed == size / 2;
            }
        }
        for (int r = 0; r < 3; ++r) {
            const std::vector<double> paired = Figures::ratios(times[r], times[0]);
            std::printf("    %3d changes/s: Find to buttons back min %5.0f ms, median %5.0f ms; x the calm one beside it "
                        "%.2f / %.2f; %d changes during the searches; asked for 6 lists: %d whole, %d changes or version since%s; "
                        "result %s\n",
                        rates[r], Figures::minimum(times[r]), Figures::median(times[r]), Figures::minimum(paired),
                        Figures::median(paired), changes[r], whole[r], changed[r],
                        asked[r] ? "" : " (WRONG: a list not asked for, or taken whole twice)", right[r] ? "right" : "WRONG");
            ok = ok && right[r] && asked[r] && (r == 0 || Figures::median(paired) <= 2);
        }

        if (size == sizes.first()) {
            // 1,000 ticked, spread over the list, removed through the messenger one by one.
            AddressListModel* list = form.results();
            const int ticked = qMin(1000, list->rowCount());
            const int stride = list->rowCount() / ticked;
            for (int i = 0; i < ticked; ++i)
                list->setChecked(i * stride, i * stride, true);
            QElapsedTimer clock;
            clock.start();
            const std::clock_t cpu = std::clock();
            form.findChild<QPushButton*>(QStringLiteral("Command2"))->click();
            const qint64 ms = clock.elapsed();
            const double ownMs = double(std::clock() - cpu) * 1000.0 / CLOCKS_PER_SEC;
            std::printf("  Remove Selected, %d ticked: %lld ms (goal < 2000), of which %.0f ms CPU in the finder's "
                        "process; %d left listed\n",
                        ticked, ms, ownMs, list->rowCount());
            ok = ok && list->rowCount() == size / 2 - ticked;
        }
    }

    // The reference: the whole search through the window beside the nested scan alone.
    const int small = 2000;
    StandinProcess standin;
    const std::unique_ptr<Form5> reference = open(standin, small);
    if (!reference)
        return 1;
    Form5& form = *reference;
    const Search window = findThroughWindow(form);
    QStringList contacts, reverse;
    for (int i = 0; i < small; ++i)
        contacts.append(address(i));
    for (int i = small / 2; i < small / 2 + small; ++i)
        reverse.append(address(i));
    QElapsedTimer clock;
    clock.start();
    const QStringList nested = nestedScan(contacts, reverse);
    const qint64 nestedMs = clock.elapsed();
    const bool same = nested == form.results()->texts();
    std::printf("%d x %d: window's whole search %.0f ms; nested scan of the lists alone %lld ms (%.0fx); "
                "same result: %s\n",
                small, small, window.ms, nestedMs, window.ms > 0 ? double(nestedMs) / double(window.ms) : 0.0,
                same ? "yes" : "NO");
    ok = ok && same;
    Load::print("at the end");
    if (!ok)
        std::printf("bench_finder: a check failed (see above)\n");
    return ok ? 0 : 1;
}
