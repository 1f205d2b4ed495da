// SPDX-License-Identifier: GPL-3.0-or-later
// Reading the account from Pidgin: at a sign-in, and again whenever Pidgin could not be heard.
#include "PurpleAccount.h"

#include "Values.h"

#include <QDateTime>


using PurpleBus::Answer;
using PurpleBus::classify;
using PurpleBus::idsOf;
using PurpleBus::intOf;
using PurpleBus::isUnanswered;
using PurpleBus::stringOf;

namespace {

// After a sign-in the server sends every buddy's presence as it stands, and libpurple tells
// each as a change. The sign-in is complete once Pidgin has been quiet for quietMs (reading
// the buddies may take that long already), or at the latest settleMs after they were read; an
// account that signed in longer than settledAfterS ago has had those presences, and is
// complete once read.
constexpr qint64 settleMs = 5000;
constexpr qint64 settledAfterS = 10;

} // namespace

// Begins a read of the whole account, which runs as a chain of callbacks: sync, syncStates,
// readBuddies, finishSync. Raising m_syncToken disowns a chain still on its way, since each step
// compares the token it carries and returns when it differs. Does nothing without a bus name or an
// account.
void PurpleAccount::sync()
{
    if (m_owner.isEmpty() || m_account == 0)
        return;
    const quint64 token = ++m_syncToken;
    m_syncing = true;
    // What was marked before now is covered by the read that starts here. Marks set from now on
    // belong to the end of the chain, where readAgain() or settle() takes them up.
    m_dirty.clear();
    m_ownDirty = false;
    const int account = m_account;
    // The replies come back in the order of these calls and are picked by index below, so a call
    // added or moved here changes the indices there.
    m_caller.batch(
        {{QStringLiteral("PurpleAccountIsConnected"), {account}},
         {QStringLiteral("PurpleAccountGetStatusTypes"), {account}},
         {QStringLiteral("PurpleFindBuddies"), {account, QString()}},
         {QStringLiteral("PurpleAccountGetActiveStatus"), {account}},
         {QStringLiteral("PurpleAccountGetNameForDisplay"), {account}},
         {QStringLiteral("PurpleAccountGetPresence"), {account}}},
        [this, token](const QList<QDBusMessage>& replies) {
            if (token != m_syncToken)
                return;
            // Two failures are kept apart: no answer says nothing about the account and goes to
            // syncFailed(), while a refusal or a value of the wrong type is taken to mean the
            // account no longer exists.
            const Answer answer = classify(replies);
            if (answer == Answer::Unanswered)
                return syncFailed(QStringLiteral("Pidgin did not answer about the account"));
            const std::optional<int> connected = intOf(replies.at(0));
            const std::optional<QList<int>> types = idsOf(replies.at(1));
            const std::optional<QList<int>> ids = idsOf(replies.at(2));
            const std::optional<int> status = intOf(replies.at(3));
            const std::optional<QString> display = stringOf(replies.at(4));
            const std::optional<int> presence = intOf(replies.at(5));
            if (answer != Answer::Ok || !connected || !types || !ids || !status || !display || !presence)
                return accountGone();
            // Pidgin answered and knows the account, but it is not connected: that is a sign-out,
            // with the last error added to the text when there is one.
            if (*connected != 1)
                return signOutLocally(signedOff() + (m_lastError.isEmpty() ? QString() : QStringLiteral(" Pidgin says: %1").arg(m_lastError)));
                    syncStates(token, *types, *ids, *status, *display, *presence);
        });
}

