// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>

class QObject;

// SIGTERM (a logout, a service manager), SIGHUP (the terminal went away) and SIGINT (Ctrl-C) end
// the program through its own way of ending: `end` runs on the event loop, told the signal, the
// first time one comes. Taken through a socket pair, so that nothing unsafe runs inside the signal
// handler and it never waits. A second signal while the end is under way ends the program at once,
// as if nothing had been asked. owner keeps the watcher.
void onEndSignal(QObject* owner, std::function<void(int signal)> end);
