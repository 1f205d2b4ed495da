// SPDX-License-Identifier: GPL-3.0-or-later
#include "Roster.h"

#include "Jid.h"
#include "Stanza.h"
#include "Values.h"

#include <QSet>

namespace {

// Any value other than the three named gives "none", including an absent attribute, and so does
// "remove", which read() reports separately through its flag.
QString subscriptionOf(const QString& s)
{
    if (s == QLatin1String("to") || s == QLatin1String("from") || s == QLatin1String("both"))
        return s;
    return QStringLiteral("none");
}

} // namespace

QString Roster::capped(const QString& name)
{
    if (name.size() <= maxNameLength)
        return name;
    // The limit counts UTF-16 units, so the cut may fall inside a surrogate pair. If unit 1023 is
    // a high surrogate, the name is cut to 1023 units instead of 1024, which leaves no lone half
    // at its end.
    qsizetype cut = maxNameLength;
    if (name.at(cut - 1).isHighSurrogate())
        --cut;
    return name.left(cut);
}

std::optional<RosterItem> Roster::read(const XmlView& item, const QString& account, bool* remove, ItemFault* fault)
{
    *fault = ItemFault::None;
    *remove = false;
    if (!item.isNamed("item")) {
        *fault = ItemFault::NotAnItem;
        return std::nullopt;
    }
    const Jid jid = Jid::parse(item.attr("jid"));
    if (!jid.isValid() || !jid.isBare()) {
        *fault = ItemFault::InvalidJid;
        return std::nullopt;
    }
    // A server or gateway without a local part can be on an XMPP roster, but it is no address
    // the messenger can name.
    if (jid.local.isEmpty() || !Values::isWellFormedAddress(jid.bareKey())) {
        *fault = ItemFault::NoLocalPart;
        return std::nullopt;
    }
    const QString key = jid.bareKey();
    if (key == account) {
        *fault = ItemFault::Account;
        return std::nullopt;
    }
    // A removal still yields an item: "remove" sets the flag and the item's subscription becomes
    // "none". apply() then uses only its key.
    const QString subscription = item.attr("subscription");
    *remove = subscription == QLatin1String("remove");
    return RosterItem{key, capped(item.attr("name")), subscriptionOf(subscription)};
}

// Unlike read(), this corrects nothing. The key must already equal its own bareKey(), an overlong
// name is refused instead of cut, and the subscription must be one that subscriptionOf() leaves as
// it is, so "" and "remove" both fail.
bool Roster::isValid(const RosterItem& item, const QString& account)
{
    const Jid jid = Jid::parse(item.key);
    return jid.isValid() && jid.isBare() && !jid.local.isEmpty() && jid.bareKey() == item.key
        && Values::isWellFormedAddress(item.key) && item.key != account && item.name.size() <= maxNameLength
        && subscriptionOf(item.subscription) == item.subscription;
}

void Roster::replace(const QList<RosterItem>& items)
{
    // The new hash and order are built aside because known contacts are moved out of m_contacts on
    // the way. A contact missing from the new items is dropped when the members are replaced at
    // the end. The version is left alone, so the caller must set the one that belongs to these
    // items.
    QHash<QString, Contact> contacts;
    contacts.reserve(items.size());
    QStringList order;
    order.reserve(items.size());
    for (const RosterItem& item : items) {
        // A key that occurs twice keeps its first place in the order and takes the name and
        // subscription of its last occurrence.
        auto it = contacts.find(item.key);
        if (it == contacts.end()) {
            // What is known of a contact beyond the roster (its nickname) survives a new roster.
            auto old = m_contacts.find(item.key);
            it = contacts.insert(item.key, old != m_contacts.end() ? std::move(*old) : Contact{});
            it->jid = item.key;
            order.append(item.key);
        }
        it->rosterName = item.name;
        it->subscription = item.subscription;
    }
    m_contacts = std::move(contacts);
    m_order = std::move(order);
}

// The result tells whether anything visible changed. Removing an unknown key, or pushing values
// already held, gives None. A contact from addPending() is already known, so its push counts as
// Changed, or as None if it brings no name and subscription "none".
Roster::Change Roster::apply(const RosterItem& item, bool remove)
{
    auto it = m_contacts.find(item.key);
    if (remove) {
        if (it == m_contacts.end())
            return Change::None;
        m_contacts.erase(it);
        m_order.removeOne(item.key);
        return Change::Removed;
    }
    const bool added = it == m_contacts.end();
    if (added) {
        it = m_contacts.insert(item.key, Contact{});
        it->jid = item.key;
        m_order.append(item.key);
    }
    if (!added && it->rosterName == item.name && it->subscription == item.subscription)
        return Change::None;
    it->rosterName = item.name;
    it->subscription = item.subscription;
    return added ? Change::Added : Change::Changed;
}

// The contact starts with an empty roster name and subscription "none". One that is already there
// keeps all its data.
void Roster::addPending(const QString& key)
{
    if (m_contacts.contains(key))
        return;
    Contact c;
    c.jid = key;
    m_contacts.insert(key, c);
    m_order.append(key);
}

bool Roster::remove(const QString& key)
{
    if (!m_contacts.remove(key))
        return false;
    m_order.removeOne(key);
    return true;
}

// The version goes with the contacts, since it would otherwise vouch for a roster that is no
// longer held.
void Roster::clear()
{
    m_contacts.clear();
    m_order.clear();
    version.clear();
}

// The pointer leads into the hash itself, so do not keep it across a call that adds, removes or
// replaces contacts.
Contact* Roster::find(const QString& key)
{
    auto it = m_contacts.find(key);
    return it == m_contacts.end() ? nullptr : &*it;
}

const Contact* Roster::find(const QString& key) const
{
    auto it = m_contacts.constFind(key);
    return it == m_contacts.constEnd() ? nullptr : &*it;
}

QList<RosterItem> Roster::items() const
{
    QList<RosterItem> out;
    out.reserve(m_order.size());
    for (const QString& key : m_order) {
        // Dereferenced without a check: each method that changes m_contacts must change m_order
        // with it, so that every key listed here has its contact.
        const Contact& c = *m_contacts.constFind(key);
        out.append({key, c.rosterName, c.subscription});
    }
    return out;
}

// The contacts themselves stay, with roster name and subscription. The nick's text stays too; only
// the flag that it was heard in this connection is reset. State 1 is offline, as
// Resources::state() gives for no resources.
void Roster::signOutAll()
{
    for (Contact& c : m_contacts) {
        c.resources.clear();
        c.state = 1;
        c.nickHeard = false;
    }
}
