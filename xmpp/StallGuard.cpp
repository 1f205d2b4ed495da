// SPDX-License-Identifier: GPL-3.0-or-later
#include "StallGuard.h"

#include <sys/socket.h>

// Runs one worker thread that sleeps until a deadline and then shuts down the socket it was given.
// The first arm() starts the thread, and later ones wake it to take up the new deadline. Socket,
// deadline and flags are shared under m_mutex. The destructor sets m_quit, wakes the thread and
// joins it, so it must not run with the mutex held.
StallGuard::~StallGuard()
{
    {
        std::lock_guard lock(m_mutex);
        m_quit = true;
    }
    m_wake.notify_one();
    if (m_thread.joinable())
        m_thread.join();
}

void StallGuard::setSocket(int fd)
{
    std::lock_guard lock(m_mutex);
    m_fd = fd;
}

void StallGuard::arm(std::chrono::steady_clock::time_point deadline)
{
    {
        std::lock_guard lock(m_mutex);
        // Repeating the same deadline while armed changes nothing; after firing, it arms anew.
        if (m_armed && m_deadline == deadline)
            return;
        m_armed = true;
        m_deadline = deadline;
        m_fired = false;
        if (!m_thread.joinable())
            m_thread = std::thread([this] { run(); });
    }
    m_wake.notify_one();
}

void StallGuard::disarm()
{
    std::lock_guard lock(m_mutex);
    m_armed = false;
}

void StallGuard::run()
{
    std::unique_lock lock(m_mutex);
    while (!m_quit) {
        if (!m_armed) {
            m_wake.wait(lock);
            continue;
        }
        if (m_wake.wait_until(lock, m_deadline) != std::cv_status::timeout)
            continue; // re-armed, disarmed or ending
        // Checked again because disarm() does not wake the thread, and a new deadline may have
        // been set while it waited for the mutex.
        if (m_armed && std::chrono::steady_clock::now() >= m_deadline) {
            m_armed = false;
            if (m_fd >= 0) {
                ::shutdown(m_fd, SHUT_RDWR);
                m_fired = true;
            }
        }
    }
}
