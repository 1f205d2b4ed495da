// SPDX-License-Identifier: GPL-3.0-or-later
#include "AccountLookup.h"

#include "PurpleBus.h"
#include "Values.h"

#include <QSet>
#include <QStringList>

#include <memory>

using PurpleBus::classify;
using PurpleBus::idsOf;
using PurpleBus::intOf;
using PurpleBus::isUnanswered;
using PurpleBus::stringOf;
using Values::quoted;

namespace {

using Found = AccountLookup::Found;
using Done = std::function<void(const Found&)>;

// A result with nothing but its outcome set. The failures are passed on like this; describe()
// fills in the rest when an account was found.
Found outcome(Found::Outcome o)
{
    Found f;
    f.outcome = o;
    return f;
}

// The account's names, then its name in the protocol's normal form.
void describe(PurpleCaller& caller, int account, QString notice, Done done)
{
    // Both names are asked for in one batch, and the replies are read in the order of the calls:
    // username first, protocol second. The normal form needs the username, so it takes a second
    // round.
    caller.batch({{QStringLiteral("PurpleAccountGetUsername"), {account}}, {QStringLiteral("PurpleAccountGetProtocolId"), {account}}},
                 [&caller, account, notice, done](const QList<QDBusMessage>& replies) {
                     if (classify(replies) == PurpleBus::Answer::Unanswered)
                         return done(outcome(Found::Unanswered));
                     const std::optional<QString> username = stringOf(replies.at(0));
                     const std::optional<QString> protocol = stringOf(replies.at(1));
                     // The id came from an earlier answer. If it no longer yields both names, or
                     // yields an empty username, the account is reported as gone.
                     if (!username || !protocol || username->isEmpty())
                         return done(outcome(Found::Gone));
                     caller.call(QStringLiteral("PurpleNormalize"), {account, *username},
                                 [account, username, protocol, notice, done](const QDBusMessage& r) {
                                     if (isUnanswered(r))
                                         return done(outcome(Found::Unanswered));
                                     // From here the lookup succeeds whatever PurpleNormalize
                                     // replied, as long as it was answered.
                                     Found f = outcome(Found::Account);
                                     f.account = account;
                                     f.username = *username;
                                     f.protocol = *protocol;
                                     f.normal = stringOf(r).value_or(QString());
                                     // An unreadable or empty normal form falls back to the
                                     // username, so this field is not empty in a successful
                                     // result.
                                     if (f.normal.isEmpty())
                                         f.normal = *username;
                                     // Empty unless pick() had to choose between several accounts.
                                     f.notice = notice;
                                     done(f);
                                 });
                 });
}

// Of several accounts of one name, the signed-in one, else the first.
void pick(PurpleCaller& caller, const QString& name, QList<std::pair<int, QString>> matches, Done done)
{
    // The calls are made in the order of the matches, so reply i belongs to match i below.
    QList<PurpleCaller::Call> calls;
    for (const auto& m : matches)
        calls.append({QStringLiteral("PurpleAccountIsConnected"), {m.first}});
    caller.batch(calls, [&caller, name, matches, done](const QList<QDBusMessage>& replies) {
        if (classify(replies) == PurpleBus::Answer::Unanswered)
            return done(outcome(Found::Unanswered));
        // Starts at the first match, which stands when none is connected. With replies 0, 1, 1 the
        // loop stops at index 1, so the earliest connected account wins. An unreadable reply
        // counts as not connected.
        qsizetype chosen = 0;
        for (qsizetype i = 0; i < matches.size(); ++i) {
            if (intOf(replies.at(i)).value_or(0) == 1) {
                chosen = i;
                break;
            }
        }
        // The protocols not chosen, for the hint in the notice. With three matches and the first
        // one chosen, the other two are joined as: --protocol B or --protocol C.
        QStringList others;
        for (qsizetype i = 0; i < matches.size(); ++i) {
            if (i != chosen)
                others << matches.at(i).second;
        }
        const QString notice = QStringLiteral("Pidgin has accounts named %1 in %2 protocols; serving the one of %3%4; "
                                              "--protocol %5 serves the other")
                                   .arg(quoted(name))
                                   .arg(matches.size())
                                   .arg(matches.at(chosen).second,
                                        intOf(replies.at(chosen)).value_or(0) == 1 ? QStringLiteral(" (signed in)") : QString(),
                                        others.join(QStringLiteral(" or --protocol ")));
        describe(caller, matches.at(chosen).first, notice, done);
    });
}

// Takes three rounds, each started in the callback of the one before: the ids of all accounts, the
// protocol of each id, then one search per protocol. Any round that goes unanswered ends the
// lookup as Unanswered, which is kept apart from finding no account.
void findByName(PurpleCaller& caller, const QString& name, Done done)
{
    // libpurple matches a name within one protocol, in that protocol's normal form; each
    // protocol Pidgin has an account of is asked.
    caller.call(QStringLiteral("PurpleAccountsGetAll"), {}, [&caller, name, done](const QDBusMessage& r) {
        if (isUnanswered(r))
            return done(outcome(Found::Unanswered));
        const QList<int> ids = idsOf(r).value_or(QList<int>());
        QList<PurpleCaller::Call> calls;
        for (const int id : ids)
            calls.append({QStringLiteral("PurpleAccountGetProtocolId"), {id}});
        caller.batch(calls, [&caller, name, done](const QList<QDBusMessage>& replies) {
            if (classify(replies) == PurpleBus::Answer::Unanswered)
                return done(outcome(Found::Unanswered));
            // Each protocol is kept once. Two accounts in the same protocol would otherwise cause
            // the same search twice, and the one account found would count as two matches and be
            // sent to pick().
            QStringList protocols;
            for (const QDBusMessage& reply : replies) {
                const QString p = stringOf(reply).value_or(QString());
                if (!p.isEmpty() && !protocols.contains(p))
                    protocols << p;
            }
            QList<PurpleCaller::Call> finds;
            for (const QString& p : protocols)
                finds.append({QStringLiteral("PurpleAccountsFind"), {name, p}});
            caller.batch(finds, [&caller, name, protocols, done](const QList<QDBusMessage>& found) {
                if (classify(found) == PurpleBus::Answer::Unanswered)
                    return done(outcome(Found::Unanswered));
                QList<std::pair<int, QString>> matches;
                // Search i was made for protocol i, so the index ties an id to its protocol. An id
                // of 0 means no account there, and an unreadable reply is treated the same way.
                for (qsizetype i = 0; i < found.size(); ++i) {
                    if (const int id = intOf(found.at(i)).value_or(0); id != 0)
                        matches.append({id, protocols.at(i)});
                }
                if (matches.isEmpty())
                    return done(outcome(Found::NoSuchAccount));
                // A single match needs no choice and no notice, so it skips the question of
                // whether it is connected; an account that is signed out is found as well.
                if (matches.size() == 1)
                    return describe(caller, matches.first().first, {}, done);
                pick(caller, name, matches, done);
            });
        });
    });
}

// Asks for the active accounts and then whether each is connected, because an account can be
// enabled in Pidgin without being signed in.
void firstSignedIn(PurpleCaller& caller, Done done)
{
    caller.call(QStringLiteral("PurpleAccountsGetAllActive"), {}, [&caller, done](const QDBusMessage& r) {
        if (isUnanswered(r))
            return done(outcome(Found::Unanswered));
        const QList<int> ids = idsOf(r).value_or(QList<int>());
        QList<PurpleCaller::Call> calls;
        for (const int id : ids)
            calls.append({QStringLiteral("PurpleAccountIsConnected"), {id}});
        caller.batch(calls, [&caller, ids, done](const QList<QDBusMessage>& replies) {
            if (classify(replies) == PurpleBus::Answer::Unanswered)
                return done(outcome(Found::Unanswered));
            // Takes the first connected account in the order Pidgin listed them. Returning here
            // keeps done from being called a second time with NoneSignedIn.
            for (qsizetype i = 0; i < ids.size(); ++i) {
                if (intOf(replies.at(i)).value_or(0) == 1)
                    return describe(caller, ids.at(i), {}, done);
            }
            done(outcome(Found::NoneSignedIn));
        });
    });
}

} // namespace

