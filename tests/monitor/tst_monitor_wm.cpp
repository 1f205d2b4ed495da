// SPDX-License-Identifier: GPL-3.0-or-later
// The contacts monitor under a real window manager, whose frame is known only after the window
// is first shown: an X display of its own (Xvfb) with openbox on it.
#include "Controls.h"
#include "Form3.h"
#include "MessageBox.h"
#include "Twips.h"

#include <QApplication>
#include <QCheckBox>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include <csignal>
#include <cstdlib>

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

pid_t displayServer = 0;

bool startDisplay()
{
    int fds[2];
    if (::pipe(fds) != 0)
        return false;
    displayServer = ::fork();
    if (displayServer == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        ::close(fds[0]);
        const QByteArray fd = QByteArray::number(fds[1]);
        ::execlp("Xvfb", "Xvfb", "-displayfd", fd.constData(), "-screen", "0", "1024x768x24", "-nolisten", "tcp",
                 static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(fds[1]);
    QByteArray number;
    char c;
    while (::read(fds[0], &c, 1) == 1 && c != '\n')
        number += c;
    ::close(fds[0]);
    if (displayServer < 0 || number.isEmpty())
        return false;
    qputenv("DISPLAY", ":" + number);
    return true;
}

void stopDisplay()
{
    if (displayServer > 0) {
        ::kill(displayServer, SIGTERM);
        ::waitpid(displayServer, nullptr, 0);
    }
}

// The window manager runs before the program starts, as on a desktop: Qt reads what the window
// manager supports when it connects, and a window manager that comes later is one it may not
// learn the frame from.
pid_t windowManager = 0;

bool startWindowManager()
{
    windowManager = ::fork();
    if (windowManager == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        ::execlp("openbox", "openbox", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    if (windowManager < 0)
        return false;
    // It has taken the display once it names itself on the root window.
    for (int i = 0; i < 200; ++i) {
        if (std::system("xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'") == 0)
            return true;
        ::usleep(50000);
    }
    return false;
}

void stopWindowManager()
{
    if (windowManager > 0) {
        ::kill(windowManager, SIGTERM);
        ::waitpid(windowManager, nullptr, 0);
    }
}

} // namespace

class TestMonitorWm : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void controlsStandAtTheirPlacesOnFirstShow();
};

void TestMonitorWm::initTestCase()
{
    MessageBox::setRecording(true);
}

void TestMonitorWm::controlsStandAtTheirPlacesOnFirstShow()
{
    Form3 form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // Known a moment after the window is mapped; the test itself resizes nothing.
    QTRY_VERIFY_WITH_TIMEOUT(form.frameGeometry().height() > form.height(), 10000);
    const QRect outer = form.frameGeometry();
    const int W = Twips::fromPixels(outer.width());
    const int H = Twips::fromPixels(outer.height());
    const int checkTop = Twips::toPixels(H - 1305);
    QTRY_COMPARE(control<QCheckBox>(&form, "chkOffline")->y(), checkTop);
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
    if (!startDisplay()) {
        fprintf(stderr, "could not start Xvfb for the window-manager test\n");
        return 1;
    }
    if (!startWindowManager()) {
        fprintf(stderr, "could not start openbox for the window-manager test\n");
        stopWindowManager();
        stopDisplay();
        return 1;
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    int result = 1;
    {
        QApplication app(argc, argv);
        TestMonitorWm test;
        result = QTest::qExec(&test, argc, argv);
    }
    stopWindowManager();
    stopDisplay();
    return result;
}

#include "tst_monitor_wm.moc"
