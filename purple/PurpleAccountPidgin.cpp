// SPDX-License-Identifier: GPL-3.0-or-later
// Pidgin on the bus: which run of it is served, which account, signing in and out with it, and
// what it tells.
#include "PurpleAccount.h"

#include "Values.h"

#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>

using PurpleBus::intArg;
using PurpleBus::stringArg;
using PurpleBus::stringOf;
using PurpleBus::uintArg;
using Values::quoted;

namespace {

// Pidgin's words on a failed sign-in, quoted in the problem; a sentence, not a page.
constexpr qsizetype maxErrorText = 200;

// The signals of libpurple this bridge follows; every other one is never delivered here.
const char* const followed[] = {
    "AccountSignedOn", "AccountSignedOff", "AccountConnectionError", "AccountStatusChanged",
    "AccountAliasChanged", "AccountAdded", "AccountEnabled", "AccountRemoved", "AccountDisabled",
    "BuddyStatusChanged", "BuddySignedOn", "BuddySignedOff", "BuddyAdded", "BuddyRemoved",
    "BlistNodeAliased", "ReceivedImMsg", "DisplayingEmailNotification", "DisplayingEmailsNotification",
};

QString notAnswering()
{
    return QStringLiteral("Pidgin does not answer: it may be busy or stopped; the bridge keeps asking.");
}

} // namespace

void PurpleAccount::start()
{
    for (const char* name : followed)
        m_bus.connect(PurpleBus::serviceName(), QString::fromLatin1(PurpleBus::path),
                      QString::fromLatin1(PurpleBus::interface), QString::fromLatin1(name), this,
                      SLOT(onSignal(QDBusMessage)));
    m_watcher = new QDBusServiceWatcher(PurpleBus::serviceName(), m_bus, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(m_watcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString&, const QString&, const QString& owner) { onOwner(owner); });
    setProblem(notRunning());
    m_heard.start(); // what Pidgin says is heard from here on
    // The bus daemon, never Pidgin, answers this; a Pidgin already there is taken from it.
    QDBusMessage ask = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                                      QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetNameOwner"));
    ask.setArguments({PurpleBus::serviceName()});
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(ask, PurpleBus::timeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        const std::optional<QString> owner = stringOf(w->reply());
        if (owner && m_owner.isEmpty())
            onOwner(*owner);
        else if (!owner)
            emit notice(QStringLiteral("waiting for Pidgin or Finch on the session bus"));
    });
}

void PurpleAccount::onOwner(const QString& owner)
{
    if (owner == m_owner)
        return;
    // Object numbers belong to one run of Pidgin: nothing of the last one is asked or kept.
    m_caller.forget();
    m_caller.setDestination(owner);
    m_retry.stop();
    const bool had = !m_owner.isEmpty();
    m_owner = owner;
    m_account = 0;
    m_selecting = false;
    m_primitives.clear();
    m_statusPrimitives.clear();
    m_adding.clear();
    if (owner.isEmpty()) {
        emit notice(QStringLiteral("Pidgin left the session bus"));
        signOutLocally(notRunning());
        return;
    }
    if (had)
        signOutLocally(notRunning());
    emit notice(QStringLiteral("Pidgin is on the session bus"));
    setProblem(QStringLiteral("Pidgin is running: the account is being read from it."));
    select();
}

void PurpleAccount::select()
{
    // One choice at a time: Pidgin's sign-on signals come while it is being made.
    if (m_owner.isEmpty() || m_selecting)
        return;
    m_selecting = true;
    AccountLookup::find(m_caller, m_choice, [this](const AccountLookup::Found& found) {
        switch (found.outcome) {
        case AccountLookup::Found::Account:
            return useAccount(found);
        case AccountLookup::Found::NoSuchAccount:
            return signOutLocally(AccountLookup::noSuchAccount(m_choice));
        case AccountLookup::Found::NoneSignedIn:
            return signOutLocally(QStringLiteral("No account is signed in in Pidgin: sign one in there."));
        case AccountLookup::Found::Unanswered:
            return syncFailed(QStringLiteral("Pidgin did not answer which accounts it has"));
        case AccountLookup::Found::Gone:
            return accountGone();
        }
    });
}

void PurpleAccount::useAccount(const AccountLookup::Found& found)
{
    m_selecting = false;
    m_account = found.account;
    m_protocolId = found.protocol;
    m_protocol = &PurpleMapping::protocolRow(found.protocol);
    m_domain = PurpleMapping::addressDomain(*m_protocol, found.protocol, found.username);
    // The account's own name is an address, or takes the form its buddies' names take.
    const QString normal = found.normal;
    m_address = Values::isWellFormedAddress(normal) ? Values::addressKey(normal) : addressOf(normal);
    if (m_address.isEmpty())
        m_address = Values::addressKey(found.username);
    // The same account after a restart of Pidgin, never another one.
    if (m_choice.name.isEmpty() || m_choice.protocol.isEmpty())
        m_choice = {found.username, found.protocol};
    if (!found.notice.isEmpty())
        emit notice(found.notice);
    emit notice(QStringLiteral("serving %1 (%2) of Pidgin as %3").arg(quoted(found.username), quoted(found.protocol), m_address));
    sync();
}

void PurpleAccount::accountGone()
{
    m_account = 0;
    m_selecting = false;
    signOutLocally(signedOff());
    // Chosen again a little later: a Pidgin that keeps refusing is not asked in a loop.
    m_retry.start(PurpleBus::timeoutMs);
}

