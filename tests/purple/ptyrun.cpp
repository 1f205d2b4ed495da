// SPDX-License-Identifier: GPL-3.0-or-later
// ptyrun LOG PROGRAM [ARGS...]: runs a terminal program on a pseudo-terminal of its own, as a
// person's terminal would: what comes on standard input is typed into it, what it draws is
// copied to LOG (for a failing test's diagnosis), and ptyrun ends with it. SIGTERM, SIGINT and
// SIGHUP are passed on to the program, so the test can end it as it ends any child.
#include <pty.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace {
volatile sig_atomic_t child = 0;

void forward(int sig)
{
    if (child > 0)
        ::kill(child, sig);
}
}

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fputs("usage: ptyrun LOG PROGRAM [ARGS...]\n", stderr);
        return 2;
    }
    const int log = ::open(argv[1], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (log < 0) {
        std::perror(argv[1]);
        return 2;
    }
    winsize size{};
    size.ws_row = 40;
    size.ws_col = 120;
    int master = -1;
    const pid_t pid = ::forkpty(&master, nullptr, nullptr, &size);
    if (pid < 0) {
        std::perror("forkpty");
        return 2;
    }
    if (pid == 0) {
        ::execvp(argv[2], argv + 2);
        std::perror(argv[2]);
        ::_exit(127);
    }
    child = pid;
    struct sigaction sa {};
    sa.sa_handler = forward;
    ::sigemptyset(&sa.sa_mask);
    for (const int sig : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(sig, &sa, nullptr);

    // Drain the terminal so the program never blocks on a full one; stop once it is gone.
    char buf[65536];
    bool typing = true;
    for (;;) {
        pollfd p[2]{{master, POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
        const int n = ::poll(p, typing ? 2 : 1, 200);
        if (n > 0 && typing && (p[1].revents & (POLLIN | POLLHUP))) {
            const ssize_t got = ::read(STDIN_FILENO, buf, sizeof buf);
            if (got <= 0 || ::write(master, buf, size_t(got)) < 0)
                typing = false; // nothing more will be typed
            if (!(p[0].revents & POLLIN))
                continue;
        }
        if (n > 0) {
            const ssize_t got = ::read(master, buf, sizeof buf);
            if (got > 0) {
                if (::write(log, buf, size_t(got)) < 0) {
                    // A full disk only loses the copy; the program goes on.
                }
                continue;
            }
            if (got < 0 && errno == EINTR)
                continue;
        } else if (n < 0 && errno == EINTR) {
            continue;
        }
        int status = 0;
        const pid_t done = ::waitpid(pid, &status, n == 0 ? WNOHANG : 0);
        if (done == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
}