// Second step: reads the login time and the primitive of each status type in one batch, then the
// account's own state. A refused reply does not stop it, an unanswered one does.
void PurpleAccount::syncStates(quint64 token, const QList<int>& types, const QList<int>& ids, int status,
                               const QString& display, int presence)
{
    QList<PurpleCaller::Call> calls{{QStringLiteral("PurplePresenceGetLoginTime"), {presence}}};
    for (const int t : types)
        calls.append({QStringLiteral("PurpleStatusTypeGetPrimitive"), {t}});
    m_caller.batch(calls, [this, token, types, ids, status, display](const QList<QDBusMessage>& replies) {
        if (token != m_syncToken)
            return;
        if (classify(replies) == Answer::Unanswered)
            return syncFailed(QStringLiteral("Pidgin did not answer about the account's states"));
        // Pidgin's clock is this machine's.
        const qint64 login = intOf(replies.at(0)).value_or(0);
        // With settledAfterS at 10, a login 11 seconds ago is long signed in and one exactly 10
        // seconds ago is not.
        m_longSignedIn = login > 0 && QDateTime::currentSecsSinceEpoch() - login > settledAfterS;
        m_primitives.clear();
        for (qsizetype i = 0; i < types.size(); ++i) {
            // Reply 0 is the login time, so the primitive of types[i] is in reply i + 1. A type
            // whose primitive was refused is left out of the map.
            if (const std::optional<int> p = intOf(replies.at(i + 1)))
                m_primitives.insert(types.at(i), *p);
        }
        readStatus(status, [this, token, ids, display](std::optional<int> own, bool unanswered) {
            if (token != m_syncToken)
                return;
            if (!own) {
                if (unanswered)
                    return syncFailed(QStringLiteral("Pidgin did not answer about the account's state"));
                return accountGone();
            }
            readBuddies(token, ids, *own, ownNameFrom(display));
        });
    });
}

// Third step: starts the reads of all served buddies at once and goes on to finishSync() when the
// last has reported. It relies on readBuddy() calling its handler once for each id.
void PurpleAccount::readBuddies(quint64 token, const QList<int>& ids, int ownState, const QString& ownName)
{
    const qsizetype n = qMin(ids.size(), BuddyList::maxBuddies);
    if (ids.size() > n)
        emit notice(QStringLiteral("the account has %1 buddies; the first %2 are served").arg(ids.size()).arg(n));
    // Without buddies no handler would ever bring the count to 0, so the sync is finished here.
    if (n == 0)
        return finishSync(token, {}, ownState, ownName);
    // Shared by the handlers of all the reads, and kept alive by them after this method has
    // returned.
    struct Gather {
        QList<Read> reads;
        qsizetype left = 0;
    };
    auto gather = std::make_shared<Gather>();
    gather->reads.resize(n);
    gather->left = n;
    for (qsizetype i = 0; i < n; ++i) {
        // The ids come from PurpleFindBuddies for this very account, so the account of each need
        // not be asked for.
        readBuddy(ids.at(i), false, [this, token, gather, i, ownState, ownName](const Read& r) {
            // Stored by index, so the list keeps Pidgin's order although an offline buddy is done
            // in fewer calls than one online.
            gather->reads[i] = r;
            if (--gather->left == 0)
                finishSync(token, std::move(gather->reads), ownState, ownName);
        });
    }
}

