// SPDX-License-Identifier: GPL-3.0-or-later
// The roster: the server's answer and pushes, the cache on disk, and the list calls of the bus.
#include "XmppAccount.h"

#include "Refusals.h"
#include "Values.h"
#include "XmppMapping.h"
#include "XmppNamespaces.h"

using Values::quoted;

namespace {
// How often the roster cache is written at most while pushes come in.
constexpr int cacheWriteMs = 1000;
}

// Takes the reply to the roster request in one of three ways: a query replaces the roster, an
// empty result to a versioned request keeps the roster already held, and anything else clears it.
// Each way then goes on to presence and the end of the sign-in, so a refused roster costs the
// contacts but not the session.
void XmppAccount::onRosterResult(const XmlView& reply)
{
    const XmlView query = reply.child("query", Ns::roster);
    // An empty result means "unchanged" only if a version was sent. With m_askedVersion "v7" it
    // confirms the roster held; with an empty m_askedVersion the same reply falls through to the
    // clearing branch below.
    const bool fromCache = !query && reply.attr("type") == QLatin1String("result") && !m_askedVersion.isEmpty();
    if (query) {
        QList<RosterItem> items;
        int total = 0;
        int ignored = 0;
        QString firstIgnored;
        for (XmlView x = query.firstChild(); x; x = x.next()) {
            ++total;
            bool remove = false;
            Roster::ItemFault fault = Roster::ItemFault::None;
            if (std::optional<RosterItem> item = Roster::read(x, m_jid, &remove, &fault); item && !remove) {
                items.append(std::move(*item));
            } else if (fault != Roster::ItemFault::Account) {
                // The post-increment is 0 only for the first ignored item, so one example address
                // is kept however many follow.
                if (ignored++ == 0)
                    firstIgnored = x.attr("jid");
            }
        }
        if (ignored)
            qCDebug(lcInput, "ignored %d of %d roster items whose JID is no contact's address (the first: %s)", ignored,
                    total, qUtf8Printable(quoted(firstIgnored)));
        m_roster.replace(items);
        // Without versioning the version stays empty, which makes scheduleCacheWrite() below do
        // nothing: a roster with no version is not cached.
        m_roster.version = m_client.offersRosterVersioning() ? query.attr("ver") : QString();
    } else if (!fromCache) {
        // No roster at all (refused, or "no change" to a question not asked): nothing is known.
        if (reply.attr("type") != QLatin1String("result"))
            emit notice(QStringLiteral("the server refused to send the roster"));
        m_roster.clear();
    }
    // A roster the cache already holds is not written again.
    if (query)
        scheduleCacheWrite();
    if (m_wantedState == XmppMapping::appearOffline)
        m_wantedState = 2; // comes back as it can: invisibility is asked for again by the user
    m_state = m_wantedState;
    introduceCapabilities([this] {
        sendPresence();
        // The server answers our presence with every contact's current one before it answers
        // this; until then those are states, not changes. The lists are readable meanwhile, and
        // the sign-in is told once the states are in: a client that reads the lists when it
        // hears of it sees nobody offline who is not.
        Stanza ping = iq("get", m_domain);
        ping.add("ping", Ns::ping);
        // The reply is not looked at: an error from a server that does not know ping marks the end
        // of the presences just as well as a result.
        request(ping, [this](const XmlView&) { endSettling(); });
    });
    finishSignIn(fromCache);
}

// Applies a push item by item, so one unusable item does not hold up the rest. An item with the
// fault Account is skipped without a note; the two address faults are noted.
void XmppAccount::onRosterPush(const XmlView& query)
{
    for (XmlView x = query.firstChild(); x; x = x.next()) {
        bool remove = false;
        Roster::ItemFault fault = Roster::ItemFault::None;
        const std::optional<RosterItem> item = Roster::read(x, m_jid, &remove, &fault);
        if (!item) {
            if (fault == Roster::ItemFault::InvalidJid || fault == Roster::ItemFault::NoLocalPart)
                m_checks.ignored("a roster item whose JID is no contact's address", x.attr("jid"));
            continue;
        }
        const Contact* before = m_roster.find(item->key);
        // Copied before apply(), which may alter or remove the contact that before points to; the
        // comparison further down needs the old name.
        const QString nameBefore = before ? friendlyName(*before) : QString();
        switch (m_roster.apply(*item, remove)) {
        case Roster::Change::None:
            break;
        case Roster::Change::Removed:
            m_conversations.end(item->key);
            touch();
            break;
        case Roster::Change::Added:
            touch();
            break;
        case Roster::Change::Changed: {
            touch();
            // Looked up afresh instead of through before, which may not outlive apply(). The
            // dereference relies on Changed being reported only for a contact that is still on the
            // roster.
            const Contact& c = *m_roster.find(item->key);
            if (m_signedIn && friendlyName(c) != nameBefore)
                emit friendlyNameChangeResult(0, busUser(c), nameBefore);
            break;
        }
        }
    }
    if (m_client.offersRosterVersioning()) {
        // Taken even when no item changed anything, so the version keeps up with the server. This
        // also restores a version dropped by forgetRosterVersion() after a local change.
        m_roster.version = query.attr("ver");
        scheduleCacheWrite();
    }
}

void XmppAccount::scheduleCacheWrite()
{
    // A running timer is left alone: pushes at 0, 300 and 900 ms lead to one write at about 1000
    // ms, holding all three. Restarting it each time would let a steady stream of pushes put the
    // write off without end.
    if (!m_roster.version.isEmpty() && !m_cacheWrite.isActive())
        m_cacheWrite.start(cacheWriteMs);
}

