// SPDX-License-Identifier: GPL-3.0-or-later
#include "PurpleAccount.h"

#include "PurpleMapping.h"
#include "Refusals.h"
#include "Values.h"

#include <QDBusConnectionInterface>
#include <QDBusServiceWatcher>
#include <QProcess>
#include <QUrl>

using PurpleBus::idsOf;
using PurpleBus::intOf;
using PurpleBus::isUnanswered;
using PurpleBus::stringOf;
using Values::quoted;

namespace {

// More would be a list no person keeps; what is beyond it is left out, and said so.
constexpr qsizetype maxBuddies = 100000;
// Pidgin's words on a failed sign-in, quoted in the problem; a sentence, not a page.
constexpr qsizetype maxErrorText = 200;
// After a sign-in the server sends every buddy's presence as it stands, and libpurple tells
// each as a change. The sign-in is complete once Pidgin has been quiet about its buddies this
// long, or at the latest settleMs after the account's buddies were read.
constexpr int quietMs = 300;
constexpr qint64 settleMs = 5000;
// Status objects whose type is known: a few per buddy.
constexpr qsizetype maxStatuses = 1000000;

// The signals of libpurple this bridge follows; every other one is never delivered here.
const char* const followed[] = {
    "AccountSignedOn", "AccountSignedOff", "AccountConnectionError", "AccountStatusChanged",
    "AccountAliasChanged", "AccountAdded", "AccountEnabled", "AccountRemoved", "AccountDisabled",
    "BuddyStatusChanged", "BuddySignedOn", "BuddySignedOff", "BuddyAdded", "BuddyRemoved",
    "BlistNodeAliased", "ReceivedImMsg", "DisplayingEmailNotification", "DisplayingEmailsNotification",
};

enum class Answer { Ok, Unanswered, Refused };

Answer classify(const QList<QDBusMessage>& replies)
{
    Answer answer = Answer::Ok;
    for (const QDBusMessage& r : replies) {
        if (isUnanswered(r))
            return Answer::Unanswered;
        if (r.type() != QDBusMessage::ReplyMessage)
            answer = Answer::Refused;
    }
    return answer;
}

// A signal's argument n when it has the type it must have.
std::optional<int> intArg(const QDBusMessage& m, int n)
{
    if (m.arguments().size() <= n || m.arguments().at(n).metaType().id() != QMetaType::Int)
        return std::nullopt;
    return m.arguments().at(n).toInt();
}

std::optional<uint> uintArg(const QDBusMessage& m, int n)
{
    if (m.arguments().size() <= n || m.arguments().at(n).metaType().id() != QMetaType::UInt)
        return std::nullopt;
    return m.arguments().at(n).toUInt();
}

std::optional<QString> stringArg(const QDBusMessage& m, int n)
{
    if (m.arguments().size() <= n || m.arguments().at(n).metaType().id() != QMetaType::QString)
        return std::nullopt;
    return m.arguments().at(n).toString();
}

QString notAnswering()
{
    return QStringLiteral("Pidgin does not answer: it may be busy or stopped; the bridge keeps asking.");
}

} // namespace

struct PurpleAccount::Read {
    int id = 0;
    Answer answer = Answer::Ok;
    int account = 0;
    int presence = 0;
    int contact = 0;
    QString purpleName;
    QString key;
    QString name;
    int state = 1;
};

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
    connect(&m_quiet, &QTimer::timeout, this, &PurpleAccount::settle);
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

// ---- Pidgin and the account ----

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
    const auto noSuchAccount = [this] {
        signOutLocally(QStringLiteral("Pidgin has no account %1%2: add it there, or name another with --account "
                                      "(corvello-purple accounts lists them).")
                           .arg(quoted(m_choice.name),
                                m_choice.protocol.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(quoted(m_choice.protocol))));
    };
    if (!m_choice.name.isEmpty() && m_choice.protocol.isEmpty()) {
        // Pidgin finds an account by its name only together with its protocol: without one, the
        // account is the one of that name, as `accounts` lists it, of whichever protocol.
        m_caller.call(QStringLiteral("PurpleAccountsGetAll"), {}, [this, noSuchAccount](const QDBusMessage& r) {
            if (isUnanswered(r))
                return syncFailed(QStringLiteral("Pidgin did not answer which accounts it has"));
            const QList<int> ids = idsOf(r).value_or(QList<int>());
            QList<PurpleCaller::Call> calls;
            for (const int id : ids)
                calls.append({QStringLiteral("PurpleAccountGetUsername"), {id}});
            m_caller.batch(calls, [this, ids, noSuchAccount](const QList<QDBusMessage>& replies) {
                if (classify(replies) == Answer::Unanswered)
                    return syncFailed(QStringLiteral("Pidgin did not answer which accounts it has"));
                for (qsizetype i = 0; i < ids.size(); ++i) {
                    if (stringOf(replies.at(i)) == m_choice.name)
                        return useAccount(ids.at(i));
                }
                noSuchAccount();
            });
        });
        return;
    }
    if (!m_choice.name.isEmpty()) {
        m_caller.call(QStringLiteral("PurpleAccountsFind"), {m_choice.name, m_choice.protocol}, [this, noSuchAccount](const QDBusMessage& r) {
            if (isUnanswered(r))
                return syncFailed(QStringLiteral("Pidgin did not answer which accounts it has"));
            const int id = intOf(r).value_or(0);
            if (id == 0)
                return noSuchAccount();
            useAccount(id);
        });
        return;
    }
    m_caller.call(QStringLiteral("PurpleAccountsGetAllActive"), {}, [this](const QDBusMessage& r) {
        if (isUnanswered(r))
            return syncFailed(QStringLiteral("Pidgin did not answer which accounts it has"));
        const QList<int> ids = idsOf(r).value_or(QList<int>());
        QList<PurpleCaller::Call> calls;
        for (const int id : ids)
            calls.append({QStringLiteral("PurpleAccountIsConnected"), {id}});
        m_caller.batch(calls, [this, ids](const QList<QDBusMessage>& replies) {
            if (classify(replies) == Answer::Unanswered)
                return syncFailed(QStringLiteral("Pidgin did not answer which accounts are signed in"));
            for (qsizetype i = 0; i < ids.size(); ++i) {
                if (intOf(replies.at(i)).value_or(0) == 1)
                    return useAccount(ids.at(i));
            }
            signOutLocally(QStringLiteral("No account is signed in in Pidgin: sign one in there."));
        });
    });
}

