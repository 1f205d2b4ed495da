// SPDX-License-Identifier: GPL-3.0-or-later
// The bus's questions, answered from what Pidgin last told; the lists and the account's users.
#include "PurpleAccount.h"

#include "Refusals.h"
#include "Values.h"

using PurpleBus::intOf;
using Values::quoted;

// Answers the bus's questions from the state kept in memory, and changes the contact list there
// first, telling Pidgin afterwards. Queries run their checks in order, usually sign-in first, and
// return the first fault found; an empty Status means no fault. Adding puts a placeholder with a
// negative id on the list and notes it in m_adding until Pidgin's reply gives the real buddy.
// Removing uses the same table, so an add still on its way can be called off.
QString PurpleAccount::notRunning()
{
    return QStringLiteral("Pidgin is not running: start Pidgin or Finch and sign in to the account there.");
}

QString PurpleAccount::signedOff()
{
    return QStringLiteral("The account is signed off in Pidgin: sign it in there (Pidgin's status box, or Accounts).");
}

PurpleAccount::PurpleAccount(QDBusConnection bus, Choice choice, QObject* parent)
    : MessengerBackend(parent), m_bus(bus), m_caller(bus), m_choice(std::move(choice))
{
    if (!m_choice.name.isEmpty())
        m_address = Values::addressKey(m_choice.name); // until Pidgin spells it
    m_quiet.setSingleShot(true);
    m_quiet.setInterval(quietMs);
    connect(&m_quiet, &QTimer::timeout, this, &PurpleAccount::settle);
    // One timer serves both retries: with no account chosen yet the choice is made again,
    // otherwise the account is read again. Without an owner on the bus there is nobody to ask.
    m_retry.setSingleShot(true);
    connect(&m_retry, &QTimer::timeout, this, [this] {
        if (m_owner.isEmpty())
            return;
        if (m_account == 0)
            select();
        else
            sync();
    });
}

PurpleAccount::~PurpleAccount() = default;

void PurpleAccount::touch()
{
    // The version rises even while signed out, but is announced only while signed in.
    ++m_version;
    if (m_signedIn)
        emit listsChanged(m_version);
}

MessengerUserData PurpleAccount::ownUser() const
{
    return {m_address, m_ownName.isEmpty() ? m_address : m_ownName, localState()};
}

MessengerUserData PurpleAccount::busUser(const QString& key) const
{
    // The own address comes first, then the buddy that speaks for the person. Somebody unknown
    // still gets an answer: the address as the name, and state 1.
    if (key == m_address)
        return ownUser();
    if (const BuddyPtr b = m_buddies.speaker(key))
        return {b->key, b->name, b->state};
    return {key, key, 1};
}

Status PurpleAccount::requireSignedIn() const
{
    return Refusals::requireSignedIn(m_signedIn, m_address);
}

Status PurpleAccount::checkKind(int kind) const
{
    switch (kind) {
    case PurpleMapping::ContactList:
        return {};
    case PurpleMapping::ReverseList:
        return fault(MessengerBus::noReverseList,
                     QStringLiteral("this messenger does not tell who has you on their list: libpurple keeps that inside "
                                    "its protocol plug-ins (list 3)"));
    case PurpleMapping::AllowList:
    case PurpleMapping::BlockList:
        return fault(FaultNumber::NotOffered,
                     QStringLiteral("libpurple's bus does not show the account's allow and block lists (list %1)").arg(kind));
    default:
        return fault(FaultNumber::UnknownListKind,
                     QStringLiteral("%1 is not a list kind (0 contact list, 1 allow list, 2 block list, 3 reverse list)").arg(kind));
    }
}

Status PurpleAccount::checkService(const QString& service) const
{
    return Refusals::checkService(service, m_address);
}

Result<MessengerUserData> PurpleAccount::user(const QString& address, const QString& service) const
{
    QString key;
    // Each check runs only when those before it passed, and checkAddress fills in key, so key is
    // used only after the whole chain has succeeded.
    if (Status s = requireSignedIn(); s || (s = Refusals::checkAddress(address, &key)) || (s = checkService(service)))
        return *s;
    return busUser(key);
}

Result<quint32> PurpleAccount::listVersion(int kind) const
{
    if (Status s = requireSignedIn(); s || (s = checkKind(kind)))
        return *s;
    return m_version;
}

Result<MessengerBackend::ListSnapshot> PurpleAccount::list(int kind) const
{
    if (Status s = requireSignedIn(); s || (s = checkKind(kind)))
        return *s;
    ListSnapshot snapshot;
    snapshot.version = m_version;
    snapshot.users.reserve(m_buddies.order().size());
    for (const QString& key : m_buddies.order())
        snapshot.users.append(busUser(key));
    return snapshot;
}

