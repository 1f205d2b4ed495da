// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

class QObject;

// SIGTERM and SIGINT end the event loop cleanly (through a socket pair, so nothing unsafe runs
// inside the signal handler). owner keeps the watcher.
void quitOnTerminate(QObject* owner);