void XmppAccount::writeCache()
{
    m_cacheWrite.stop();
    // The version may have been emptied since the write was scheduled, and items saved without one
    // could not be checked against the server.
    if (m_roster.version.isEmpty())
        return;
    QString problem;
    if (!m_cache.save({m_roster.version, m_roster.items()}, &problem))
        emit notice(QStringLiteral("cannot keep the roster cache %1: %2").arg(quoted(m_cache.path()), problem));
}

// Called after a local change: the items are then ahead of the version, and saving the two
// together would pair a version with a roster the server never gave it. The next push that carries
// a version makes writing possible again.
void XmppAccount::forgetRosterVersion()
{
    m_roster.version.clear();
    m_cacheWrite.stop();
}

Result<quint32> XmppAccount::listVersion(int kind) const
{
    // A Status that tests true holds a fault. The kind is checked only once the sign-in check has
    // passed, and the first fault found is returned.
    if (Status s = requireSignedIn(); s || (s = checkKind(kind)))
        return *s;
    // One number serves every kind, so it can differ although the list asked about is the same.
    return m_version;
}

Result<MessengerBackend::ListSnapshot> XmppAccount::list(int kind) const
{
    if (Status s = requireSignedIn(); s || (s = checkKind(kind)))
        return *s;
    ListSnapshot snapshot;
    snapshot.version = m_version;
    // Built from the blocked addresses and not from the roster, so it can name people who are no
    // contacts.
    if (kind == XmppMapping::BlockList) {
        for (const QString& key : m_blocked.items())
            snapshot.users.append(busUser(key));
        return snapshot;
    }
    snapshot.users.reserve(m_roster.size());
    for (const QString& key : m_roster.order()) {
        const Contact& c = *m_roster.find(key); // the order holds only keys of contacts
        // A blocked contact is missing from the allow list but still appears in the contact list;
        // the reverse list depends on the subscription alone.
        if ((kind == XmppMapping::ReverseList && !XmppMapping::onReverseList(c.subscription))
            || (kind == XmppMapping::AllowList && m_blocked.contains(key)))
            continue;
        snapshot.users.append(busUser(c));
    }
    return snapshot;
}

// The checks shared by listAdd() and listRemove(). The callers use key only when no fault comes
// back.
Status XmppAccount::checkListChange(int kind, const QString& address, QString* key) const
{
    if (Status s = requireSignedIn(); s || (s = checkKind(kind)))
        return s;
    if (kind == XmppMapping::ReverseList || kind == XmppMapping::AllowList)
        return fault(FaultNumber::ReadOnlyList,
                     QStringLiteral("the list %1 follows from the roster and cannot be changed directly").arg(kind));
    return checkAddress(address, key);
}

Status XmppAccount::changeBlock(const QString& key, bool block)
{
    if (!m_canBlock)
        return fault(FaultNumber::NotOffered, QStringLiteral("the server of %1 offers no block list").arg(quoted(m_jid)));
    // One comparison covers both refusals: blocking a key that is present gives true == true,
    // unblocking one that is absent gives false == false.
    if (m_blocked.contains(key) == block)
        return block ? Refusals::alreadyListed(key, QStringLiteral("block list")) : Refusals::notListed(key, QStringLiteral("block list"));
    Stanza set = iq("set");
    set.add(block ? "block" : "unblock", Ns::blocking).add("item").attr("jid", key);
    request(set);
    if (block)
        m_blocked.add(key);
    else
        m_blocked.remove(key);
    touch();
    return {};
}

Status XmppAccount::listAdd(int kind, const QString& address)
{
    QString key;
    if (Status s = checkListChange(kind, address, &key))
        return s;
    // Tested before the kinds part ways, so the own account is refused for the block list as well.
    if (key == m_jid)
        return fault(FaultNumber::BadArgument,
                     QStringLiteral("%1 is the account itself; an XMPP roster never holds its own account").arg(quoted(key)));
    if (kind == XmppMapping::BlockList)
        return changeBlock(key, true);
    if (m_roster.contains(key))
        return Refusals::alreadyListed(key, QStringLiteral("contact list"));
    Stanza set = iq("set");
    set.add("query", Ns::roster).add("item").attr("jid", key);
    // The key is captured by value because the reply arrives after this call has returned.
    request(set, [this, key](const XmlView& reply) {
        if (reply.attr("type") == QLatin1String("error"))
            emit notice(QStringLiteral("the server refused to put %1 on the roster").arg(quoted(key)));
    });
    m_client.send(Stanza::presence(m_client.context(), "subscribe", key));
    // On the list at once; the server's push that follows confirms it.
    m_roster.addPending(key);
    forgetRosterVersion();
    touch();
    return {};
}

Status XmppAccount::listRemove(int kind, const QString& address)
{
    QString key;
    if (Status s = checkListChange(kind, address, &key))
        return s;
    if (kind == XmppMapping::BlockList)
        return changeBlock(key, false);
    if (!m_roster.contains(key))
        return Refusals::notListed(key, QStringLiteral("contact list"));
    Stanza set = iq("set");
    set.add("query", Ns::roster).add("item").attr("jid", key).attr("subscription", "remove");
    request(set, [this, key](const XmlView& reply) {
        if (reply.attr("type") == QLatin1String("error"))
            emit notice(QStringLiteral("the server refused to take %1 off the roster").arg(quoted(key)));
    });
    m_roster.remove(key);
    // Ended here as well as in onRosterPush(), which does so only for a contact that apply()
    // reports as removed; by the time the push arrives this one is already gone.
    m_conversations.end(key);
    forgetRosterVersion();
    touch();
    return {};
}