// Reads one buddy without changing the buddy list and hands over a Read. Callers must look at
// answer first and, with checkAccount, at account too: a buddy of another account comes back as
// Ok, but without key, name or state.
void PurpleAccount::readBuddy(int id, bool checkAccount, std::function<void(const Read&)> done)
{
    QList<PurpleCaller::Call> first{{QStringLiteral("PurpleBuddyGetName"), {id}},
                                    {QStringLiteral("PurpleBuddyGetContactAlias"), {id}},
                                    {QStringLiteral("PurpleBuddyGetPresence"), {id}}};
    if (checkAccount)
        first.append({QStringLiteral("PurpleBuddyGetAccount"), {id}});
    // Kept from the time of asking, so the answer is compared with the account it was asked for
    // even if m_account changes meanwhile.
    const int account = m_account;
    m_caller.batch(first, [this, id, checkAccount, account, done](const QList<QDBusMessage>& replies) {
        auto read = std::make_shared<Read>();
        read->id = id;
        read->account = account;
        read->answer = classify(replies);
        const std::optional<QString> name = stringOf(replies.at(0));
        const std::optional<QString> alias = stringOf(replies.at(1));
        const std::optional<int> presence = intOf(replies.at(2));
        // Answers that came but hold the wrong type, or an empty name, make no usable buddy and
        // are treated like a refusal.
        if (read->answer == Answer::Ok && (!name || !alias || !presence || name->isEmpty()))
            read->answer = Answer::Refused;
        // The account was appended as the fourth call, hence index 3. An answer that is no int
        // becomes 0, the value sync() takes for no account.
        if (read->answer == Answer::Ok && checkAccount)
            read->account = intOf(replies.at(3)).value_or(0);
        if (read->answer != Answer::Ok || read->account != account)
            return done(*read);
        read->purpleName = *name;
        read->presence = *presence;
        // Both asked at once: the status does not wait for the name.
        auto left = std::make_shared<int>(2);
        // Every path of the two questions below must end in exactly one call of this: one missing
        // and done never runs, one too many and it runs before the other answer is in.
        const auto oneDone = [read, left, done] {
            if (--*left == 0)
                done(*read);
        };
        normalize(*name, [this, read, alias = *alias, oneDone](std::optional<QString> normal, bool unanswered) {
            if (!normal) {
                // A failure of either question marks the whole read. A success does not write
                // answer, so it cannot hide the other's failure.
                read->answer = unanswered ? Answer::Unanswered : Answer::Refused;
            } else {
                // A normal form that is empty gives way to the name as Pidgin has it.
                read->key = addressOf(normal->isEmpty() ? read->purpleName : *normal);
                read->name = nameOrAddress(alias, read->key);
            }
            oneDone();
        });
        // Most of a long list is offline: whether it is online tells its state in one call.
        m_caller.call(QStringLiteral("PurplePresenceIsOnline"), {*presence}, [this, read, oneDone](const QDBusMessage& r) {
            const std::optional<int> online = intOf(r);
            if (!online) {
                read->answer = isUnanswered(r) ? Answer::Unanswered : Answer::Refused;
                return oneDone();
            }
            if (*online == 0) {
                // 1 is the offline code of PurpleMapping's state table.
                read->state = 1;
                return oneDone();
            }
            readActiveState(QStringLiteral("PurplePresenceGetActiveStatus"), read->presence, [read, oneDone](std::optional<int> state, bool unanswered) {
                if (!state)
                    read->answer = unanswered ? Answer::Unanswered : Answer::Refused;
                else
                    read->state = *state;
                oneDone();
            });
        });
    });
}

// Brings the list in line with one read, which the caller has checked to be Ok and of this
// account. The same id with the same key is updated in place; an id that now has another key is
// removed and inserted anew, as the key is what tells one contact from another.
void PurpleAccount::take(const Read& r)
{
    const BuddyPtr b = m_buddies.find(r.id);
    if (b && b->key == r.key) {
        b->presence = r.presence;
        setState(*b, r.state);
        setName(*b, r.name);
        return;
    }
    if (b)
        buddyGone(r.id);
    insert(r);
}

// Last step: compares the reads with the known list, then either starts the settling of a sign-in
// or reports what differs.
void PurpleAccount::finishSync(quint64 token, QList<Read> reads, int ownState, const QString& ownName)
{
    if (token != m_syncToken)
        return;
    // Checked before anything is changed: a buddy Pidgin did not answer about would otherwise be
    // missing from seen and be removed below as if it were gone.
    for (const Read& r : reads) {
        if (r.answer == Answer::Unanswered)
            return syncFailed(QStringLiteral("Pidgin did not answer about every buddy"));
    }
    m_syncing = false;
    const bool wasSignedIn = m_signedIn;
    // Against what is known: at a sign-in nothing is, afterwards the differences are changes
    // that happened while Pidgin could not be heard.
    QSet<int> seen;
    seen.reserve(reads.size());
    for (const Read& r : reads) {
        // Since it is not added to seen, a known buddy whose read was refused is removed by the
        // loop below.
        if (r.answer != Answer::Ok)
            continue; // gone while it was read
        seen.insert(r.id);
        take(r);
    }
    for (const BuddyPtr& b : m_buddies.all()) {
        // Entries whose id is not positive cannot appear among Pidgin's ids, so their absence
        // there removes nothing.
        if (b->id > 0 && !seen.contains(b->id))
            buddyGone(b->id);
    }
    const QString previousName = m_ownName;
    m_ownName = ownName;
    if (!wasSignedIn) {
        // The account is connected, so an own state of 1 (offline) is taken as 2 (online).
        m_state = ownState == 1 ? 2 : ownState;
        m_settling = true;
        m_settleClock.start();
        // The quiet time already passed counts: the timer runs for the rest of quietMs, and not at
        // all when the account signed in long ago or enough has passed.
        if (const qint64 quiet = m_heard.elapsed(); m_longSignedIn || quiet >= quietMs)
            settle();
        else
            m_quiet.start(int(quietMs - quiet));
        return;
    }
    // While m_setsInFlight is not 0, the state read here is not taken over and m_state stays as it
    // is. Offline is ignored for a connected account.
    if (ownState != 1 && ownState != m_state && m_setsInFlight == 0) {
        m_state = ownState;
        emit localStateChangeResult(0, m_state, m_address);
    }
    if (previousName != m_ownName)
        emit friendlyNameChangeResult(0, ownUser(), previousName);
    readAgain();
}

