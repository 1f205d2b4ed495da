// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QProcess>

// Asks a child the test started to end (SIGTERM, so it ends cleanly), then makes it.
inline void endProcess(QProcess& p, int graceMs = 5000)
{
    if (p.state() == QProcess::NotRunning)
        return;
    p.terminate();
    if (!p.waitForFinished(graceMs)) {
        p.kill();
        p.waitForFinished(2000);
    }
}
