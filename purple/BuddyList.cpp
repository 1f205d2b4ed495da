// SPDX-License-Identifier: GPL-3.0-or-later
#include "BuddyList.h"

// Keeps buddies by id and groups their ids under the person's address, where the first id speaks
// for that person. Insertion and removal keep the three containers in step: a key stays in the
// order just as long as it has ids. What each change returns tells the caller whether the person's
// shown entry changed, so a change to a buddy that does not speak is stored but not reported.
BuddyPtr BuddyList::speaker(const QString& key) const
{
    const auto ids = m_byKey.constFind(key);
    if (ids == m_byKey.constEnd() || ids->isEmpty())
        return nullptr;
    return m_buddies.value(ids->first());
}

bool BuddyList::speaks(const Buddy& buddy) const
{
    const auto it = m_byKey.constFind(buddy.key);
    return it != m_byKey.constEnd() && !it->isEmpty() && it->first() == buddy.id;
}

bool BuddyList::insert(Buddy buddy)
{
    if (m_buddies.contains(buddy.id) || full())
        return false;
    auto b = std::make_shared<Buddy>(std::move(buddy));
    m_buddies.insert(b->id, b);
    QList<int>& ids = m_byKey[b->key];
    // One added from here stands in until Pidgin's own buddy for it is known.
    if (!ids.isEmpty() && ids.first() < 0) {
        // The new id goes in before the placeholder comes out, so the ids never run empty and the
        // person keeps their place in the order: {-1} becomes {-1, 57}, then {57}.
        const int placeholder = ids.first();
        ids.append(b->id);
        remove(placeholder);
        return true;
    }
    ids.append(b->id);
    if (ids.size() > 1)
        return false;
    m_order.append(b->key);
    return true;
}

bool BuddyList::remove(int id)
{
    const auto it = m_buddies.find(id);
    if (it == m_buddies.end())
        return false;
    // This copy keeps the buddy alive past the erase; its key, state and name are still compared
    // below.
    const BuddyPtr b = *it;
    m_buddies.erase(it);
    // Others may still hold this buddy, so reads on their way must not be applied to it.
    b->order.reset();
    auto ids = m_byKey.find(b->key);
    if (ids == m_byKey.end())
        return false;
    const bool spoke = !ids->isEmpty() && ids->first() == id;
    ids->removeOne(id);
    if (ids->isEmpty()) {
        m_byKey.erase(ids);
        m_order.removeOne(b->key);
        return true;
    }
    if (!spoke)
        return false;
    // The next buddy now speaks, which shows only if its state or name differs from the one
    // removed.
    const BuddyPtr next = m_buddies.value(ids->first());
    return next && (next->state != b->state || next->name != b->name);
}

std::optional<int> BuddyList::setState(Buddy& buddy, int state)
{
    if (buddy.state == state)
        return std::nullopt;
    // Stored even when another buddy speaks, so the value is right should this one become first.
    const int previous = std::exchange(buddy.state, state);
    if (!speaks(buddy))
        return std::nullopt;
    return previous;
}

std::optional<QString> BuddyList::setName(Buddy& buddy, const QString& name)
{
    if (buddy.name == name)
        return std::nullopt;
    QString previous = std::exchange(buddy.name, name);
    if (!speaks(buddy))
        return std::nullopt;
    return previous;
}

void BuddyList::clear()
{
    for (const BuddyPtr& b : std::as_const(m_buddies))
        b->order.reset();
    m_buddies.clear();
    m_byKey.clear();
    m_order.clear();
}
