// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QString>

Q_DECLARE_LOGGING_CATEGORY(lcInput)

// What the server sent that the bridge would not take (an address that is no JID, a carbon or
// a roster push from a sender that may not send one), counted and told on a debug line of the
// category corvello.xmpp.input: the first of each kind at once, later ones as a count at most
// once a minute, so a flood of them cannot flood the output too.
class InputChecks {
public:
    // `what` says what was ignored and why, e.g. "a presence from an invalid JID".
    void ignored(const char* what, const QString& value);
    quint64 count() const { return m_total; }

private:
    QElapsedTimer m_lastLine;
    quint64 m_total = 0;
    quint64 m_unsaid = 0;
};
