// SPDX-License-Identifier: GPL-3.0-or-later
#include "MessengerUserList.h"

#include "MessengerLinkPrivate.h"

// List reads go through the link's cache, while edits go straight to the messenger and wait for
// its reply.
MessengerUserList::MessengerUserList(std::shared_ptr<MessengerLinkPrivate> link, int kind)
    : m_link(std::move(link)), m_kind(kind)
{
}

int MessengerUserList::Count() const
{
    return m_link->count(m_kind);
}

MessengerUser MessengerUserList::Item(int index) const
{
    return m_link->item(m_kind, index);
}

void MessengerUserList::Add(const MessengerUser& user) const
{
    // Read before the bus is used, so an empty user throws ObjectNotSet and nothing is sent.
    const QString address = user.EmailAddress();
    m_link->wait(m_link->bus().ListAdd(m_kind, address));
}

void MessengerUserList::Remove(const MessengerUser& user) const
{
    const QString address = user.EmailAddress();
    m_link->wait(m_link->bus().ListRemove(m_kind, address));
}

// m_link is declared before m_state, so it is already set when refresh() is called through it.
MessengerListRefresh::MessengerListRefresh(std::shared_ptr<MessengerLinkPrivate> link, int kind)
    : m_link(std::move(link)), m_state(m_link->refresh(kind))
{
}

MessengerListRefresh::~MessengerListRefresh() = default;

bool MessengerListRefresh::isDone() const
{
    return m_state->done;
}

void MessengerListRefresh::check() const
{
    if (m_state->error)
        throw *m_state->error;
}

const QStringList& MessengerListRefresh::snapshot() const
{
    // The reference points into m_state: copy the list if it must outlive this object.
    return m_state->addresses;
}
