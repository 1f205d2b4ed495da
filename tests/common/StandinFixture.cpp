// SPDX-License-Identifier: GPL-3.0-or-later
#include "StandinFixture.h"

#include <QJsonArray>
#include <QJsonObject>

// Builds a fixed JSON profile in memory and passes it to start(), which writes it to the profile
// file and serves it. Ann and Bob appear by address in people, contactList and reverseList, so a
// changed address has to change in all three.
bool StandinFixture::startDemoAccount()
{
    const QJsonObject profile{
        {QStringLiteral("account"),
         QJsonObject{{QStringLiteral("address"), ownAddress}, {QStringLiteral("name"), ownName}, {QStringLiteral("state"), 34}}},
        {QStringLiteral("people"),
         QJsonArray{QJsonObject{{QStringLiteral("address"), QStringLiteral("ann@example.com")},
                                {QStringLiteral("name"), QStringLiteral("Ann")},
                                {QStringLiteral("state"), 2}},
                    QJsonObject{{QStringLiteral("address"), QStringLiteral("bob@example.com")},
                                {QStringLiteral("name"), QStringLiteral("Bob")},
                                {QStringLiteral("state"), 1}}}},
        {QStringLiteral("contactList"), QJsonArray{QStringLiteral("ann@example.com"), QStringLiteral("bob@example.com")}},
        {QStringLiteral("reverseList"), QJsonArray{QStringLiteral("ann@example.com"), QStringLiteral("bob@example.com")}},
        {QStringLiteral("unreadMail"), QJsonObject{{QStringLiteral("0"), 3}}},
    };
    // Gives back the result of start() unchanged, so after a false the reason is in lastError().
    return start(profile);
}
