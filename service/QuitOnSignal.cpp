// SPDX-License-Identifier: GPL-3.0-or-later
#include "QuitOnSignal.h"

#include "EndSignals.h"

#include <QCoreApplication>

// Quits the event loop from onEndSignal's callback, whichever signal arrived.
void quitOnTerminate(QObject* owner)
{
    onEndSignal(owner, [](int) { QCoreApplication::quit(); });
}
