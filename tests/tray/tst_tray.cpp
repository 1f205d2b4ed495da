// SPDX-License-Identifier: GPL-3.0-or-later
#include "Language.h"
#include "TrayIcon.h"

#include <QLoggingCategory>
#include <QMenu>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTimer>

using Reason = QSystemTrayIcon::ActivationReason;
// Lets a Reaction travel inside a QVariant, which is how addColumn, newRow and QFETCH carry the
// values of a data row.
Q_DECLARE_METATYPE(TrayIcon::Reaction)

namespace {
// QIcon has no equality operator, so icons are compared by their pixels, all rendered at the same
// 22 by 22 request. A null icon gives a null image, which is what the isNull check on each frame
// relies on.
QImage picture(const QIcon& icon)
{
    return icon.pixmap(22, 22).toImage();
}
} // namespace

// QtTest runs the private slots in the order declared and calls a test once for each row its _data
// partner adds. Each test makes its own TrayIcon, so no frame position carries over from one row
// to the next.
class TestTray : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void framesAreDistinctPictures();
    void staysContinueTheCycle_data();
    void staysContinueTheCycle();
    void tickOutsideTheTrayDoesNothing();
    void reactions_data();
    void reactions();
    void tipIsTheProductName_data();
    void tipIsTheProductName();
};

void TestTray::initTestCase()
{
    // Without a display server Qt's fallback icon cannot hook the X11 tray signal and says so
    // on every show; that says nothing about this class.
    QLoggingCategory::setFilterRules(QStringLiteral("qt.core.qobject.connect.warning=false"));
}

void TestTray::framesAreDistinctPictures()
{
    TrayIcon tray;
    for (int i = 0; i < 3; ++i)
        QVERIFY2(!picture(tray.frame(i)).isNull(), qPrintable(QString::number(i)));
    QVERIFY(picture(tray.frame(0)) != picture(tray.frame(1)));
    QVERIFY(picture(tray.frame(1)) != picture(tray.frame(2)));
    QVERIFY(picture(tray.frame(0)) != picture(tray.frame(2)));
    // Indexes outside 0 to 2 give a null icon; frame() neither wraps nor clamps.
    QVERIFY(tray.frame(-1).isNull());
    QVERIFY(tray.frame(3).isNull());
}

// One number per stay in the tray, and the frames expected over all stays joined together. With
// {5, 2} the first stay shows 0, 1, 2, 0, 1 and the second carries on with 2, 0.
void TestTray::staysContinueTheCycle_data()
{
    QTest::addColumn<QList<int>>("ticksPerStay");
    QTest::addColumn<QList<int>>("framesShown");
    QTest::newRow("one stay") << QList<int>{4} << QList<int>{0, 1, 2, 0};
    QTest::newRow("back after frame 1") << QList<int>{2, 1} << QList<int>{0, 1, 2};
    QTest::newRow("one tick a stay") << QList<int>{1, 1, 1, 1} << QList<int>{0, 1, 2, 0};
    QTest::newRow("long then short") << QList<int>{5, 2} << QList<int>{0, 1, 2, 0, 1, 2, 0};
    // A stay without a tick must not use up a frame: one tick shows 0, the empty stay shows
    // nothing, and the last two ticks show 1 and 2.
    QTest::newRow("stay without a tick") << QList<int>{1, 0, 2} << QList<int>{0, 1, 2};
}

void TestTray::staysContinueTheCycle()
{
    QFETCH(QList<int>, ticksPerStay);
    QFETCH(QList<int>, framesShown);

    TrayIcon tray;
    QCOMPARE(tray.Timer1, tray.findChild<QTimer*>(QStringLiteral("Timer1")));
    QCOMPARE(tray.Timer1->interval(), 1000);
    QVERIFY(!tray.Timer1->isActive());
    QVERIFY(!tray.isShown());
    QCOMPARE(tray.iconFrame(), 0);

    // The test calls tick() itself instead of waiting on the one-second timer. Each emission is
    // taken off the spy as it is checked, so a count of zero at the end proves that no tick
    // emitted twice and that add() and remove() emitted nothing.
    QSignalSpy shown(&tray, &TrayIcon::frameShown);
    QList<int> seen;
    for (int ticks : ticksPerStay) {
        const int frameBefore = tray.iconFrame();
        tray.add();
        QVERIFY(tray.isShown());
        QVERIFY(tray.Timer1->isActive());
        QCOMPARE(tray.iconFrame(), frameBefore);
        // Every stay opens on the plain picture, whatever frame comes next.
        QCOMPARE(picture(tray.currentIcon()), picture(tray.frame(0)));
        for (int t = 0; t < ticks; ++t) {
            tray.tick();
            const QList<QVariant> args = shown.takeFirst();
            const int frame = args.at(0).toInt();
            seen << frame;
            QCOMPARE(picture(args.at(1).value<QIcon>()), picture(tray.frame(frame)));
            QCOMPARE(picture(tray.currentIcon()), picture(tray.frame(frame)));
            // iconFrame() is the frame the next tick will show, not the one on display: after
            // frame 2 it is (2 + 1) % 3 = 0.
            QCOMPARE(tray.iconFrame(), (frame + 1) % 3);
        }
        tray.remove();
        QVERIFY(!tray.isShown());
        QVERIFY(!tray.Timer1->isActive());
    }
    QCOMPARE(seen, framesShown);
    QCOMPARE(shown.count(), 0);
}

