// SPDX-License-Identifier: GPL-3.0-or-later
#include "WmDisplay.h"

#include "EndProcess.h"
#include "TestTime.h"

#include <QTest>
#include <QWindow>

#include <csignal>

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The window manager has taken the display once it names itself on the root window.
bool windowManagerReady()
{
    QProcess xprop;
    xprop.start(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")});
    return xprop.waitForFinished(TestTime::bound(5000)) && xprop.readAllStandardOutput().contains("window id");
}

} // namespace

bool WmDisplay::start(const QByteArray& screen)
{
    int fds[2];
    if (::pipe(fds) != 0)
        return false;
    m_server = ::fork();
    if (m_server == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        ::close(fds[0]);
        const QByteArray fd = QByteArray::number(fds[1]);
        ::execlp("Xvfb", "Xvfb", "-displayfd", fd.constData(), "-screen", "0", screen.constData(), "-nolisten", "tcp",
                 static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(fds[1]);
    QByteArray number;
    char c;
    while (::read(fds[0], &c, 1) == 1 && c != '\n')
        number += c;
    ::close(fds[0]);
    if (m_server < 0 || number.isEmpty())
        return false;
    qputenv("DISPLAY", ":" + number);
    qputenv("QT_QPA_PLATFORM", "xcb");
    return true;
}

bool WmDisplay::startWindowManager()
{
    m_wm.start(QStringLiteral("openbox"), {});
    if (!m_wm.waitForStarted() || !QTest::qWaitFor(windowManagerReady, TestTime::bound(10000)))
        return false;
    // It names itself before it takes windows in, and a window mapped while it is starting up
    // stays unmapped: a window of the test's own is shown until the window manager frames it.
    QWindow probe;
    probe.resize(20, 20);
    for (int attempt = 0; attempt < 60; ++attempt) {
        probe.show();
        if (QTest::qWaitFor([&probe] { return probe.frameMargins().top() > 0; }, TestTime::bound(500)))
            return true;
        probe.hide();
    }
    return false;
}

void WmDisplay::stopWindowManager()
{
    endProcess(m_wm);
}

void WmDisplay::stop()
{
    stopWindowManager();
    if (m_server > 0) {
        ::kill(m_server, SIGTERM);
        ::waitpid(m_server, nullptr, 0);
        m_server = 0;
    }
}