void PurpleAccount::useAccount(int account)
{
    m_caller.batch({{QStringLiteral("PurpleAccountGetUsername"), {account}}, {QStringLiteral("PurpleAccountGetProtocolId"), {account}}},
                   [this, account](const QList<QDBusMessage>& replies) {
                       const Answer answer = classify(replies);
                       if (answer == Answer::Unanswered)
                           return syncFailed(QStringLiteral("Pidgin did not answer about the account"));
                       const std::optional<QString> username = stringOf(replies.at(0));
                       const std::optional<QString> protocol = stringOf(replies.at(1));
                       if (answer != Answer::Ok || !username || !protocol || username->isEmpty())
                           return accountGone();
                       m_caller.call(QStringLiteral("PurpleNormalize"), {account, *username},
                                     [this, account, username, protocol](const QDBusMessage& r) {
                                         if (isUnanswered(r))
                                             return syncFailed(QStringLiteral("Pidgin did not answer about the account"));
                                         const QString normal = stringOf(r).value_or(QString());
                                         m_selecting = false;
                                         m_account = account;
                                         m_address = Values::addressKey(normal.isEmpty() ? *username : normal);
                                         // The same account after a restart of Pidgin, never another one.
                                         if (m_choice.name.isEmpty())
                                             m_choice = {*username, *protocol};
                                         emit notice(QStringLiteral("serving %1 (%2) of Pidgin").arg(quoted(*username), quoted(*protocol)));
                                         sync();
                                     });
                   });
}

void PurpleAccount::accountGone()
{
    m_account = 0;
    m_selecting = false;
    signOutLocally(signedOff());
    // Chosen again a little later: a Pidgin that keeps refusing is not asked in a loop.
    m_retry.start(PurpleBus::timeoutMs);
}