// Of the three ticks only the one between add() and remove() counts: one signal, and the position
// moves from 0 to 1.
void TestTray::tickOutsideTheTrayDoesNothing()
{
    TrayIcon tray;
    QSignalSpy shown(&tray, &TrayIcon::frameShown);
    tray.tick();
    tray.add();
    tray.tick();
    tray.remove();
    tray.tick();
    QCOMPARE(shown.count(), 1);
    QCOMPARE(tray.iconFrame(), 1);
}

void TestTray::reactions_data()
{
    QTest::addColumn<Reason>("reason");
    QTest::addColumn<bool>("hostedOverDBus");
    QTest::addColumn<TrayIcon::Reaction>("reaction");
    using R = TrayIcon::Reaction;
    QTest::newRow("X11 double click") << QSystemTrayIcon::DoubleClick << false << R::Restore;
    QTest::newRow("X11 single click") << QSystemTrayIcon::Trigger << false << R::None;
    // Qt opens the context menu itself; reacting as well would show it twice.
    QTest::newRow("X11 right click") << QSystemTrayIcon::Context << false << R::None;
    QTest::newRow("X11 middle click") << QSystemTrayIcon::MiddleClick << false << R::None;
    QTest::newRow("X11 unknown") << QSystemTrayIcon::Unknown << false << R::None;
    QTest::newRow("D-Bus activation") << QSystemTrayIcon::Trigger << true << R::Restore;
    QTest::newRow("D-Bus context menu") << QSystemTrayIcon::Context << true << R::None;
    QTest::newRow("D-Bus secondary activation") << QSystemTrayIcon::MiddleClick << true << R::None;
}

void TestTray::reactions()
{
    QFETCH(Reason, reason);
    QFETCH(bool, hostedOverDBus);
    QFETCH(TrayIcon::Reaction, reaction);
    // The mapping itself is checked for every row, D-Bus ones included, before the rows part ways.
    QCOMPARE(TrayIcon::reactionFor(reason, hostedOverDBus), reaction);
    if (hostedOverDBus)
        return; // through the real protocol in the main window's tray test

    // The same activation arriving from the icon itself, which here has no D-Bus host.
    TrayIcon tray;
    QMenu menu;
    tray.setContextMenu(&menu);
    tray.add();
    QVERIFY(!tray.hostedOverDBus());
    auto* icon = tray.findChild<QSystemTrayIcon*>();
    QVERIFY(icon);
    QSignalSpy restore(&tray, &TrayIcon::restoreRequested);
    // Qt signals are public, so emitting one here stands in for a real click.
    emit icon->activated(reason);
    QCOMPARE(restore.count(), reaction == TrayIcon::Reaction::Restore ? 1 : 0);
    QVERIFY(!menu.isVisible());
    // A restore request leaves the icon in place; taking it out of the tray is up to whoever
    // receives the signal.
    QVERIFY(tray.isShown());
}

void TestTray::tipIsTheProductName_data()
{
    QTest::addColumn<int>("offset");
    QTest::newRow("English") << 0;
    QTest::newRow("Arabic") << 1000;
}

void TestTray::tipIsTheProductName()
{
    QFETCH(int, offset);
    LanguageOffset = qint16(offset);
    TrayIcon tray;
    tray.add();
    // Put back before the comparisons, because a failing QCOMPARE returns at once and would leave
    // the global offset set for whatever runs next.
    LanguageOffset = 0;
    // Both rows expect the same text, so the tip does not change with the language; the inner Qt
    // icon must carry it as well as the wrapper.
    QCOMPARE(tray.toolTip(), QStringLiteral("Corvello"));
    QCOMPARE(tray.findChild<QSystemTrayIcon*>()->toolTip(), QStringLiteral("Corvello"));
}

QTEST_MAIN(TestTray)
#include "tst_tray.moc"
