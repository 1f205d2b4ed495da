// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "MessengerBackend.h"

#include <QObject>

#include <functional>
#include <memory>

// A change Pidgin is asked to make over several calls, answered only once Pidgin has made it.
// Should Pidgin not have made it by the deadline (stopped, or too busy), it is answered
// it as not made (late), and the calls still to come are not sent: a Pidgin that wakes up later does
// not make a change its user was told had failed. Each step asks open() before it sends the
// next call.
class Confirmation {
public:
    using Ptr = std::shared_ptr<Confirmation>;

    // late is the answer then; onLate runs just before it goes out.
    static Ptr start(QObject* context, int deadlineMs, MessengerBackend::Done done, Fault late, std::function<void()> onLate);

    bool open() const { return m_open; }
    // The outcome, once; nothing after that.
    void finish(const Status& status = {});

private:
    bool m_open = true;
    MessengerBackend::Done m_done;
};
