// SPDX-License-Identifier: GPL-3.0-or-later
// Names as Pidgin shows them: the buddies' aliases and the account's own.
#include "PurpleAccount.h"

#include "Refusals.h"
#include "Values.h"

#include <memory>

using PurpleBus::intOf;
using PurpleBus::isUnanswered;
using PurpleBus::stringOf;
using Values::quoted;

namespace {
// A contact holds a few buddies; a walk longer than this is no contact's.
constexpr int maxChildren = 64;
}

QString PurpleAccount::nameOrAddress(const QString& alias, const QString& key) const
{
    // Aliases are plain text to libpurple, and Pidgin shows them as they stand: "<b>x</b>"
    // and "&amp;" are what the person typed.
    const QString name = PurpleMapping::cutText(alias);
    // Nothing left, or nothing the bus could carry unchanged: the address speaks for itself.
    if (Refusals::checkName(name))
        return key;
    return name;
}

QString PurpleAccount::ownNameFrom(const QString& display) const
{
    // Without an alias Pidgin names the account by its connection, which for XMPP is the full
    // address with its resource: the person's name is the address without it.
    const QString key = Values::addressKey(display);
    if (key == m_address || key.startsWith(m_address + u'/'))
        return m_address;
    return nameOrAddress(display, m_address);
}

void PurpleAccount::buddyAlias(int id)
{
    const BuddyPtr b = buddyToUpdate(id);
    if (!b)
        return;
    const InOrder::Ticket ticket = b->order.take();
    m_caller.call(QStringLiteral("PurpleBuddyGetContactAlias"), {id}, [this, b, ticket](const QDBusMessage& r) {
        const std::optional<QString> alias = stringOf(r);
        const bool unanswered = isUnanswered(r);
        b->order.done(ticket, [this, b, alias, unanswered] {
            if (unanswered)
                scheduleResync();
            else if (alias)
                setName(*b, nameOrAddress(*alias, b->key));
        });
    });
}

void PurpleAccount::nodeAliased(int node)
{
    if (m_buddies.contains(node))
        return buddyAlias(node);
    // While the list is read, a buddy is not on it yet even when its alias has been read
    // already: it, or each buddy of a contact, is read again once the list is.
    if (deferring())
        m_dirty.insert(node);
    // A contact's alias names each of its buddies: they are its children on the buddy list.
    auto steps = std::make_shared<int>(0);
    auto visit = std::make_shared<std::function<void(const QDBusMessage&)>>();
    *visit = [this, steps, weak = std::weak_ptr(visit)](const QDBusMessage& r) {
        const int child = intOf(r).value_or(0);
        const auto next = weak.lock();
        if (child == 0 || !next || ++*steps > maxChildren)
            return;
        if (deferring() || m_buddies.contains(child))
            buddyAlias(child);
        m_caller.call(QStringLiteral("PurpleBlistNodeGetSiblingNext"), {child}, [next](const QDBusMessage& r) { (*next)(r); });
    };
    m_caller.call(QStringLiteral("PurpleBlistNodeGetFirstChild"), {node}, [visit](const QDBusMessage& r) { (*visit)(r); });
}

void PurpleAccount::ownAlias()
{
    const InOrder::Ticket ticket = m_ownOrder.take();
    m_caller.call(QStringLiteral("PurpleAccountGetNameForDisplay"), {m_account}, [this, ticket](const QDBusMessage& r) {
        const std::optional<QString> display = stringOf(r);
        m_ownOrder.done(ticket, [this, display] {
            if (!display || !m_signedIn)
                return;
            const QString name = ownNameFrom(*display);
            if (name == m_ownName && !m_nameAnswerDue)
                return;
            m_nameAnswerDue = false;
            const QString previous = std::exchange(m_ownName, name);
            emit friendlyNameChangeResult(0, ownUser(), previous);
        });
    });
}

Status PurpleAccount::setAccountName(const QString& service, const QString& name)
{
    if (Status s = requireSignedIn(); s || (s = checkService(service)) || (s = Refusals::checkName(name)))
        return s;
    m_nameAnswerDue = true;
    m_caller.call(QStringLiteral("PurpleAccountSetAlias"), {m_account, name}, [this, name](const QDBusMessage& r) {
        if (r.type() != QDBusMessage::ReplyMessage) {
            emit notice(QStringLiteral("Pidgin did not take the name %1").arg(quoted(name)));
            m_nameAnswerDue = false;
            return;
        }
        // Told once Pidgin has it, also when it stays the same.
        ownAlias();
    });
    return {};
}
