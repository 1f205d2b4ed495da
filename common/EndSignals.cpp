// SPDX-License-Identifier: GPL-3.0-or-later
#include "EndSignals.h"

#include <QObject>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int signalPipe[2] = {-1, -1};
const int endSignals[] = {SIGTERM, SIGHUP, SIGINT};

void onSignal(int signal)
{
    const int saved = errno;
    const unsigned char c = static_cast<unsigned char>(signal);
    // The pipe is non-blocking: with its buffer full, one more signal adds nothing.
    [[maybe_unused]] const ssize_t n = ::write(signalPipe[1], &c, 1);
    errno = saved;
}

} // namespace

void onEndSignal(QObject* owner, std::function<void(int signal)> end)
{
    if (signalPipe[0] < 0 && ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, signalPipe) != 0)
        return;
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, owner);
    QObject::connect(notifier, &QSocketNotifier::activated, owner, [notifier, end = std::move(end)] {
        unsigned char c = 0;
        if (::read(signalPipe[0], &c, 1) != 1)
            return;
        // Once: from now on a signal does what it does by default.
        notifier->setEnabled(false);
        for (const int s : endSignals)
            std::signal(s, SIG_DFL);
        end(c);
    });
    struct sigaction sa = {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (const int s : endSignals)
        sigaction(s, &sa, nullptr);
}
