// SPDX-License-Identifier: GPL-3.0-or-later
#include "XmppMapping.h"

// Translates between messenger state codes and XMPP presence, and roster subscriptions into list
// membership, by scanning the header's constant tables.
int XmppMapping::stateFromPresence(bool available, const QString& show, const QString& status)
{
    if (!available)
        return offline;
    const QString s = show == QLatin1String("chat") ? QString() : show;
    int plain = 0;
    for (const StateRow& row : states) {
        if (s != QLatin1String(row.show))
            continue;
        // A plain row is only remembered, because a status match may still follow: dnd gives 10 at
        // first, then 50 if the status is On The Phone.
        if (*row.status == '\0')
            plain = row.state;
        else if (status == QLatin1String(row.status))
            return row.state;
    }
    // An unknown show is still someone who is there.
    return plain ? plain : 2;
}

const XmppMapping::StateRow* XmppMapping::presenceForState(int state)
{
    for (const StateRow& row : states) {
        if (row.state == state)
            return &row;
    }
    return nullptr;
}

bool XmppMapping::onReverseList(const QString& subscription)
{
    for (const SubscriptionRow& row : subscriptions) {
        if (subscription == QLatin1String(row.subscription))
            return row.reverseList;
    }
    return false;
}
