// SPDX-License-Identifier: GPL-3.0-or-later
#include "InputChecks.h"

#include "Values.h"

// Counts each refused input but writes at most one debug line a minute, folding those in between
// into the next line.
Q_LOGGING_CATEGORY(lcInput, "corvello.xmpp.input")

void InputChecks::ignored(const char* what, const QString& value)
{
    ++m_total;
    // The timer is invalid until the first line, so the first call gets through. Calls at 0, 10,
    // 20, 30 and 70 seconds give two lines, the second saying 3 more and 5 in all.
    if (m_lastLine.isValid() && m_lastLine.elapsed() < 60000) {
        ++m_unsaid;
        return;
    }
    m_lastLine.start();
    if (m_unsaid)
        qCDebug(lcInput, "ignored %s %s (and %llu more since the last line; %llu in all)", what,
                qUtf8Printable(Values::quoted(value)), static_cast<unsigned long long>(m_unsaid),
                static_cast<unsigned long long>(m_total));
    else
        qCDebug(lcInput, "ignored %s %s (%llu in all)", what, qUtf8Printable(Values::quoted(value)),
                static_cast<unsigned long long>(m_total));
    m_unsaid = 0;
}
