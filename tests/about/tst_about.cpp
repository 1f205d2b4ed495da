// SPDX-License-Identifier: GPL-3.0-or-later
#include "CorvelloVersion.h"
#include "Twips.h"
#include "frmAbout.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

namespace {
// Heights are in twips, 15 to a pixel: 6060 / 15 = 404, so the fully open box is as high as it is
// wide.
constexpr int fullHeight = 6060;
constexpr int fullWidthPx = 404;

// Where the box's top belongs for a height of h twips: half the rest of its screen above it.
int centredTop(const frmAbout& box, int h)
{
    const QRect g = box.screen()->geometry();
    // The halving is done in twips and rounded to pixels once. On a screen 800 pixels high, a
    // height of 3000 leaves (12000 - 3000) / 2 = 4500 twips, a top 300 pixels down.
    return g.top() + Twips::toPixels((Twips::fromPixels(g.height()) - h) / 2.0);
}

void openFully(frmAbout& box)
{
    // Opening takes 61 ticks; the limit of 100 keeps a timer that fails to stop from hanging the
    // test.
    for (int i = 0; i < 100 && box.Timer1->isActive(); ++i)
        box.tickOpen();
}
} // namespace

// Checks the about box by calling its tick methods directly, so that heights and tick counts do
// not depend on how quickly the timers fire. QTest runs the private slots as tests and feeds each
// one from the _data slot of the same name, where there is one.
class TestAbout : public QObject {
    Q_OBJECT
private slots:
    void loadsAsBorderlessZeroHeightStrip();
    void opensInStepsOf100AboutTheCentre();
    void clickRollsUpFromCurrentHeight_data();
    void clickRollsUpFromCurrentHeight();
    void keysActAsTheClick_data();
    void keysActAsTheClick();
    void titleNamesTheVersion();
    void blocksParentUntilRolledUp();
};

void TestAbout::loadsAsBorderlessZeroHeightStrip()
{
    frmAbout box;
    QVERIFY(box.windowFlags().testFlag(Qt::FramelessWindowHint));
    QCOMPARE(box.windowType(), Qt::Dialog);
    QVERIFY(box.isModal());
    // The height in twips starts at 0 while the widget is one pixel high, so the two are checked
    // apart. The picture already has its full size and is uncovered as the box grows.
    QCOMPARE(box.heightTwips(), 0);
    QCOMPARE(box.height(), 1);
    QCOMPARE(box.width(), fullWidthPx);
    QCOMPARE(box.Picture1, box.findChild<QLabel*>(QStringLiteral("Picture1")));
    QCOMPARE(box.Picture1->geometry(), QRect(0, 0, fullWidthPx, fullWidthPx));
    QCOMPARE(box.pictureHeightTwips(), fullHeight);
    QVERIFY(!box.Picture1->pixmap().isNull());
    QCOMPARE(box.Picture1->pixmap().size(), QSize(400, 400));
    QCOMPARE(box.Timer1, box.findChild<QTimer*>(QStringLiteral("Timer1")));
    QCOMPARE(box.Timer2, box.findChild<QTimer*>(QStringLiteral("Timer2")));
    QVERIFY(box.Timer1->isActive());
    QCOMPARE(box.Timer1->interval(), 50);
    QVERIFY(!box.Timer2->isActive());
    QCOMPARE(box.Timer2->interval(), 10);
    const QRect g = box.screen()->geometry();
    QCOMPARE(box.x(), g.left() + (g.width() - fullWidthPx) / 2);
    QCOMPARE(box.y(), centredTop(box, 0));
}

// Sixty steps of 100 reach 6000 twips and the 61st adds the last 60. The box is centred anew at
// each of the first sixty, so it grows up and down alike.
void TestAbout::opensInStepsOf100AboutTheCentre()
{
    frmAbout box;
    box.show();
    const int left = box.x();
    for (int step = 1; step <= 60; ++step) {
        box.tickOpen();
        QCOMPARE(box.heightTwips(), step * 100);
        QCOMPARE(box.height(), Twips::toPixels(step * 100));
        QCOMPARE(box.y(), centredTop(box, step * 100));
        QCOMPARE(box.width(), fullWidthPx);
        QCOMPARE(box.x(), left);
        QVERIFY(box.Timer1->isActive());
    }
    // The last 60 twips come in one step that leaves the top where it was.
    const int topBefore = box.y();
    box.tickOpen();
    QCOMPARE(box.heightTwips(), fullHeight);
    QCOMPARE(box.height(), fullWidthPx);
    QCOMPARE(box.y(), topBefore);
    // Centring the last 60 twips would have moved the top up by 30 twips, which is 2 pixels. This
    // makes sure that the unchanged top is not just a rounding effect.
    QVERIFY(box.y() != centredTop(box, fullHeight));
    QVERIFY(!box.Timer1->isActive());
    QVERIFY(!box.Timer2->isActive());
    QVERIFY(box.isVisible());
}

void TestAbout::clickRollsUpFromCurrentHeight_data()
{
    // closeTicks is the height divided by 60, rounded up, plus one tick that closes the box at
    // height 0. For 500 that is 9 + 1 = 10, and for 6060 it is 101 + 1 = 102.
    QTest::addColumn<int>("openTicks");
    QTest::addColumn<int>("heightAtClick");
    QTest::addColumn<int>("closeTicks"); // including the final one that closes the box
    QTest::newRow("at once") << 0 << 0 << 1;
    QTest::newRow("after one step") << 1 << 100 << 3;           // 40, 0, close
    QTest::newRow("not a multiple of 60") << 5 << 500 << 10;    // 440 ... 20, 0, close
    QTest::newRow("halfway") << 30 << 3000 << 51;
    QTest::newRow("fully open") << 61 << fullHeight << 102;
}

