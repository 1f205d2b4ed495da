// SPDX-License-Identifier: GPL-3.0-or-later
// The contacts monitor under a real window manager, whose frame is known only after the window
// is first shown: an X display of its own (Xvfb) with openbox on it.
#include "Controls.h"
#include "Form3.h"
#include "MessageBox.h"
#include "Twips.h"
#include "WmDisplay.h"

#include <QApplication>
#include <QCheckBox>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <QWindow>

namespace {
WmDisplay display;
}

class TestMonitorWm : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void controlsStandAtTheirPlacesOnFirstShow();
};

void TestMonitorWm::initTestCase()
{
    MessageBox::setRecording(true);
    QVERIFY2(display.startWindowManager(), "openbox did not start");
}

void TestMonitorWm::cleanupTestCase()
{
    display.stopWindowManager();
}

void TestMonitorWm::controlsStandAtTheirPlacesOnFirstShow()
{
    Form3 form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form, TestTime::bound(5000)));
    // Known a moment after the window is mapped; the test itself resizes nothing. Read from the
    // window itself: the widget keeps the frame it saw at its last move or resize.
    QWindow* window = form.windowHandle();
    // While the window manager takes the window in, its frame reads half-done for a moment: the
    // rules hold once they agree with the frame it has.
    const auto checkTopNow = [&] { return Twips::toPixels(Twips::fromPixels(window->frameGeometry().height()) - 1305); };
    QTRY_VERIFY_WITH_TIMEOUT(window->frameGeometry().height() > form.height()
                                 && control<QCheckBox>(&form, "chkOffline")->y() == checkTopNow(),
                             10000);
    const QRect outer = window->frameGeometry();
    const int W = Twips::fromPixels(outer.width());
    const int H = Twips::fromPixels(outer.height());
    const int checkTop = Twips::toPixels(H - 1305);
    QCOMPARE(control<QCheckBox>(&form, "chkState")->y(), checkTop);
    QCOMPARE(control<QPushButton>(&form, "cmdOK")->pos(), QPoint(Twips::toPixels(W - 1755), Twips::toPixels(H - 1305 + 340)));
    QCOMPARE(control<QPushButton>(&form, "Command1")->pos(), QPoint(Twips::toPixels(W - 915), Twips::toPixels(H - 1305 + 340)));
    QCOMPARE(control<QTreeWidget>(&form, "TreeView1")->height(), Twips::toPixels(H - 1305 - 225));
    // With a frame of a classic caption's height the check boxes and the tree stand at the
    // design's own places.
    if (outer.height() - form.height() == 27) {
        QCOMPARE(control<QCheckBox>(&form, "chkOffline")->y(), Twips::toPixels(5280));
        QCOMPARE(control<QTreeWidget>(&form, "TreeView1")->height(), Twips::toPixels(5055));
    }
}

int main(int argc, char* argv[])
{
    if (!display.start("1024x768x24")) {
        fprintf(stderr, "could not start Xvfb for the window-manager test\n");
        return 1;
    }
    int result = 1;
    {
        QApplication app(argc, argv);
        TestMonitorWm test;
        result = QTest::qExec(&test, argc, argv);
    }
    display.stop();
    return result;
}

#include "tst_monitor_wm.moc"
