// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QProcess>

#include <sys/types.h>

// An X display of the test's own (Xvfb) with a real window manager (openbox) on it, for the
// tests that need a window manager's frame. start() runs before the application object, since
// it sets DISPLAY and the xcb platform; the window manager comes after, once Qt can connect.
class WmDisplay {
public:
    // screen: Xvfb's "WxHxD".
    bool start(const QByteArray& screen);
    // Once it frames new windows.
    bool startWindowManager();
    void stopWindowManager();
    // After the application object is gone: Qt does not outlive its display.
    void stop();

private:
    pid_t m_server = 0;
    QProcess m_wm;
};
