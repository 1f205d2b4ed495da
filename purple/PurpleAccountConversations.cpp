// SPDX-License-Identifier: GPL-3.0-or-later
// Conversations in Pidgin's own windows, and the mail it tells of.
#include "PurpleAccount.h"

#include "Refusals.h"
#include "Values.h"

#include <QProcess>
#include <QUrl>

#include <memory>

using PurpleBus::intOf;
using Values::quoted;

// Turns buddies' messages into session requests, opens conversations in Pidgin, and keeps the
// unread count and inbox address for later questions. Opening one is a chain of bus calls: look
// for an existing conversation, make one if there is none, then bring it forward. One Confirmation
// travels along the chain, so the caller is answered once, by the last step, by a refusal or by
// the deadline.
void PurpleAccount::received(const QString& sender)
{
    normalize(sender, [this](std::optional<QString> normal, bool) {
        // The normal form may arrive after the account has signed out, so the sign-in is looked at
        // now and not when the message came.
        if (!normal || !m_signedIn)
            return;
        const QString key = addressOf(*normal);
        // Only buddies open sessions here: a stranger cannot fill Corvello's log.
        if (!m_buddies.containsKey(key))
            return;
        // The number rises with each request, giving session-1, session-2 and so on, so ids do not
        // repeat within this object's life.
        emit newSessionRequest(busUser(key), QStringLiteral("session-%1").arg(m_nextSession++));
    });
}

Status PurpleAccount::checkConversation(const QString& address, QString* name) const
{
    QString key;
    if (Status s = requireSignedIn(); s || (s = Refusals::checkAddress(address, &key)))
        return s;
    if (key == m_address)
        return Refusals::accountItself(key);
    // Only the first of a person's buddies counts here: its state decides whether they can be
    // reached, and its name is the one Pidgin is given.
    const BuddyPtr b = m_buddies.speaker(key);
    if (!b || b->state == 1 || b->state == PurpleMapping::appearOffline)
        return Refusals::offline(key);
    *name = b->purpleName;
    return {};
}

Status PurpleAccount::launchConversation(const QString& address)
{
    // What is refused at once; the conversation opens in Pidgin after.
    auto refused = std::make_shared<Status>();
    // A refusal calls back before this returns, so it is seen below. Otherwise the callback comes
    // later and writes to the shared Status, which therefore must outlive this call; the empty
    // Status returned then means asked for, not opened.
    launchConversationAsync(address, [refused](const Status& s) { *refused = s; });
    return *refused;
}

void PurpleAccount::launchConversationAsync(const QString& address, Done done)
{
    QString name;
    // A refusal is answered directly, with no deadline started and nothing sent to Pidgin.
    if (Status s = checkConversation(address, &name))
        return done(s);
    const Fault late = notAnswered(QStringLiteral("no conversation with %1 opened").arg(quoted(Values::addressKey(address))));
    auto change = Confirmation::start(this, PurpleBus::confirmMs, std::move(done), late, [this, late] { emit notice(late.description); });
    openConversation(name, change);
}

void PurpleAccount::openConversation(const QString& name, const Confirmation::Ptr& change)
{
    const int account = m_account;
    // Any reply to the present call, even an error, finishes the change as made, since the
    // conversation exists by then. After the deadline the finish does nothing.
    const auto present = [this, name, change](int conversation) {
        // Pidgin's own window comes forward, as when the person opens it there.
        m_caller.call(QStringLiteral("PurpleConversationPresent"), {conversation}, [change](const QDBusMessage&) { change->finish(); });
    };
    // A read first: a Pidgin that does not answer it is never asked to open a window it
    // would open later, unasked by then.
    m_caller.call(QStringLiteral("PurpleFindConversationWithAccount"), {PurpleMapping::conversationIm, name, account},
                  [this, name, account, change, present](const QDBusMessage& r) {
                      if (!change->open())
                          return;
                      const std::optional<int> open = intOf(r);
                      if (!open)
                          return; // not answered: the deadline tells
                      // 0 means there is no such conversation yet; a number such as 42 is brought
                      // forward and no second one is made.
                      if (*open != 0)
                          return present(*open);
                      m_caller.call(QStringLiteral("PurpleConversationNew"), {PurpleMapping::conversationIm, account, name},
                                    [this, name, change, present](const QDBusMessage& made) {
                                        if (!change->open())
                                            return;
                                        const std::optional<int> conversation = intOf(made);
                                        if (conversation && *conversation != 0)
                                            return present(*conversation);
                                        // A proper reply without a conversation is Pidgin's
                                        // refusal and is told at once. An error reply is left to
                                        // the deadline, which answers it as late.
                                        if (made.type() == QDBusMessage::ReplyMessage)
                                            change->finish(fault(FaultNumber::NotOffered,
                                                                 QStringLiteral("Pidgin did not open a conversation with %1")
                                                                     .arg(quoted(name))));
                                    });
                  });
}

void PurpleAccount::mail(int count, const QString& to, const QString& url)
{
    // Mail that names no recipient is taken as this account's.
    if (!m_signedIn || (!to.isEmpty() && Values::addressKey(to) != m_address))
        return; // another account's mail
    const QUrl inbox(url, QUrl::StrictMode);
    // Only a valid web address replaces the stored one. With an empty or other url the earlier
    // address stays, while the count below is still taken.
    if (inbox.isValid() && (inbox.scheme() == QLatin1String("https") || inbox.scheme() == QLatin1String("http")))
        m_inboxUrl = inbox.toString(QUrl::FullyEncoded);
    m_unread = count;
    emit unreadEmailChanged(0, count);
}

void PurpleAccount::showInbox()
{
    // The Status is dropped, as this call has no way to return it.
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
    // Says that xdg-open was started, not that a mailbox was shown.
    return {};
}
