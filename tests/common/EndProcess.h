// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "TestTime.h"

#include <QProcess>

// Asks a child the test started to end (SIGTERM, so it ends cleanly), then makes it.
inline void endProcess(QProcess& p, int graceMs = 5000)
{
    if (p.state() == QProcess::NotRunning)
        return;
    p.terminate();
    if (!p.waitForFinished(TestTime::bound(graceMs))) {
        p.kill();
        p.waitForFinished(TestTime::bound(2000));
    }
}
