// SPDX-License-Identifier: GPL-3.0-or-later
#include "Confirmation.h"

#include <QTimer>

Confirmation::Ptr Confirmation::start(QObject* context, int deadlineMs, MessengerBackend::Done done, Fault late,
                                      std::function<void()> onLate)
{
    auto c = std::make_shared<Confirmation>();
    c->m_done = std::move(done);
    // Held until the deadline, so that every change is answered even when the calls it waited
    // for were dropped (Pidgin restarted meanwhile).
    QTimer::singleShot(deadlineMs, context, [c, late = std::move(late), onLate = std::move(onLate)] {
        if (!c->m_open)
            return;
        if (onLate)
            onLate();
        c->finish(late);
    });
    return c;
}

void Confirmation::finish(const Status& status)
{
    if (!std::exchange(m_open, false))
        return;
    if (m_done)
        m_done(status);
    m_done = nullptr;
}
