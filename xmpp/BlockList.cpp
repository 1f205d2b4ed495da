// SPDX-License-Identifier: GPL-3.0-or-later
#include "BlockList.h"

#include "InputChecks.h"
#include "Jid.h"
#include "Stanza.h"

// Keeps blocked contacts twice, as a set for quick lookup and as a list for their order, and
// changes both together so they hold the same keys; the set decides whether anything changed.
bool BlockList::add(const QString& key)
{
    if (m_set.contains(key))
        return false;
    m_set.insert(key);
    m_order.append(key);
    return true;
}

bool BlockList::remove(const QString& key)
{
    if (!m_set.remove(key))
        return false;
    m_order.removeOne(key);
    return true;
}

void BlockList::clear()
{
    m_order.clear();
    m_set.clear();
}

bool BlockList::apply(const XmlView& element, bool block, InputChecks& checks)
{
    bool any = false;
    bool none = true;
    for (XmlView item = element.firstChild(); item; item = item.next()) {
        if (!item.isNamed("item"))
            continue;
        // Cleared even for an item whose JID turns out invalid, so an unblock naming only bad
        // addresses does not lift every block.
        none = false;
        const QString text = item.attr("jid");
        const Jid jid = Jid::parse(text);
        if (!jid.isValid()) {
            checks.ignored("a block list item with an invalid JID", text);
            continue;
        }
        // A block of one resource is shown as the contact's.
        const QString key = jid.bareKey();
        // The call stands left of || so that it still runs for later items once any is true.
        any = (block ? add(key) : remove(key)) || any;
    }
    if (!block && none && !m_order.isEmpty()) {
        clear();
        any = true;
    }
    return any;
}