void PurpleAccount::syncFailed(const QString& why)
{
    m_selecting = false;
    m_syncing = false;
    m_settling = false;
    m_settleReads = 0;
    m_quiet.stop();
    ++m_syncToken;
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
    m_selecting = false;
    m_syncing = false;
    m_settling = false;
    m_settleReads = 0;
    m_quiet.stop();
    ++m_syncToken;
    // The reason first: a client told of the sign-out can ask why at once.
    setProblem(problem);
    const bool was = m_signedIn;
    m_signedIn = false;
    m_state = 1;
    for (const BuddyPtr& b : std::as_const(m_buddies))
        b->order.reset();
    m_buddies.clear();
    m_byKey.clear();
    m_order.clear();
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

// ---- reading from Pidgin ----

void PurpleAccount::readStatus(int status, std::function<void(std::optional<int>, bool)> done)
{
    // A status object keeps its type for life, and most primitives need no message: a flood
    // of changes then costs Pidgin no call at all, or one.
    const auto known = m_statusPrimitives.constFind(status);
    if (known != m_statusPrimitives.constEnd()) {
        const int primitive = *known;
        if (!PurpleMapping::messageMatters(primitive))
            return done(PurpleMapping::stateFromStatus(primitive, {}), false);
        m_caller.call(QStringLiteral("PurpleStatusGetAttrString"), {status, QStringLiteral("message")},
                      [primitive, done = std::move(done)](const QDBusMessage& r) {
                          const std::optional<QString> message = stringOf(r);
                          if (!message)
                              return done(std::nullopt, isUnanswered(r));
                          done(PurpleMapping::stateFromStatus(primitive, PurpleMapping::plainText(*message)), false);
                      });
        return;
    }
    m_caller.batch({{QStringLiteral("PurpleStatusGetType"), {status}},
                    {QStringLiteral("PurpleStatusGetAttrString"), {status, QStringLiteral("message")}}},
                   [this, status, done = std::move(done)](const QList<QDBusMessage>& replies) {
                       const Answer answer = classify(replies);
                       const std::optional<int> type = intOf(replies.at(0));
                       const std::optional<QString> message = stringOf(replies.at(1));
                       if (answer != Answer::Ok || !type || !message)
                           return done(std::nullopt, answer == Answer::Unanswered);
                       // A type not among the account's is a status all the same: a signed-in one.
                       const int primitive = m_primitives.value(*type, PurpleMapping::Mobile);
                       if (m_statusPrimitives.size() < maxStatuses)
                           m_statusPrimitives.insert(status, primitive);
                       done(PurpleMapping::stateFromStatus(primitive, PurpleMapping::plainText(*message)), false);
                   });
}

void PurpleAccount::readBuddy(int id, bool checkAccount, std::function<void(const Read&)> done)
{
    QList<PurpleCaller::Call> first{{QStringLiteral("PurpleBuddyGetName"), {id}},
                                    {QStringLiteral("PurpleBuddyGetContactAlias"), {id}},
                                    {QStringLiteral("PurpleBuddyGetPresence"), {id}},
                                    {QStringLiteral("PurpleBuddyGetContact"), {id}}};
    if (checkAccount)
        first.append({QStringLiteral("PurpleBuddyGetAccount"), {id}});
    const int account = m_account;
    m_caller.batch(first, [this, id, checkAccount, account, done](const QList<QDBusMessage>& replies) {
        auto read = std::make_shared<Read>();
        read->id = id;
        read->account = account;
        read->answer = classify(replies);
        const std::optional<QString> name = stringOf(replies.at(0));
        const std::optional<QString> alias = stringOf(replies.at(1));
        const std::optional<int> presence = intOf(replies.at(2));
        const std::optional<int> contact = intOf(replies.at(3));
        if (read->answer == Answer::Ok && (!name || !alias || !presence || !contact || name->isEmpty()))
            read->answer = Answer::Refused;
        if (read->answer == Answer::Ok && checkAccount)
            read->account = intOf(replies.at(4)).value_or(0);
        if (read->answer != Answer::Ok || read->account != account)
            return done(*read);
        read->purpleName = *name;
        read->presence = *presence;
        read->contact = *contact;
        m_caller.batch({{QStringLiteral("PurpleNormalize"), {account, *name}},
                        {QStringLiteral("PurplePresenceGetActiveStatus"), {*presence}}},
                       [this, read, alias = *alias, done](const QList<QDBusMessage>& replies) {
                           read->answer = classify(replies);
                           const std::optional<QString> normal = stringOf(replies.at(0));
                           const std::optional<int> status = intOf(replies.at(1));
                           if (read->answer == Answer::Ok && (!normal || !status))
                               read->answer = Answer::Refused;
                           if (read->answer != Answer::Ok)
                               return done(*read);
                           read->key = Values::addressKey(normal->isEmpty() ? read->purpleName : *normal);
                           read->name = nameOrAddress(alias, read->key);
                           readStatus(*status, [read, done](std::optional<int> state, bool unanswered) {
                               if (!state)
                                   read->answer = unanswered ? Answer::Unanswered : Answer::Refused;
                               else
                                   read->state = *state;
                               done(*read);
                           });
                       });
    });
}

QString PurpleAccount::nameOrAddress(const QString& markup, const QString& key) const
{
    const QString name = PurpleMapping::plainText(markup);
    // Nothing left, or nothing the bus could carry unchanged: the address speaks for itself.
    if (Refusals::checkName(name))
        return key;
    return name;
}

void PurpleAccount::sync()
{
    if (m_owner.isEmpty() || m_account == 0)
        return;
    const quint64 token = ++m_syncToken;
    m_syncing = true;
    m_dirty.clear();
    m_ownDirty = false;
    const int account = m_account;
    m_caller.batch(
        {{QStringLiteral("PurpleAccountIsConnected"), {account}},
         {QStringLiteral("PurpleAccountGetStatusTypes"), {account}},
         {QStringLiteral("PurpleFindBuddies"), {account, QString()}},
         {QStringLiteral("PurpleAccountGetActiveStatus"), {account}},
         {QStringLiteral("PurpleAccountGetNameForDisplay"), {account}}},
        [this, token, account](const QList<QDBusMessage>& replies) {
            if (token != m_syncToken)
                return;
            const Answer answer = classify(replies);
            if (answer == Answer::Unanswered)
                return syncFailed(QStringLiteral("Pidgin did not answer about the account"));
            const std::optional<int> connected = intOf(replies.at(0));
            const std::optional<QList<int>> types = idsOf(replies.at(1));
            const std::optional<QList<int>> ids = idsOf(replies.at(2));
            const std::optional<int> status = intOf(replies.at(3));
            const std::optional<QString> display = stringOf(replies.at(4));
            if (answer != Answer::Ok || !connected || !types || !ids || !status || !display)
                return accountGone();
            if (*connected != 1)
                return signOutLocally(signedOff() + (m_lastError.isEmpty() ? QString() : QStringLiteral(" Pidgin says: %1").arg(m_lastError)));
            QList<PurpleCaller::Call> calls;
            for (const int t : *types)
                calls.append({QStringLiteral("PurpleStatusTypeGetPrimitive"), {t}});
            m_caller.batch(calls, [this, token, types = *types, ids = *ids, status = *status,
                                   display = *display](const QList<QDBusMessage>& primitives) {
                if (token != m_syncToken)
                    return;
                if (classify(primitives) == Answer::Unanswered)
                    return syncFailed(QStringLiteral("Pidgin did not answer about the account's states"));
                m_primitives.clear();
                m_canInvisible = false;
                for (qsizetype i = 0; i < types.size(); ++i) {
                    if (const std::optional<int> p = intOf(primitives.at(i))) {
                        m_primitives.insert(types.at(i), *p);
                        m_canInvisible = m_canInvisible || *p == PurpleMapping::Invisible;
                    }
                }
                readStatus(status, [this, token, ids, display](std::optional<int> own, bool unanswered) {
                    if (token != m_syncToken)
                        return;
                    if (!own) {
                        if (unanswered)
                            return syncFailed(QStringLiteral("Pidgin did not answer about the account's state"));
                        return accountGone();
                    }
                    const int ownState = *own;
                    const QString ownName = nameOrAddress(display, m_address);
                    const qsizetype n = qMin(ids.size(), maxBuddies);
                    if (ids.size() > maxBuddies)
                        emit notice(QStringLiteral("the account has %1 buddies; the first %2 are served").arg(ids.size()).arg(maxBuddies));
                    if (n == 0)
                        return finishSync(token, {}, ownState, ownName);
                    struct Gather {
                        QList<Read> reads;
                        qsizetype left = 0;
                    };
                    auto gather = std::make_shared<Gather>();
                    gather->reads.resize(n);
                    gather->left = n;
                    for (qsizetype i = 0; i < n; ++i) {
                        readBuddy(ids.at(i), false, [this, token, gather, i, ownState, ownName](const Read& r) {
                            gather->reads[i] = r;
                            if (--gather->left == 0)
                                finishSync(token, std::move(gather->reads), ownState, ownName);
                        });
                    }
                });
            });
        });
}

void PurpleAccount::finishSync(quint64 token, QList<Read> reads, int ownState, const QString& ownName)
{
    if (token != m_syncToken)
        return;
    for (const Read& r : reads) {
        if (r.answer == Answer::Unanswered)
            return syncFailed(QStringLiteral("Pidgin did not answer about every buddy"));
    }
    m_syncing = false;
    const bool wasSignedIn = m_signedIn;
    // Against what is known: at a sign-in nothing is, afterwards the differences are changes
    // that happened while Pidgin could not be heard.
    QSet<int> seen;
    for (const Read& r : reads) {
        if (r.answer != Answer::Ok)
            continue; // gone while it was read
        seen.insert(r.id);
        const BuddyPtr b = m_buddies.value(r.id);
        if (!b || b->key != r.key) {
            if (b)
                buddyGone(r.id);
            insert(r);
            continue;
        }
        b->presence = r.presence;
        b->contact = r.contact;
        setState(*b, r.state);
        setName(*b, r.name);
    }
    const QList<int> known = m_buddies.keys();
    for (const int id : known) {
        if (id > 0 && !seen.contains(id))
            buddyGone(id);
    }
    const QString previousName = m_ownName;
    m_ownName = ownName;
    if (!wasSignedIn) {
        m_state = ownState == 1 ? 2 : ownState;
        m_settling = true;
        m_settleClock.start();
        m_quiet.start(quietMs);
        return;
    }
    if (ownState != 1 && ownState != m_state && m_setsInFlight == 0) {
        m_state = ownState;
        emit localStateChangeResult(0, m_state, m_address);
    }
    if (previousName != m_ownName)
        emit friendlyNameChangeResult(0, ownUser(), previousName);
    readAgain();
}

void PurpleAccount::readAgain()
{
    // What Pidgin said while a sync was on its way is read again now, in order.
    const QSet<int> dirty = std::exchange(m_dirty, {});
    for (const int id : dirty) {
        if (m_buddies.contains(id)) {
            buddyPresence(id, true);
            buddyAlias(id);
        } else {
            discover(id);
        }
    }
    if (std::exchange(m_ownDirty, false)) {
        m_caller.call(QStringLiteral("PurpleAccountGetActiveStatus"), {m_account}, [this](const QDBusMessage& r) {
            if (const std::optional<int> status = intOf(r))
                ownStatus(*status);
        });
        ownAlias();
    }
}

void PurpleAccount::settle()
{
    if (!m_settling || m_settleReads > 0)
        return;
    if ((m_dirty.isEmpty() && !m_ownDirty) || m_settleClock.elapsed() > settleMs) {
        m_settling = false;
        m_signedIn = true;
        m_lastError.clear();
        emit notice(QStringLiteral("signed in as %1 (%2 contacts)").arg(m_address).arg(m_order.size()));
        setProblem({});
        touch();
        emit localStateChangeResult(0, m_state, m_address);
        readAgain(); // still coming in after the longest wait: changes, then
        return;
    }
    // The values as they stand now, without events: nobody has seen them yet.
    const quint64 token = m_syncToken;
    const QSet<int> dirty = std::exchange(m_dirty, {});
    m_settleReads = int(dirty.size()) + (m_ownDirty ? 1 : 0);
    const auto readDone = [this, token] {
        if (token == m_syncToken && --m_settleReads == 0)
            m_quiet.start(quietMs);
    };
    if (std::exchange(m_ownDirty, false)) {
        m_caller.batch({{QStringLiteral("PurpleAccountGetActiveStatus"), {m_account}},
                        {QStringLiteral("PurpleAccountGetNameForDisplay"), {m_account}}},
                       [this, token, readDone](const QList<QDBusMessage>& replies) {
                           if (token != m_syncToken)
                               return;
                           if (const std::optional<QString> display = stringOf(replies.at(1)))
                               m_ownName = nameOrAddress(*display, m_address);
                           const std::optional<int> status = intOf(replies.at(0));
                           if (!status)
                               return readDone();
                           readStatus(*status, [this, token, readDone](std::optional<int> state, bool) {
                               if (token == m_syncToken && state && *state != 1)
                                   m_state = *state;
                               readDone();
                           });
                       });
    }
    for (const int id : dirty) {
        readBuddy(id, true, [this, token, readDone](const Read& r) {
            if (token != m_syncToken)
                return;
            if (r.answer == Answer::Refused) {
                buddyGone(r.id);
            } else if (r.answer == Answer::Ok && r.account == m_account) {
                const BuddyPtr b = m_buddies.value(r.id);
                if (b && b->key == r.key) {
                    b->presence = r.presence;
                    b->contact = r.contact;
                    setState(*b, r.state);
                    setName(*b, r.name);
                } else {
                    if (b)
                        buddyGone(r.id);
                    insert(r);
                }
            } else if (r.answer == Answer::Unanswered) {
                m_dirty.insert(r.id);
            }
            readDone();
        });
    }
}

// ---- what Pidgin tells ----

void PurpleAccount::onSignal(const QDBusMessage& m)
{
    // Only the Pidgin that is being served; a signal of one that just left, or of anyone else
    // claiming the interface, is not its word.
    if (m_owner.isEmpty() || m.service() != m_owner)
        return;
    const QString member = m.member();
    const std::optional<int> first = intArg(m, 0);
    if (m_settling && m_settleReads == 0)
        m_quiet.start(quietMs); // not quiet yet
    const bool ours = first && m_account != 0 && *first == m_account;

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
    } else if (!m_signedIn && !deferring()) {
        return; // the rest is about buddies and conversations of a signed-in account
    } else if (member == QLatin1String("BuddyStatusChanged")) {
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
        if (!first)
            return;
        if (m_buddies.contains(*first)) {
            buddyAlias(*first);
            return;
        }
        // A contact's alias names each of its buddies.
        for (const BuddyPtr& b : std::as_const(m_buddies)) {
            if (b->contact == *first)
                buddyAlias(b->id);
        }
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

void PurpleAccount::discover(int id)
{
    readBuddy(id, true, [this](const Read& r) {
        if (r.answer == Answer::Unanswered)
            return scheduleResync();
        if (deferring()) {
            m_dirty.insert(r.id);
            return;
        }
        if (!m_signedIn || r.answer != Answer::Ok || r.account != m_account || m_buddies.contains(r.id))
            return;
        insert(r);
    });
}

PurpleAccount::BuddyPtr PurpleAccount::buddyToUpdate(int id)
{
    if (deferring()) {
        m_dirty.insert(id);
        return nullptr;
    }
    return m_buddies.value(id);
}

void PurpleAccount::buddyStatus(int id, int status)
{
    const BuddyPtr b = buddyToUpdate(id);
    if (!b)
        return;
    const InOrder::Ticket ticket = b->order.take();
    readStatus(status, [this, b, ticket](std::optional<int> state, bool unanswered) {
        b->order.done(ticket, [this, b, state, unanswered] {
            if (unanswered)
                scheduleResync();
            else if (state)
                setState(*b, *state);
        });
    });
}

void PurpleAccount::buddyPresence(int id, bool online)
{
    const BuddyPtr b = buddyToUpdate(id);
    if (!b)
        return;
    const InOrder::Ticket ticket = b->order.take();
    if (!online) {
        b->order.done(ticket, [this, b] { setState(*b, 1); });
        return;
    }
    m_caller.call(QStringLiteral("PurplePresenceGetActiveStatus"), {b->presence}, [this, b, ticket](const QDBusMessage& r) {
        const std::optional<int> status = intOf(r);
        if (!status) {
            const bool unanswered = isUnanswered(r);
            b->order.done(ticket, [this, b, unanswered] {
                if (unanswered)
                    scheduleResync();
                else
                    buddyGone(b->id); // its presence is gone with it
            });
            return;
        }
        readStatus(*status, [this, b, ticket](std::optional<int> state, bool unanswered) {
            b->order.done(ticket, [this, b, state, unanswered] {
                if (unanswered)
                    scheduleResync();
                else if (state)
                    setState(*b, *state);
            });
        });
    });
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

void PurpleAccount::buddyGone(int id)
{
    const auto it = m_buddies.find(id);
    if (it == m_buddies.end())
        return;
    const BuddyPtr b = *it;
    m_buddies.erase(it);
    b->order.reset();
    auto ids = m_byKey.find(b->key);
    if (ids == m_byKey.end())
        return;
    const bool spoke = !ids->isEmpty() && ids->first() == id;
    ids->removeOne(id);
    if (ids->isEmpty()) {
        m_byKey.erase(ids);
        m_order.removeOne(b->key);
        touch();
        return;
    }
    if (spoke) {
        const BuddyPtr next = m_buddies.value(ids->first());
        if (next && (next->state != b->state || next->name != b->name))
            touch();
    }
}

void PurpleAccount::insert(const Read& r)
{
    if (!Values::isWellFormedAddress(r.key)) {
        if (!m_refused.contains(r.id)) {
            m_refused.insert(r.id);
            emit notice(QStringLiteral("left out the buddy %1: its name is no address").arg(quoted(r.key)));
        }
        return;
    }
    if (r.key == m_address)
        return; // the account itself, as a contact list never holds it
    if (m_buddies.size() >= maxBuddies)
        return;
    auto b = std::make_shared<Buddy>();
    b->id = r.id;
    b->purpleName = r.purpleName;
    b->key = r.key;
    b->name = r.name;
    b->state = r.state;
    b->presence = r.presence;
    b->contact = r.contact;
    m_buddies.insert(r.id, b);
    QList<int>& ids = m_byKey[r.key];
    // One added from here stands in until Pidgin's own buddy for it is known.
    if (!ids.isEmpty() && ids.first() < 0) {
        const int placeholder = ids.first();
        ids.append(r.id);
        buddyGone(placeholder);
        touch();
        return;
    }
    ids.append(r.id);
    if (ids.size() == 1) {
        m_order.append(r.key);
        touch();
    }
}

bool PurpleAccount::isRepresentative(const Buddy& buddy) const
{
    const auto it = m_byKey.constFind(buddy.key);
    return it != m_byKey.constEnd() && !it->isEmpty() && it->first() == buddy.id;
}

void PurpleAccount::setState(Buddy& buddy, int state)
{
    if (buddy.state == state)
        return;
    const int previous = buddy.state;
    buddy.state = state;
    if (!isRepresentative(buddy))
        return;
    touch();
    if (m_signedIn)
        emit userStateChanged(busUser(buddy.key), previous);
}

void PurpleAccount::setName(Buddy& buddy, const QString& name)
{
    if (buddy.name == name)
        return;
    const QString previous = buddy.name;
    buddy.name = name;
    if (!isRepresentative(buddy))
        return;
    touch();
    if (m_signedIn)
        emit friendlyNameChangeResult(0, busUser(buddy.key), previous);
}

void PurpleAccount::received(const QString& sender)
{
    m_caller.call(QStringLiteral("PurpleNormalize"), {m_account, sender}, [this](const QDBusMessage& r) {
        const std::optional<QString> normal = stringOf(r);
        if (!normal || !m_signedIn)
            return;
        const QString key = Values::addressKey(*normal);
        // Only buddies open sessions here: a stranger cannot fill Corvello's log.
        if (!m_byKey.contains(key))
            return;
        emit newSessionRequest(busUser(key), QStringLiteral("session-%1").arg(m_nextSession++));
    });
}

void PurpleAccount::ownStatus(int status)
{
    const InOrder::Ticket ticket = m_ownOrder.take();
    readStatus(status, [this, ticket](std::optional<int> state, bool unanswered) {
        m_ownOrder.done(ticket, [this, state, unanswered] {
            if (unanswered)
                return scheduleResync();
            // Signing off is AccountSignedOff's to tell; a state set from here is told when
            // Pidgin has taken it.
            if (!state || *state == 1 || !m_signedIn || m_setsInFlight > 0 || *state == m_state)
                return;
            m_state = *state;
            emit localStateChangeResult(0, m_state, m_address);
        });
    });
}

void PurpleAccount::ownAlias()
{
    const InOrder::Ticket ticket = m_ownOrder.take();
    m_caller.call(QStringLiteral("PurpleAccountGetNameForDisplay"), {m_account}, [this, ticket](const QDBusMessage& r) {
        const std::optional<QString> display = stringOf(r);
        m_ownOrder.done(ticket, [this, display] {
            if (!display || !m_signedIn)
                return;
            const QString name = nameOrAddress(*display, m_address);
            if (name == m_ownName && !m_nameAnswerDue)
                return;
            m_nameAnswerDue = false;
            const QString previous = std::exchange(m_ownName, name);
            emit friendlyNameChangeResult(0, ownUser(), previous);
        });
    });
}

void PurpleAccount::mail(int count, const QString& to, const QString& url)
{
    if (!m_signedIn || (!to.isEmpty() && Values::addressKey(to) != m_address))
        return; // another account's mail
    const QUrl inbox(url, QUrl::StrictMode);
    if (inbox.isValid() && (inbox.scheme() == QLatin1String("https") || inbox.scheme() == QLatin1String("http")))
        m_inboxUrl = inbox.toString(QUrl::FullyEncoded);
    m_unread = count;
    emit unreadEmailChanged(0, count);
}

// ---- lists and users ----

void PurpleAccount::touch()
{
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
    if (key == m_address)
        return ownUser();
    const auto ids = m_byKey.constFind(key);
    if (ids != m_byKey.constEnd() && !ids->isEmpty()) {
        if (const BuddyPtr b = m_buddies.value(ids->first()))
            return {b->key, b->name, b->state};
    }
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

int PurpleAccount::localState() const
{
    return m_signedIn ? m_state : 1;
}

void PurpleAccount::sendStatus(int state)
{
    const PurpleMapping::StateRow* row = PurpleMapping::statusForState(state);
    const int primitive = row->primitive;
    const QString message = QString::fromLatin1(row->message);
    ++m_setsInFlight;
    // After Pidgin has taken it (or refused), its own account state is what holds.
    const auto settle = [this] {
        const InOrder::Ticket ticket = m_ownOrder.take();
        m_caller.call(QStringLiteral("PurpleAccountGetActiveStatus"), {m_account}, [this, ticket](const QDBusMessage& r) {
            const std::optional<int> status = intOf(r);
            if (!status) {
                m_ownOrder.done(ticket, [this] { m_setsInFlight = qMax(0, m_setsInFlight - 1); });
                return;
            }
            readStatus(*status, [this, ticket](std::optional<int> state, bool) {
                m_ownOrder.done(ticket, [this, state] {
                    m_setsInFlight = qMax(0, m_setsInFlight - 1);
                    if (!state || *state == 1 || !m_signedIn || m_setsInFlight > 0 || *state == m_state)
                        return;
                    m_state = *state;
                    emit localStateChangeResult(0, m_state, m_address);
                });
            });
        });
    };
    const auto activate = [this, settle](int saved) {
        m_caller.call(QStringLiteral("PurpleSavedstatusActivate"), {saved}, [this, settle](const QDBusMessage& r) {
            if (r.type() != QDBusMessage::ReplyMessage)
                emit notice(QStringLiteral("Pidgin did not take the new status (%1)").arg(r.errorMessage()));
            settle();
        });
    };
    // A transient saved status, as Pidgin's own status box makes one: it is Pidgin's state for
    // every account, shown in its status box.
    m_caller.call(QStringLiteral("PurpleSavedstatusFindTransientByTypeAndMessage"), {primitive, message},
                  [this, primitive, message, activate, settle](const QDBusMessage& r) {
                      const std::optional<int> found = intOf(r);
                      if (!found) {
                          emit notice(QStringLiteral("Pidgin did not answer for its saved statuses"));
                          return settle();
                      }
                      if (*found != 0)
                          return activate(*found);
                      m_caller.call(QStringLiteral("PurpleSavedstatusNew"), {QString(), primitive},
                                    [this, message, activate, settle](const QDBusMessage& made) {
                                        const std::optional<int> saved = intOf(made);
                                        if (!saved || *saved == 0) {
                                            emit notice(QStringLiteral("Pidgin did not make the new status"));
                                            return settle();
                                        }
                                        if (!message.isEmpty())
                                            m_caller.call(QStringLiteral("PurpleSavedstatusSetMessage"), {*saved, message},
                                                          [](const QDBusMessage&) {});
                                        activate(*saved);
                                    });
                  });
}

Status PurpleAccount::setLocalState(int state)
{
    if (Status s = Refusals::checkState(state); s || (s = requireSignedIn()))
        return s;
    if (state == PurpleMapping::appearOffline && !m_canInvisible) {
        // The outcome too, with the state that holds, so a client that showed the choice
        // shows the truth again.
        emit localStateChangeResult(FaultNumber::NotOffered, m_state, m_address);
        return fault(FaultNumber::NotOffered,
                     QStringLiteral("the protocol of %1 in Pidgin has no invisible status, so the account cannot appear offline")
                         .arg(quoted(m_address)));
    }
    sendStatus(state);
    if (state == 1) {
        signOutLocally(signedOff());
        return {};
    }
    m_state = state;
    emit localStateChangeResult(0, state, m_address);
    return {};
}

Result<MessengerUserData> PurpleAccount::user(const QString& address, const QString& service) const
{
    QString key;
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
    snapshot.users.reserve(m_order.size());
    for (const QString& key : m_order)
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
    if (m_byKey.contains(key))
        return Refusals::alreadyListed(key, QStringLiteral("contact list"));
    // On the list at once; Pidgin's own buddy takes its place once it is made.
    Read r;
    r.id = -(++m_placeholders);
    r.purpleName = key;
    r.key = key;
    r.name = key;
    insert(r);
    const int placeholder = r.id;
    m_caller.call(QStringLiteral("PurpleBuddyNew"), {m_account, key, QString()}, [this, placeholder, key](const QDBusMessage& made) {
        const std::optional<int> buddy = intOf(made);
        if (!buddy || *buddy == 0) {
            emit notice(QStringLiteral("Pidgin did not add %1").arg(quoted(key)));
            buddyGone(placeholder);
            return;
        }
        // No contact and no group: libpurple puts it in its default group, as Pidgin's own
        // "Add Buddy" does without one.
        m_caller.call(QStringLiteral("PurpleBlistAddBuddy"), {*buddy, 0, 0, 0}, [](const QDBusMessage&) {});
        m_caller.call(QStringLiteral("PurpleAccountAddBuddy"), {m_account, *buddy}, [](const QDBusMessage&) {});
    });
    return {};
}

Status PurpleAccount::listRemove(int kind, const QString& address)
{
    QString key;
    if (Status s = requireSignedIn(); s || (s = checkKind(kind)) || (s = Refusals::checkAddress(address, &key)))
        return s;
    const QList<int> ids = m_byKey.value(key);
    if (ids.isEmpty())
        return Refusals::notListed(key, QStringLiteral("contact list"));
    const int account = m_account;
    for (const int id : ids) {
        buddyGone(id);
        if (id < 0)
            continue;
        // As Pidgin's own "Remove" does: off the server's list for the buddy's group, then off
        // the buddy list; the calls reach Pidgin in this order.
        m_caller.call(QStringLiteral("PurpleBuddyGetGroup"), {id}, [this, account, id, key](const QDBusMessage& r) {
            const std::optional<int> group = intOf(r);
            if (!group) {
                emit notice(QStringLiteral("Pidgin did not remove %1").arg(quoted(key)));
                return;
            }
            m_caller.call(QStringLiteral("PurpleAccountRemoveBuddy"), {account, id, *group}, [](const QDBusMessage&) {});
            m_caller.call(QStringLiteral("PurpleBlistRemoveBuddy"), {id}, [](const QDBusMessage&) {});
        });
    }
    return {};
}

Result<int> PurpleAccount::unreadMailCount(int folder) const
{
    if (Status s = Refusals::checkFolder(folder))
        return *s;
    return folder == 0 ? m_unread : 0;
}

Result<QString> PurpleAccount::accountName(const QString& service) const
{
    if (Status s = requireSignedIn(); s || (s = checkService(service)))
        return *s;
    return ownUser().friendlyName;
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

Status PurpleAccount::launchConversation(const QString& address)
{
    QString key;
    if (Status s = requireSignedIn(); s || (s = Refusals::checkAddress(address, &key)))
        return s;
    if (key == m_address)
        return Refusals::accountItself(key);
    const MessengerUserData contact = busUser(key);
    const QList<int> ids = m_byKey.value(key);
    if (ids.isEmpty() || contact.state == 1 || contact.state == PurpleMapping::appearOffline)
        return Refusals::offline(key);
    const BuddyPtr b = m_buddies.value(ids.first());
    const QString name = b ? b->purpleName : key;
    // Pidgin's own window: it opens the conversation, or brings the open one forward.
    m_caller.call(QStringLiteral("PurpleConversationNew"), {PurpleMapping::conversationIm, m_account, name},
                  [this, key](const QDBusMessage& r) {
                      const std::optional<int> conversation = intOf(r);
                      if (!conversation || *conversation == 0) {
                          emit notice(QStringLiteral("Pidgin did not open a conversation with %1").arg(quoted(key)));
                          return;
                      }
                      m_caller.call(QStringLiteral("PurpleConversationPresent"), {*conversation}, [](const QDBusMessage&) {});
                  });
    return {};
}

void PurpleAccount::showInbox()
{
    openInbox();
}

Status PurpleAccount::openInbox()
{
    if (m_inboxUrl.isEmpty())
        return fault(FaultNumber::NotOffered,
                     QStringLiteral("no mailbox to open: the protocol of %1 in Pidgin has given no address of one")
                         .arg(quoted(m_address)));
    // The address is one argument, never a command.
    if (!QProcess::startDetached(QStringLiteral("xdg-open"), {m_inboxUrl}))
        return fault(FaultNumber::NotOffered, QStringLiteral("cannot start xdg-open to open %1").arg(quoted(m_inboxUrl)));
    return {};
}