void PurpleAccount::stopReading()
{
    m_selecting = false;
    m_syncing = false;
    m_settling = false;
    m_settleReads = 0;
    m_quiet.stop();
    ++m_syncToken;
}

void PurpleAccount::syncFailed(const QString& why)
{
    stopReading();
    emit notice(why + QStringLiteral("; asking again in 2 s"));
    if (!m_signedIn)
        setProblem(notAnswering());
    m_retry.start(PurpleBus::timeoutMs);
}

void PurpleAccount::scheduleResync()
{
    if (!m_retry.isActive())
        m_retry.start(PurpleBus::timeoutMs);
}

void PurpleAccount::setProblem(const QString& problem)
{
    if (problem == m_problem)
        return;
    m_problem = problem;
    emit signInProblemChanged(problem);
}

void PurpleAccount::signOutLocally(const QString& problem)
{
    stopReading();
    // The reason first: a client told of the sign-out can ask why at once.
    setProblem(problem);
    const bool was = m_signedIn;
    m_signedIn = false;
    m_state = 1;
    m_buddies.clear();
    m_dirty.clear();
    m_ownDirty = false;
    m_ownOrder.reset();
    m_setsInFlight = 0;
    m_nameAnswerDue = false;
    if (was) {
        touch();
        emit localStateChangeResult(0, 1, m_address);
    }
}

void PurpleAccount::onSignal(const QDBusMessage& m)
{
    // Only the Pidgin that is being served; a signal of one that just left, or of anyone else
    // claiming the interface, is not its word.
    if (m_owner.isEmpty() || m.service() != m_owner)
        return;
    m_heard.start();
    if (m_settling && m_settleReads == 0)
        m_quiet.start(); // not quiet yet
    const QString member = m.member();
    const std::optional<int> first = intArg(m, 0);
    const bool ours = first && m_account != 0 && *first == m_account;
    if (member.startsWith(QLatin1String("Account")))
        return onAccountSignal(member, m, ours);
    // The rest is about buddies and conversations of a signed-in account.
    if (m_signedIn || deferring())
        onBuddySignal(member, m, ours);
}

void PurpleAccount::onAccountSignal(const QString& member, const QDBusMessage& m, bool ours)
{
    if (member == QLatin1String("AccountSignedOn")) {
        if (m_account == 0)
            select();
        else if (ours && !m_signedIn && !deferring())
            sync();
    } else if (member == QLatin1String("AccountSignedOff")) {
        if (ours)
            signOutLocally(signedOff());
    } else if (member == QLatin1String("AccountConnectionError")) {
        if (ours)
            m_lastError = PurpleMapping::plainText(stringArg(m, 2).value_or(QString())).left(maxErrorText).simplified();
    } else if (member == QLatin1String("AccountStatusChanged")) {
        if (const std::optional<int> status = intArg(m, 2); ours && status) {
            if (deferring())
                m_ownDirty = true;
            else if (m_signedIn)
                ownStatus(*status);
        }
    } else if (member == QLatin1String("AccountAliasChanged")) {
        if (ours && deferring())
            m_ownDirty = true;
        else if (ours && m_signedIn)
            ownAlias();
    } else if (member == QLatin1String("AccountAdded") || member == QLatin1String("AccountEnabled")) {
        if (m_account == 0)
            select();
    } else if (member == QLatin1String("AccountRemoved") || member == QLatin1String("AccountDisabled")) {
        if (ours)
            accountGone();
    }
}

void PurpleAccount::onBuddySignal(const QString& member, const QDBusMessage& m, bool ours)
{
    const std::optional<int> first = intArg(m, 0);
    if (member == QLatin1String("BuddyStatusChanged")) {
        if (const std::optional<int> status = intArg(m, 2); first && status)
            buddyStatus(*first, *status);
    } else if (member == QLatin1String("BuddySignedOn") || member == QLatin1String("BuddySignedOff")) {
        if (first)
            buddyPresence(*first, member == QLatin1String("BuddySignedOn"));
    } else if (member == QLatin1String("BuddyAdded")) {
        if (first && deferring())
            m_dirty.insert(*first);
        else if (first && !m_buddies.contains(*first))
            discover(*first);
    } else if (member == QLatin1String("BuddyRemoved")) {
        if (first && deferring())
            m_dirty.insert(*first);
        else if (first)
            buddyGone(*first);
    } else if (member == QLatin1String("BlistNodeAliased")) {
        if (first)
            nodeAliased(*first);
    } else if (member == QLatin1String("ReceivedImMsg")) {
        // No conversation yet (0): this message is what creates it.
        const std::optional<QString> sender = stringArg(m, 1);
        const std::optional<int> conversation = intArg(m, 3);
        if (ours && sender && conversation && *conversation == 0 && m_signedIn)
            received(*sender);
    } else if (member == QLatin1String("DisplayingEmailNotification")) {
        const std::optional<QString> to = stringArg(m, 2);
        const std::optional<QString> url = stringArg(m, 3);
        if (to && url)
            mail(1, *to, *url);
    } else if (member == QLatin1String("DisplayingEmailsNotification")) {
        // Its lists are pointers the bus cannot carry; the count is what it tells.
        if (const std::optional<uint> count = uintArg(m, 4))
            mail(int(qMin<uint>(*count, 1000000)), {}, {});
    }
}
