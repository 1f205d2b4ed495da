// SPDX-License-Identifier: GPL-3.0-or-later
// The buddies as the contact list: addresses made of their names, and the list kept.
#include "PurpleAccount.h"

#include "Values.h"

using PurpleBus::isUnanswered;
using PurpleBus::stringOf;
using Values::quoted;

// done may run before this returns, when the name is already in normal form, or later with
// Pidgin's answer. Its second argument is true only if no answer came; a refusal gives no name and
// false.
void PurpleAccount::normalize(const QString& name, std::function<void(std::optional<QString>, bool)> done)
{
    if (PurpleMapping::isOwnNormalForm(*m_protocol, name))
        return done(name, false);
    m_caller.call(QStringLiteral("PurpleNormalize"), {m_account, name}, [done = std::move(done)](const QDBusMessage& r) {
        const std::optional<QString> normal = stringOf(r);
        done(normal, !normal && isUnanswered(r));
    });
}

// Needs m_protocol and m_domain, which useAccount sets before its first call.
QString PurpleAccount::addressOf(const QString& normalName) const
{
    return PurpleMapping::addressOf(*m_protocol, m_domain, normalName);
}

BuddyPtr PurpleAccount::buddyToUpdate(int id)
{
    if (deferring()) {
        m_dirty.insert(id);
        return nullptr;
    }
    return m_buddies.find(id);
}

// Safe to call twice for one id: only a removal that took something off the list counts as a
// change.
void PurpleAccount::buddyGone(int id)
{
    if (m_buddies.remove(id))
        touch();
}

void PurpleAccount::insert(const Read& r)
{
    if (!Values::isWellFormedAddress(r.key)) {
        // A buddy is read again with each resync; remembering its id keeps the notice from being
        // repeated.
        if (!m_refused.contains(r.id)) {
            m_refused.insert(r.id);
            emit notice(QStringLiteral("left out the buddy %1: %2 names it with no address").arg(quoted(r.purpleName), m_protocolId));
        }
        return;
    }
    if (r.key == m_address)
        return; // the account itself, as a contact list never holds it
    Buddy b;
    b.id = r.id;
    b.purpleName = r.purpleName;
    b.key = r.key;
    b.name = r.name;
    b.state = r.state;
    b.presence = r.presence;
    if (m_buddies.insert(std::move(b)))
        touch();
}

// The list makes the change and returns the old state, or nothing if there is no change to tell.
// Before sign-in the new state is kept without a signal.
void PurpleAccount::setState(Buddy& buddy, int state)
{
    const std::optional<int> previous = m_buddies.setState(buddy, state);
    if (!previous)
        return;
    touch();
    if (m_signedIn)
        emit userStateChanged(busUser(buddy.key), *previous);
}

// Works as setState does; the old name goes along with the signal, which ownAlias also uses for
// the account's own name.
void PurpleAccount::setName(Buddy& buddy, const QString& name)
{
    const std::optional<QString> previous = m_buddies.setName(buddy, name);
    if (!previous)
        return;
    touch();
    if (m_signedIn)
        emit friendlyNameChangeResult(0, busUser(buddy.key), *previous);
}
