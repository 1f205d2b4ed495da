// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

class QObject;

// SIGTERM, SIGHUP and SIGINT end the event loop cleanly (EndSignals). owner keeps the watcher.
void quitOnTerminate(QObject* owner);
