// SPDX-License-Identifier: GPL-3.0-or-later
// Where the windows open on a small screen at a scale factor of 2, under a real window manager
// whose frame comes only after the window is mapped: an X display of its own with openbox on it.
#include "Form1.h"
#include "Form2.h"
#include "Form3.h"
#include "MessageBox.h"
#include "WmDisplay.h"

#include <QApplication>
#include <QScreen>
#include <QTest>
#include <QWindow>

#include <memory>

namespace {
WmDisplay display;
}

class TestPlacementWm : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void titleBarStaysOnScreen_data();
    void titleBarStaysOnScreen();
};

void TestPlacementWm::initTestCase()
{
    MessageBox::setRecording(true);
    QVERIFY2(display.startWindowManager(), "openbox did not start");
    QCOMPARE(QGuiApplication::primaryScreen()->availableGeometry(), QRect(0, 0, 700, 400));
}

void TestPlacementWm::cleanupTestCase()
{
    display.stopWindowManager();
}

void TestPlacementWm::titleBarStaysOnScreen_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<bool>("fits");
    // About 648 x 500 and 589 x 412 before their frames, in a work area of 700 x 400.
    QTest::newRow("main window, too tall") << "Form1" << false;
    QTest::newRow("monitor, too tall") << "Form3" << false;
    // 552 x 361: placed as it always was, its client area in the middle.
    QTest::newRow("emoticons, fits") << "Form2" << true;
}

void TestPlacementWm::titleBarStaysOnScreen()
{
    QFETCH(QString, window);
    QFETCH(bool, fits);
    std::unique_ptr<QWidget> form;
    if (window == QLatin1String("Form1"))
        form = std::make_unique<Form1>();
    else if (window == QLatin1String("Form3"))
        form = std::make_unique<Form3>();
    else
        form = std::make_unique<Form2>();
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get(), TestTime::bound(5000)));
    const QSize size = form->size();
    const QRect area = form->screen()->availableGeometry();
    // The frame as the window manager has it (a half-built one reads smaller than the window).
    QWindow* handle = form->windowHandle();
    QTRY_VERIFY_WITH_TIMEOUT(handle->frameGeometry().contains(handle->geometry())
                                 && handle->frameGeometry().height() > handle->height(), 10000);
    if (fits) {
        // Long enough for a move that should not come.
        QTest::qWait(300);
        QVERIFY(qAbs(handle->geometry().center().x() - area.center().x()) <= 1);
        QVERIFY(qAbs(handle->geometry().center().y() - area.center().y()) <= 1);
        QVERIFY2(area.contains(handle->frameGeometry()), "a window that fits lies inside the work area");
    } else {
        // The title bar at the top of the work area, across the middle as before.
        QTRY_COMPARE(handle->frameGeometry().top(), area.top());
        QVERIFY(qAbs(handle->frameGeometry().center().x() - area.center().x()) <= 1);
    }
    // Placed, never shrunk: the controls stand where they were designed.
    QCOMPARE(form->size(), size);
}

int main(int argc, char* argv[])
{
    // 700 x 400 at a scale factor of 2.
    if (!display.start("1400x800x24")) {
        fprintf(stderr, "could not start Xvfb for the window-manager test\n");
        return 1;
    }
    qputenv("QT_SCALE_FACTOR", "2");
    int result = 1;
    {
        QApplication app(argc, argv);
        TestPlacementWm test;
        result = QTest::qExec(&test, argc, argv);
    }
    display.stop();
    return result;
}

#include "tst_placement_wm.moc"