Status PurpleAccount::listAdd(int kind, const QString& address)
{
    QString key;
    if (Status s = requireSignedIn(); s || (s = checkKind(kind)) || (s = Refusals::checkAddress(address, &key)))
        return s;
    if (key == m_address)
        return fault(FaultNumber::BadArgument,
                     QStringLiteral("%1 is the account itself; its own buddy list does not hold it").arg(quoted(key)));
    if (m_buddies.containsKey(key))
        return Refusals::alreadyListed(key, QStringLiteral("contact list"));
    // Pidgin is called with libpurple's name for the buddy, not with the address; an empty name
    // means the address does not fit this protocol and domain.
    const QString name = PurpleMapping::nameOf(*m_protocol, m_domain, key);
    if (name.isEmpty())
        return fault(FaultNumber::BadAddress, QStringLiteral("%1 is no address of this account's network: %2 buddies here are "
                                                             "NAME@%3")
                                                  .arg(quoted(key), QString::fromLatin1(m_protocol->network), m_domain));
    // Asked before anything is sent, because BuddyList takes no buddy once full and the
    // placeholder would be missing from the list.
    if (m_buddies.full())
        return fault(FaultNumber::BadArgument,
                     QStringLiteral("the contact list holds %1 people already, as many as are served").arg(BuddyList::maxBuddies));
    // Those whose Pidgin buddy has since taken their place are done with.
    m_adding.removeIf([this](const auto& it) { return it.value() != 0 && !m_buddies.contains(it.key()); });
    // On the list at once; Pidgin's own buddy takes its place once it is made.
    Read r;
    r.id = m_buddies.nextPlaceholder();
    r.purpleName = name;
    r.key = key;
    r.name = key;
    insert(r);
    const int placeholder = r.id;
    // Noted before the call, so the reply can find it. 0 means Pidgin is still making the buddy:
    // -3 -> 0 becomes -3 -> 57 when the reply brings 57.
    m_adding.insert(placeholder, 0);
    m_caller.call(QStringLiteral("PurpleBuddyNew"), {m_account, name, QString()}, [this, placeholder, key](const QDBusMessage& made) {
        const std::optional<int> buddy = intOf(made);
        const auto adding = m_adding.find(placeholder);
        // An error reply and a buddy number of 0 both count as not added, and the placeholder
        // leaves the list again. The caller has long had its success by then, so the failure is
        // told as a notice.
        if (!buddy || *buddy == 0) {
            if (adding != m_adding.end())
                m_adding.erase(adding);
            emit notice(QStringLiteral("Pidgin did not add %1").arg(quoted(key)));
            buddyGone(placeholder);
            return;
        }
        if (adding == m_adding.end()) {
            // Removed from here while Pidgin made it: never put on Pidgin's list or the server's.
            m_caller.call(QStringLiteral("PurpleBuddyDestroy"), {*buddy}, [](const QDBusMessage&) {});
            return;
        }
        *adding = *buddy;
        // No contact and no group: libpurple puts it in its default group, as Pidgin's own
        // "Add Buddy" does without one.
        m_caller.call(QStringLiteral("PurpleBlistAddBuddy"), {*buddy, 0, 0, 0}, [](const QDBusMessage&) {});
        // Sent after the call above, so the buddy is on Pidgin's own list before the account is
        // told to add it.
        m_caller.call(QStringLiteral("PurpleAccountAddBuddy"), {m_account, *buddy}, [](const QDBusMessage&) {});
    });
    return {};
}

Status PurpleAccount::listRemove(int kind, const QString& address)
{
    QString key;
    if (Status s = requireSignedIn(); s || (s = checkKind(kind)) || (s = Refusals::checkAddress(address, &key)))
        return s;
    // A copy of the ids, so the loop is not disturbed as buddies leave the list. A person in
    // several groups has several ids, and each is removed.
    const QList<int> ids = m_buddies.idsOf(key);
    if (ids.isEmpty())
        return Refusals::notListed(key, QStringLiteral("contact list"));
    // Kept for the replies below, which may come when m_account has already changed.
    const int account = m_account;
    for (const int listed : ids) {
        buddyGone(listed);
        // One added from here is Pidgin's to remove once Pidgin has made it; until then its
        // add stops when Pidgin answers.
        const int id = listed < 0 ? m_adding.take(listed) : listed;
        // Nothing to remove in Pidgin yet. Taking the entry out of m_adding is what calls the add
        // off: listAdd's reply no longer finds it and destroys the new buddy. With -3 -> 57 the id
        // is 57 instead, and the removal goes on.
        if (id == 0)
            continue;
        // As Pidgin's own "Remove" does: off the server's list for the buddy's group, then off
        // the buddy list; the calls reach Pidgin in this order.
        m_caller.call(QStringLiteral("PurpleBuddyGetGroup"), {id}, [this, account, id, key](const QDBusMessage& r) {
            const std::optional<int> group = intOf(r);
            // Without the group the removal from the account cannot be asked for, so neither call
            // is sent.
            if (!group) {
                emit notice(QStringLiteral("Pidgin did not remove %1").arg(quoted(key)));
                return;
            }
            m_caller.call(QStringLiteral("PurpleAccountRemoveBuddy"), {account, id, *group}, [](const QDBusMessage&) {});
            m_caller.call(QStringLiteral("PurpleBlistRemoveBuddy"), {id}, [](const QDBusMessage&) {});
        });
    }
    // Success means the people are off the list here; Pidgin's part is still on its way.
    return {};
}

Result<int> PurpleAccount::unreadMailCount(int folder) const
{
    if (Status s = Refusals::checkFolder(folder))
        return *s;
    // Only folder 0 has a count; any other folder that passes the check answers 0. Sign-in is not
    // asked for here.
    return folder == 0 ? m_unread : 0;
}

Result<QString> PurpleAccount::accountName(const QString& service) const
{
    if (Status s = requireSignedIn(); s || (s = checkService(service)))
        return *s;
    // Falls back to the address while the account has no name of its own.
    return ownUser().friendlyName;
}