// Reads everything marked in m_dirty and m_ownDirty once more. The results go through the same
// methods as changes, so this is for an account that is signed in; settle() handles the marks
// before that.
void PurpleAccount::readAgain()
{
    // What Pidgin said while a sync was on its way is read again now, in order.
    const QSet<int> dirty = std::exchange(m_dirty, {});
    for (const int id : dirty) {
        // A known buddy has its presence and alias read again. An unknown id may be a new buddy or
        // one of another account, which discover() finds out.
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

// Decides whether the sign-in is complete. If there are marks and time is left, it reads the
// marked values and starts m_quiet again, so a sign-in may go through several rounds. It returns
// at once while the reads of a round are still out.
void PurpleAccount::settle()
{
    if (!m_settling || m_settleReads > 0)
        return;
    // Either nothing is left to read, or the wait is over: marks still there after 5200 ms, say,
    // no longer hold the sign-in back and are read by readAgain() below.
    if ((m_dirty.isEmpty() && !m_ownDirty) || m_settleClock.elapsed() > settleMs) {
            m_settling = false;
        // Set before readAgain(), because the handler in discover() drops a buddy while the
        // account is not signed in.
        m_signedIn = true;
        m_lastError.clear();
        emit notice(QStringLiteral("signed in as %1 (%2 contacts)").arg(m_address).arg(m_buddies.order().size()));
        setProblem({});
        touch();
        emit localStateChangeResult(0, m_state, m_address);
        readAgain(); // still coming in after the longest wait: changes, then
        return;
    }
    // The values as they stand now, without events: nobody has seen them yet.
    const quint64 token = m_syncToken;
    const QSet<int> dirty = std::exchange(m_dirty, {});
    // Counted before the calls are sent and before m_ownDirty is cleared below. Three marked
    // buddies and the own state make 4.
    m_settleReads = int(dirty.size()) + (m_ownDirty ? 1 : 0);
    // The last read of the round restarts the quiet timer. A read from before a newer sync does
    // not count.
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
                               m_ownName = ownNameFrom(*display);
                           const std::optional<int> status = intOf(replies.at(0));
                           // Without a status m_state stays as it was, but the read must still be
                           // counted, or the round would never end.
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
            // A refused buddy is gone and one of another account is left alone. One not answered
            // is marked again, so the next round retries it for as long as settleMs allows.
            if (r.answer == Answer::Refused)
                buddyGone(r.id);
            else if (r.answer == Answer::Ok && r.account == m_account)
                take(r);
            else if (r.answer == Answer::Unanswered)
                m_dirty.insert(r.id);
            readDone();
        });
    }
}

// Finds out whether an id that is not in the list is a buddy of this account, and inserts it if
// so. It asks for the buddy's account, since the id alone does not tell.
void PurpleAccount::discover(int id)
{
    readBuddy(id, true, [this](const Read& r) {
        // Whether the buddy belongs here stays unknown, so a resync is scheduled instead of
        // dropping the id.
        if (r.answer == Answer::Unanswered)
            return scheduleResync();
        // The state may have changed since the question was sent. While deferring, the id is
        // marked, to be read with the others later.
        if (deferring()) {
            m_dirty.insert(r.id);
            return;
        }
        // The list is looked at again because another read of the same id may have inserted the
        // buddy while this one was on its way.
        if (!m_signedIn || r.answer != Answer::Ok || r.account != m_account || m_buddies.contains(r.id))
            return;
        insert(r);
    });
}
