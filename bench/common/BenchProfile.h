// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

// A profile of `contacts` people, every one on both lists, the first one `first` and online;
// the rest numbered, two in three online.
namespace BenchProfile {

inline QString contactAddress(int i)
{
    return QStringLiteral("contact%1@example.com").arg(i, 5, 10, QLatin1Char('0'));
}

// `first` is added before the loop, so a count of 0 or less still yields one person.
inline QJsonObject make(int contacts, const QString& first)
{
    QJsonArray people;
    QJsonArray list;
    people.append(QJsonObject{{QStringLiteral("address"), first}, {QStringLiteral("name"), QStringLiteral("Flood")},
                              {QStringLiteral("state"), 2}});
    list.append(first);
    for (int i = 1; i < contacts; ++i) {
        const QString address = contactAddress(i);
        // Multiples of 3 get state 1: with contacts = 7, numbers 3 and 6 do, and 1, 2, 4 and 5 get
        // 2.
        people.append(QJsonObject{{QStringLiteral("address"), address},
                                  {QStringLiteral("name"), QStringLiteral("Contact %1").arg(i)},
                                  {QStringLiteral("state"), i % 3 ? 2 : 1}});
        list.append(address);
    }
    return QJsonObject{
        {QStringLiteral("account"), QJsonObject{{QStringLiteral("address"), QStringLiteral("me@example.com")},
                                                {QStringLiteral("name"), QStringLiteral("Me")},
                                                {QStringLiteral("state"), 2}}},
        {QStringLiteral("people"), people},
        {QStringLiteral("contactList"), list},
        {QStringLiteral("reverseList"), list},
    };
}

} // namespace BenchProfile