// The name decides the way: without one the protocol is ignored and the first signed-in account is
// taken; with a name alone all protocols are searched; with both, one call settles it. The answer
// comes through done, out of callbacks that hold the caller by reference, so the caller must
// outlive the lookup.
void AccountLookup::find(PurpleCaller& caller, const Choice& choice, Done done)
{
    if (choice.name.isEmpty())
        return firstSignedIn(caller, std::move(done));
    if (choice.protocol.isEmpty())
        return findByName(caller, choice.name, std::move(done));
    caller.call(QStringLiteral("PurpleAccountsFind"), {choice.name, choice.protocol}, [&caller, done](const QDBusMessage& r) {
        if (isUnanswered(r))
            return done(outcome(Found::Unanswered));
        // An unreadable reply becomes 0, the same as no account; a call that went unanswered was
        // dealt with above.
        const int id = intOf(r).value_or(0);
        if (id == 0)
            return done(outcome(Found::NoSuchAccount));
        describe(caller, id, {}, done);
    });
}

// Words the NoSuchAccount outcome for the user. The protocol is added in brackets only when the
// choice named one, since otherwise the name was looked for in every protocol Pidgin has an
// account of.
QString AccountLookup::noSuchAccount(const Choice& choice)
{
    return QStringLiteral("Pidgin has no account %1%2: add it there, or name another with --account "
                          "(corvello-purple accounts lists them).")
        .arg(quoted(choice.name),
             choice.protocol.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(quoted(choice.protocol)));
}