void TestAbout::clickRollsUpFromCurrentHeight()
{
    QFETCH(int, openTicks);
    QFETCH(int, heightAtClick);
    QFETCH(int, closeTicks);

    frmAbout box;
    QSignalSpy accepted(&box, &QDialog::accepted);
    box.show();
    for (int i = 0; i < openTicks; ++i)
        box.tickOpen();
    QCOMPARE(box.heightTwips(), heightAtClick);

    // The point lies near the top of the picture, which keeps its full geometry even while the box
    // is a strip one pixel high.
    QTest::mouseClick(box.Picture1, Qt::LeftButton, {}, QPoint(10, 1));
    QVERIFY(!box.Timer1->isActive());
    QVERIFY(box.Timer2->isActive());
    // The click itself only swaps the timers; the height first changes with the next closing tick.
    QCOMPARE(box.heightTwips(), heightAtClick);

    // A second click while rolling up changes nothing.
    QTest::mouseClick(box.Picture1, Qt::LeftButton, {}, QPoint(10, 1));
    QVERIFY(!box.Timer1->isActive());

    int ticks = 0;
    int previous = heightAtClick;
    // The longest row needs 102 ticks, so 200 is reached only if the box fails to close.
    while (box.isVisible() && ticks < 200) {
        box.tickClose();
        ++ticks;
        // The tick that closes the box is counted, but has no new height to compare.
        if (!box.isVisible())
            break;
        QCOMPARE(box.heightTwips(), qMax(0, previous - 60));
        QVERIFY(box.heightTwips() >= 0);
        QCOMPARE(box.y(), centredTop(box, box.heightTwips()));
        QCOMPARE(box.width(), fullWidthPx);
        previous = box.heightTwips();
    }
    QCOMPARE(ticks, closeTicks);
    // The box was seen at height 0 before it closed, so the roll-up was not cut short.
    QCOMPARE(previous, 0);
    QCOMPARE(accepted.count(), 1);
    QCOMPARE(box.result(), int(QDialog::Accepted));
    QVERIFY(!box.Timer2->isActive());
}

void TestAbout::keysActAsTheClick_data()
{
    QTest::addColumn<int>("key");
    QTest::newRow("Escape") << int(Qt::Key_Escape);
    QTest::newRow("Return") << int(Qt::Key_Return);
    QTest::newRow("Enter") << int(Qt::Key_Enter);
    QTest::newRow("Space") << int(Qt::Key_Space);
}

void TestAbout::keysActAsTheClick()
{
    QFETCH(int, key);
    frmAbout box;
    box.show();
    openFully(box);
    // The key reaches whatever has the focus in the box: its picture.
    QCOMPARE(box.focusProxy(), box.Picture1);
    QTest::keyClick(box.Picture1, Qt::Key(key));
    // The roll-up starts as after a click; it is still the only way the box ends.
    QVERIFY(box.Timer2->isActive());
    // Still visible right after the key: Escape must not close the box at once, as it would an
    // ordinary dialog.
    QVERIFY(box.isVisible());
    for (int i = 0; i < 200 && box.isVisible(); ++i)
        box.tickClose();
    QVERIFY(!box.isVisible());
    QCOMPARE(box.result(), int(QDialog::Accepted));
}

void TestAbout::titleNamesTheVersion()
{
    frmAbout box;
    QCOMPARE(box.windowTitle(), QStringLiteral("About Corvello " CORVELLO_VERSION));
    QCOMPARE(box.Picture1->accessibleName(), box.windowTitle());
}

void TestAbout::blocksParentUntilRolledUp()
{
    QWidget parent;
    auto* button = new QPushButton(QStringLiteral("x"), &parent);
    button->resize(100, 40);
    parent.resize(200, 100);
    parent.show();
    QVERIFY(QTest::qWaitForWindowExposed(&parent));
    QSignalSpy pressed(button, &QPushButton::clicked);
    QWindow* parentWindow = parent.windowHandle();
    const QPoint onButton = button->geometry().center();

    // A first click with no box open proves that a click sent this way does reach the button.
    // Without it, the blocked clicks below would prove nothing.
    QTest::mouseClick(parentWindow, Qt::LeftButton, {}, onButton);
    QCOMPARE(pressed.count(), 1);

    frmAbout box(&parent);
    bool sawModal = false;
    // Stays -1 if the timer's code does not run, which the comparison with 1 then reports.
    int clicksWhileOpen = -1;
    // exec() does not return until the box closes, so the steps are queued beforehand and run
    // inside its event loop.
    QTimer::singleShot(0, &box, [&] {
        // The clicks go to the parent's window rather than to the button widget, because an event
        // sent straight to the widget would not pass through the modal blocking under test.
        sawModal = QApplication::activeModalWidget() == &box;
        // Blocked from the first strip on, and still once fully open.
        QTest::mouseClick(parentWindow, Qt::LeftButton, {}, onButton);
        openFully(box);
        QTest::mouseClick(parentWindow, Qt::LeftButton, {}, onButton);
        clicksWhileOpen = pressed.count();
        QTest::mouseClick(box.Picture1, Qt::LeftButton, {}, QPoint(10, 10));
        for (int i = 0; i < 200 && box.isVisible(); ++i)
            box.tickClose();
        if (box.isVisible())
            box.reject(); // never leave the test stuck in exec()
    });
    const int result = box.exec();

    QVERIFY(sawModal);
    QCOMPARE(clicksWhileOpen, 1);
    QCOMPARE(result, int(QDialog::Accepted));
    QVERIFY(QApplication::activeModalWidget() == nullptr);
    QTest::mouseClick(parentWindow, Qt::LeftButton, {}, onButton);
    QCOMPARE(pressed.count(), 2);
}

QTEST_MAIN(TestAbout)
#include "tst_about.moc"
