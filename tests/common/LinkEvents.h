// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "MessengerAccount.h"
#include "MessengerLink.h"
#include "MessengerUser.h"

#include <QObject>
#include <QStringList>

// Every event a link raises, as one line each: "state ADDRESS|NAME|STATE from PREVIOUS",
// "name HR ADDRESS|NAME|STATE from PREVIOUS", "opens ADDRESS|NAME|STATE SESSION",
// "leaves ADDRESS|NAME|STATE SESSION", "local HR STATE".
struct LinkEvents : QObject {
    // Grows in the order the handlers run, and nothing here clears it, so a test compares the
    // whole run or empties it between steps.
    QStringList lines;
    explicit LinkEvents(MessengerLink& link)
    {
        // Handlers capture this helper by value, because they run after the constructor's locals
        // are gone.
        const auto user = [](const MessengerUser& u) {
            return QStringLiteral("%1|%2|%3").arg(u.EmailAddress(), u.FriendlyName()).arg(u.State());
        };
        // With this object as context, Qt drops the connection when it is destroyed, so the link
        // may outlive it.
        connect(&link, &MessengerLink::OnUserStateChanged, this, [=, this](const MessengerUser& u, int prev, bool) {
            lines << QStringLiteral("state %1 from %2").arg(user(u)).arg(prev);
        });
        // The user text and old name go in through one arg call, so a "%3" inside the user text
        // stays literal.
        connect(&link, &MessengerLink::OnUserFriendlyNameChangeResult, this,
                [=, this](int hr, const MessengerUser& u, const QString& prev) {
                    lines << QStringLiteral("name %1 %2 from %3").arg(hr).arg(user(u), prev);
                });
        connect(&link, &MessengerLink::OnNewSessionRequest, this, [=, this](const MessengerUser& u, const QString& s, bool) {
            lines << QStringLiteral("opens %1 %2").arg(user(u), s);
        });
        connect(&link, &MessengerLink::OnUserLeave, this, [=, this](const MessengerUser& u, const QString& s) {
            lines << QStringLiteral("leaves %1 %2").arg(user(u), s);
        });
        // Codes print as signed decimals: an hr of 0x80004005 reads -2147467259. The account is
        // left out of the line.
        connect(&link, &MessengerLink::OnLocalStateChangeResult, this,
                [this](int hr, int state, const MessengerAccount&) { lines << QStringLiteral("local %1 %2").arg(hr).arg(state); });
    }
};
