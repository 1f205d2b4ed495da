// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

// libstrophe completes the TLS handshake inside one call and waits there as long as the server
// keeps it waiting; no timer of the event loop can run meanwhile. While a sign-in is under way
// this thread watches the clock: past the deadline it shuts the socket down (the descriptor
// stays open, so its number cannot pass to anything else), the handshake fails and the call
// returns. Armed only while signing in, so a signed-in connection costs it nothing.
class StallGuard {
public:
    StallGuard() = default;
    StallGuard(const StallGuard&) = delete;
    StallGuard& operator=(const StallGuard&) = delete;
    ~StallGuard();

    void setSocket(int fd);
    void arm(std::chrono::steady_clock::time_point deadline);
    void disarm();
    // Whether it has shut the socket down since the last arm().
    bool fired() const { return m_fired.load(); }

private:
    void run();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::thread m_thread;
    int m_fd = -1;
    bool m_armed = false;
    bool m_quit = false;
    std::chrono::steady_clock::time_point m_deadline;
    std::atomic<bool> m_fired{false};
};
