// SPDX-License-Identifier: GPL-3.0-or-later
// The contacts monitor over a large contact list: how long the tree takes to load, how long a
// watched contact's change of state takes to move its node (both options off, so moves only),
// and the processor time of one popup's whole life beside that of the monitor left idle.
//
//   bench_monitor [CONTACTS]     (default 10000; run under dbus-run-session)

#include "BenchProfile.h"
#include "Burst.h"
#include "Figures.h"
#include "Load.h"
#include "Form3.h"
#include "Form4.h"
#include "Language.h"
#include "MessageBox.h"
#include "MessengerLink.h"
#include "MessengerUser.h"
#include "MonitorTables.h"
#include "StandinProcess.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QPointer>
#include <QTest>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {

using BenchProfile::contactAddress;

constexpr int states[] = {2, 10, 14, 34, 50, 66, 1};

QJsonObject profile(int contacts)
{
    QJsonArray people;
    QJsonArray list;
    for (int i = 0; i < contacts; ++i) {
        people.append(QJsonObject{{"address", contactAddress(i)}, {"name", QStringLiteral("Contact %1").arg(i)},
                                  {"state", states[i % 7]}});
        list.append(contactAddress(i));
    }
    return {{"account", QJsonObject{{"address", "me@example.com"}, {"name", "Me"}, {"state", 2}}},
            {"people", people},
            {"contactList", list}};
}

double cpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// Runs the event loop for ms milliseconds (or until done()); the process's processor time
// meanwhile as a share of one core.
double cpuShare(int ms, const std::function<bool()>& done = {})
{
    QElapsedTimer wall;
    wall.start();
    const double before = cpuSeconds();
    while (wall.elapsed() < ms && !(done && done()))
        QTest::qWait(20);
    return (cpuSeconds() - before) / (double(wall.elapsed()) / 1000.0) * 100.0;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const int contacts = argc > 1 ? QByteArray(argv[1]).toInt() : 10000;
    if (contacts <= 0) {
        std::fprintf(stderr, "usage: bench_monitor [CONTACTS]\n");
        return 2;
    }
    auto* bus = QDBusConnection::sessionBus().interface();
    if (!bus || bus->isServiceRegistered(QString::fromLatin1(MessengerBus::service)).value()) {
        std::fprintf(stderr, "bench_monitor: needs a private session bus of its own; run it under dbus-run-session\n");
        return 2;
    }
    MessageBox::setRecording(true);
    Load::print("at the start");
    StandinProcess standin;
    if (!standin.start(profile(contacts))) {
        std::fprintf(stderr, "bench_monitor: %s\n", qPrintable(standin.lastError()));
        return 1;
    }
    std::printf("monitor over %d contacts (%s platform)\n", contacts, qPrintable(QGuiApplication::platformName()));

    // (a) Loading: the list read from the messenger and the whole tree built; then shown.
    std::vector<double> loads;
    std::vector<double> shows;
    for (int run = 0; run < 5; ++run) {
        QElapsedTimer t;
        t.start();
        auto* form = new Form3;
        loads.push_back(t.nsecsElapsed() / 1e6);
        form->show();
        (void)QTest::qWaitForWindowExposed(form);
        QCoreApplication::processEvents();
        shows.push_back(t.nsecsElapsed() / 1e6);
        delete form;
    }
    std::printf("(a) load: %.1f ms (median of 5), shown and painted: %.1f ms   goal < 200 ms\n", Figures::median(loads),
                Figures::median(shows));

    // (b) Moves: every contact watched, both options off, the window shown with every group open.
    auto* form = new Form3;
    form->show();
    (void)QTest::qWaitForWindowExposed(form);
    QTreeWidgetItem* root = form->node("R");
    for (int g = 0; g < root->childCount(); ++g) {
        root->child(g)->setCheckState(0, Qt::Checked);
        root->child(g)->setExpanded(true);
    }
    QCoreApplication::processEvents();

    // b1: one change per contact, each to the next group's state, as the link hands them over.
    auto moveAll = [&](int round) {
        QElapsedTimer t;
        t.start();
        for (int i = 0; i < contacts; ++i) {
            const int prev = states[(i + round) % 7];
            const int next = states[(i + round + 1) % 7];
            form->OnUserStateChanged(MessengerUser({contactAddress(i), QStringLiteral("Contact %1").arg(i), next}),
                                     prev);
        }
        const double us = t.nsecsElapsed() / 1e3 / contacts;
        QCoreApplication::processEvents();
        int moved = 0;
        for (int i = 0; i < contacts; ++i) {
            const QTreeWidgetItem* n = form->node(contactAddress(i));
            const char* group = MonitorTables::groupForState(states[(i + round + 1) % 7])->key;
            if (n && Form3::keyOf(n->parent()) == QLatin1String(group))
                ++moved;
        }
        return std::pair{us, moved};
    };
    const auto [openUs, openMoved] = moveAll(0);
    std::printf("(b) %d changes, %d nodes moved, every group open: %.1f us a change   goal < 50 us\n", contacts,
                openMoved, openUs);
    for (int g = 0; g < root->childCount(); ++g)
        root->child(g)->setExpanded(false);
    QCoreApplication::processEvents();
    const auto [closedUs, closedMoved] = moveAll(1);
    std::printf("    %d changes, %d nodes moved, groups closed: %.1f us a change\n", contacts, closedMoved, closedUs);
    const int moved = std::min(openMoved, closedMoved);

    {
        MessengerLink probe(MessengerLink::Events::Off);
        QElapsedTimer r;
        r.start();
        for (int i = 0; i < 2000; ++i)
            (void)probe.LocalState();
        std::printf("    one LocalState round trip: %.1f us\n", r.nsecsElapsed() / 1e3 / 2000);
    }
    // The cost of the node search alone, by index against a walk of every node in order.
    QElapsedTimer s;
    s.start();
    int found = 0;
    for (int i = 0; i < contacts; i += 10)
        found += form->node(contactAddress(i)) != nullptr;
    const double indexUs = s.nsecsElapsed() / 1e3 / (contacts / 10);
    s.restart();
    for (int i = 0; i < contacts; i += 10) {
        const QString key = contactAddress(i);
        for (QTreeWidgetItemIterator it(form->findChild<QTreeWidget*>("TreeView1")); *it; ++it) {
            if (Form3::keyOf(*it) == key) {
                ++found;
                break;
            }
        }
    }
    const double walkUs = s.nsecsElapsed() / 1e3 / (contacts / 10);
    std::printf("    node search: %.2f us by index, %.1f us by walking the nodes (%d found)\n", indexUs, walkUs, found);

    // b2: end to end, the messenger raising changes of one watched contact as fast as the bus takes them.
    MessengerLink counter;
    int heard = 0;
    QObject::connect(&counter, &MessengerLink::OnUserStateChanged, [&] { ++heard; });
    const qint64 ms = Burst::run(contactAddress(0), contacts, [&] { return heard >= contacts; });
    if (ms > 0)
        std::printf("    end to end through the bus: %d changes in %lld ms, %.1f us a change\n", contacts,
                    static_cast<long long>(ms), ms * 1000.0 / contacts);

    // (c) One popup's whole life (slide in, hold, slide out) with the monitor shown, and (d) the
    // monitor alone, idle, for as long: the popup's own share is the difference. They take turns.
    std::vector<double> idle;
    std::vector<double> withPopup;
    std::vector<double> own;
    double lifeSeconds = 0;
    for (int round = 0; round < 3; ++round) {
        QTest::qWait(500);
        QPointer<Form4> popup = new Form4;
        popup->lblState->setText(resText(127));
        popup->Image1->setPixmap(MonitorTables::picture(3).pixmap(16, 16));
        popup->lblNickname->setText(QStringLiteral("Contact 0"));
        popup->lblEmail->setText(QStringLiteral("(%1)").arg(contactAddress(0)));
        popup->show();
        QElapsedTimer life;
        life.start();
        withPopup.push_back(cpuShare(20000, [&] { return popup.isNull(); }));
        lifeSeconds = life.elapsed() / 1000.0;
        QTest::qWait(500);
        idle.push_back(cpuShare(int(lifeSeconds * 1000)));
        own.push_back(withPopup.back() - idle.back());
    }
    std::printf("(d) monitor idle: %.2f %% of one core (median of 3 x %.1f s)\n", Figures::median(idle), lifeSeconds);
    std::printf("(c) one popup's life, %.2f s: %.2f %% of one core with the idle monitor; the popup's own share "
                "%.2f %% (median of 3; min %.2f, the first popup %.2f)   goal < 2 %%\n",
                lifeSeconds, Figures::median(withPopup), Figures::median(own), Figures::minimum(own),
                own.front());
    delete form;
    Load::print("at the end");
    return moved == contacts ? 0 : 1;
}
