// SPDX-License-Identifier: GPL-3.0-or-later
// States: the buddies' as libpurple tells them, the own one both ways.
#include "PurpleAccount.h"

#include "Refusals.h"
#include "Values.h"

#include <QStringList>

#include <memory>

using PurpleBus::intOf;
using PurpleBus::isUnanswered;
using PurpleBus::stringOf;
using Values::quoted;

namespace {

// Status objects whose type is known: a few per buddy.
constexpr qsizetype maxStatuses = 1000000;

// A number with no row still gives a usable text, with ? in place of the name, so callers need no
// check before quoting a state in a message.
QString stateName(int state)
{
    const PurpleMapping::StateRow* row = PurpleMapping::statusForState(state);
    return QStringLiteral("%1 (%2)").arg(state).arg(QString::fromLatin1(row ? row->name : "?"));
}

} // namespace

// Goes from status object to type, from type to primitive and, where the primitive needs it, on to
// the message. done gets a state, or nothing together with whether Pidgin stayed silent: true asks
// for another try, false means it answered with no usable value. With a known status whose message
// does not matter, done runs before this method returns, so a caller must have its ticket and
// other state ready beforehand.
void PurpleAccount::readStatus(int status, StateDone done)
{
    // A status object keeps its type for life, and most primitives need no message: a flood
    // of changes then costs Pidgin no call at all, or one.
    const auto withPrimitive = [this, status](int primitive, StateDone done) {
        if (!PurpleMapping::messageMatters(primitive))
            return done(PurpleMapping::stateFromStatus(primitive, {}), false);
        // The message is read anew each time and not kept with the primitive: unlike the type, it
        // can change during the life of a status object.
        m_caller.call(QStringLiteral("PurpleStatusGetAttrString"), {status, QStringLiteral("message")},
                      [primitive, done = std::move(done)](const QDBusMessage& r) {
                          const std::optional<QString> message = stringOf(r);
                          if (!message)
                              return done(std::nullopt, isUnanswered(r));
                          done(PurpleMapping::stateFromStatus(primitive, PurpleMapping::plainText(*message)), false);
                      });
    };
    // Object numbers hold for one run of Pidgin only, which is why onOwner empties this map. Kept
    // longer, a number used again by the next run would be read with the wrong primitive.
    const auto known = m_statusPrimitives.constFind(status);
    if (known != m_statusPrimitives.constEnd())
        return withPrimitive(*known, std::move(done));
    m_caller.call(QStringLiteral("PurpleStatusGetType"), {status},
                  [this, status, withPrimitive, done = std::move(done)](const QDBusMessage& r) {
                      const std::optional<int> type = intOf(r);
                      if (!type)
                          return done(std::nullopt, isUnanswered(r));
                      // A type not among the account's is a status all the same: a signed-in one.
                      const int primitive = m_primitives.value(*type, PurpleMapping::Mobile);
                      // Once the map is full a new status is still read correctly; it just costs
                      // the type call again each time.
                      if (m_statusPrimitives.size() < maxStatuses)
                          m_statusPrimitives.insert(status, primitive);
                      withPrimitive(primitive, done);
                  });
}

// Puts one step before readStatus: method turns the object into the number of its active status. A
// failure here reaches done in the same form as one in readStatus, so the caller handles both
// alike.
void PurpleAccount::readActiveState(const QString& method, int object, StateDone done)
{
    m_caller.call(method, {object}, [this, done = std::move(done)](const QDBusMessage& r) {
        const std::optional<int> status = intOf(r);
        if (!status)
            return done(std::nullopt, isUnanswered(r));
        readStatus(*status, done);
    });
}

// Makes the last step of a buddy's state read. The ticket was taken before the first call, so a
// change keeps the place of its signal however many calls it took: one that needs type and message
// is not overtaken by a later one answered from the map.
PurpleAccount::StateDone PurpleAccount::stateInOrder(const BuddyPtr& b, InOrder::Ticket ticket)
{
    return [this, b, ticket](std::optional<int> state, bool unanswered) {
        // The ticket is given back on failure too, as later changes of this buddy are lined up
        // behind it. An answer without a state leaves the buddy as it was and asks for nothing
        // more.
        b->order.done(ticket, [this, b, state, unanswered] {
            if (unanswered)
                scheduleResync();
            else if (state)
                setState(*b, *state);
        });
    };
}

void PurpleAccount::buddyStatus(int id, int status)
{
    // Null while the list is being read, when the id has been noted for later, and for a buddy not
    // on the list. Neither case may take a ticket.
    const BuddyPtr b = buddyToUpdate(id);
    if (!b)
        return;
    // The ticket is drawn while the arguments are evaluated, hence before readStatus sends or
    // finishes anything.
    readStatus(status, stateInOrder(b, b->order.take()));
}

// The signal tells only that the buddy came or went. Going is state 1 and needs no call; coming
// takes two reads, from the presence to its active status and from there to the state.
void PurpleAccount::buddyPresence(int id, bool online)
{
    const BuddyPtr b = buddyToUpdate(id);
    if (!b)
        return;
    const InOrder::Ticket ticket = b->order.take();
    if (!online) {
        // Nothing has to be asked, yet the change goes through the order: a sign-on still being
        // read would otherwise be applied after this sign-off and show the buddy online.
        b->order.done(ticket, [this, b] { setState(*b, 1); });
        return;
    }
    m_caller.call(QStringLiteral("PurplePresenceGetActiveStatus"), {b->presence}, [this, b, ticket](const QDBusMessage& r) {
        const std::optional<int> status = intOf(r);
        if (!status) {
            // Silence and refusal part here. Without an answer the buddy stays and everything is
            // read again later; an answer with no status takes it off the list.
            const bool unanswered = isUnanswered(r);
            b->order.done(ticket, [this, b, unanswered] {
                if (unanswered)
                    scheduleResync();
                else
                    buddyGone(b->id); // its presence is gone with it
            });
            return;
        }
        // The ticket goes on to the second read, so the place in the order stays that of the
        // signal.
        readStatus(*status, stateInOrder(b, ticket));
    });
}

// Shares m_ownOrder with ownAlias and confirmStatus, so what is learned about the account itself
// is applied in the order it was asked for.
void PurpleAccount::ownStatus(int status)
{
    const InOrder::Ticket ticket = m_ownOrder.take();
    readStatus(status, [this, ticket](std::optional<int> state, bool unanswered) {
        // The conditions are tested when the result is applied, not when the signal came: in
        // between, the account may have signed out or a set may have begun.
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

int PurpleAccount::localState() const
{
    return m_signedIn ? m_state : 1;
}

// The parameter is a clause that reads on into the time limit. Dividing by 1000.0 keeps fractions:
// 2500 ms would read as 2.5 s, not 2.
Fault PurpleAccount::notAnswered(const QString& what) const
{
    return fault(FaultNumber::NotAnswering,
                 QStringLiteral("Pidgin does not answer: %1 within %2 s; it may be busy or stopped")
                     .arg(what)
                     .arg(PurpleBus::confirmMs / 1000.0));
}

// An empty Status means the state can be set. The order matters: checkState comes first because
// the row is used below, and again in sendStatus, without a test for null.
Status PurpleAccount::checkLocalState(int state) const
{
    if (Status s = Refusals::checkState(state); s || (s = requireSignedIn()))
        return s;
    const PurpleMapping::StateRow* row = PurpleMapping::statusForState(state);
    const QList<int> primitives = m_primitives.values();
    // State 1 passes whatever statuses the account has, since it is reached by signing off.
    if (state == 1 || primitives.contains(row->primitive))
        return {};
    // Never another state in its place: the person chose this one.
    if (state == PurpleMapping::appearOffline)
        return fault(FaultNumber::NotOffered,
                     QStringLiteral("the protocol of %1 in Pidgin has no invisible status, so the account cannot appear offline")
                         .arg(quoted(m_address)));
    QStringList offered;
    for (const int s : PurpleMapping::statesOffered(primitives))
        offered << stateName(s);
    // A protocol row without a network name is quoted by its protocol id, so the message always
    // has something in the brackets.
    return fault(FaultNumber::NotOffered, QStringLiteral("%1 in Pidgin (%2) has no status for the state %3; it can be %4")
                                              .arg(quoted(m_address), QString::fromLatin1(m_protocol->network).isEmpty()
                                                                          ? m_protocolId
                                                                          : QString::fromLatin1(m_protocol->network),
                                                   stateName(state), offered.join(QStringLiteral(", "))));
}

Status PurpleAccount::setLocalState(int state)
{
    // What is refused at once; the outcome of a change follows as OnLocalStateChangeResult.
    auto refused = std::make_shared<Status>();
    // A refusal calls done before setLocalStateAsync returns, so it is there to be returned;
    // otherwise the Status is still empty. It is held by a shared pointer because done can also
    // run long after this method has returned.
    setLocalStateAsync(state, [refused](const Status& s) { *refused = s; });
    return *refused;
}

// Each accepted set raises m_setsInFlight and lowers it when it ends, be it confirmed, refused or
// late. While it is above 0, ownStatus keeps quiet and the outcome is told from here.
void PurpleAccount::setLocalStateAsync(int state, Done done)
{
    if (Status s = checkLocalState(state)) {
        // The outcome too, with the state that holds, so a client that showed the choice shows
        // the truth again.
        if (s->number == FaultNumber::NotOffered)
            emit localStateChangeResult(FaultNumber::NotOffered, m_state, m_address);
        return done(s);
    }
    // Raised before anything is sent, as Pidgin's own status signal can arrive ahead of the
    // answers.
    ++m_setsInFlight;
    const Fault late = notAnswered(QStringLiteral("the state %1 is not set").arg(stateName(state)));
    // signOutLocally sets the count to 0 while a set may still be open. Without the lower bound,
    // the deadline would then bring it to -1, the next set to 0, and ownStatus would speak in the
    // middle of that set.
    auto change = Confirmation::start(this, PurpleBus::confirmMs, std::move(done), late, [this, late] {
        // Told with the state that holds; what Pidgin holds once it answers again is read then.
        m_setsInFlight = qMax(0, m_setsInFlight - 1);
        emit localStateChangeResult(late.number, localState(), m_address);
        emit notice(late.description);
        scheduleResync();
    });
    sendStatus(state, change);
}

// Looks for a fitting saved status, makes one if there is none, activates it and lets
// confirmStatus judge the result. Each answer first checks that the change is still open: after
// the deadline the client has been told it failed, and going on would change the state behind its
// back.
void PurpleAccount::sendStatus(int state, const Confirmation::Ptr& change)
{
    const PurpleMapping::StateRow* row = PurpleMapping::statusForState(state);
    const int primitive = row->primitive;
    const QString message = QString::fromLatin1(row->message);
    const auto activate = [this, state, change](int saved) {
        m_caller.call(QStringLiteral("PurpleSavedstatusActivate"), {saved}, [this, state, change](const QDBusMessage& r) {
            if (!change->open())
                return;
            // An error does not end the change here. What Pidgin holds afterwards decides, and
            // confirmStatus reads that.
            if (r.type() != QDBusMessage::ReplyMessage)
                emit notice(QStringLiteral("Pidgin did not take the new status (%1)").arg(r.errorMessage()));
            confirmStatus(state, change);
        });
    };
    // A transient saved status, as Pidgin's own status box makes one: it is Pidgin's state for
    // every account, shown in its status box. Until Pidgin has answered this first read,
    // nothing is changed.
    m_caller.call(QStringLiteral("PurpleSavedstatusFindTransientByTypeAndMessage"), {primitive, message},
                  [this, state, primitive, message, activate, change](const QDBusMessage& r) {
                      if (!change->open())
                          return;
                      const std::optional<int> found = intOf(r);
                      if (!found)
                          return; // not answered: the deadline tells
                      // 0 means there is none. Using the one found keeps repeated sets of a state
                      // from making a new saved status each time.
                      if (*found != 0)
                          return activate(*found);
                      m_caller.call(QStringLiteral("PurpleSavedstatusNew"), {QString(), primitive},
                                    [this, state, message, activate, change](const QDBusMessage& made) {
                                        if (!change->open())
                                            return;
                                        const std::optional<int> saved = intOf(made);
                                        if (!saved || *saved == 0) {
                                            // The count is left alone here, since the deadline
                                            // lowers it; doing both would count one set twice.
                                            if (isUnanswered(made))
                                                return; // the deadline tells
                                            m_setsInFlight = qMax(0, m_setsInFlight - 1);
                                            emit localStateChangeResult(FaultNumber::NotOffered, localState(), m_address);
                                            return change->finish(fault(FaultNumber::NotOffered,
                                                                        QStringLiteral("Pidgin did not make a status for the state %1")
                                                                            .arg(stateName(state))));
                                        }
                                        // Asked for ahead of the activation, so that the status
                                        // has its text by then. The answer is not waited for.
                                        if (!message.isEmpty())
                                            m_caller.call(QStringLiteral("PurpleSavedstatusSetMessage"), {*saved, message},
                                                          [](const QDBusMessage&) {});
                                        activate(*saved);
                                    });
                  });
}

// Compares the state asked for with what Pidgin says it holds, as a reply to the activation alone
// does not show that the account took it.
void PurpleAccount::confirmStatus(int state, const Confirmation::Ptr& change)
{
    const auto finish = [this, state, change](std::optional<int> held) {
        if (!change->open())
            return;
        m_setsInFlight = qMax(0, m_setsInFlight - 1);
        if (state == 1) {
            // Offline signs every account off, this one included.
            if (held == 1) {
                // No result is emitted here: signOutLocally tells the change itself, and only if
                // AccountSignedOff has not already done so.
                signOutLocally(signedOff());
                return change->finish();
            }
        } else if (held && *held == state) {
            m_state = state;
            emit localStateChangeResult(0, m_state, m_address);
            return change->finish();
        }
        if (held && *held != 1 && m_signedIn)
            m_state = *held;
        emit localStateChangeResult(FaultNumber::NotOffered, localState(), m_address);
        change->finish(fault(FaultNumber::NotOffered, QStringLiteral("Pidgin did not take the state %1; the state that holds is %2")
                                                          .arg(stateName(state), stateName(localState()))));
    };
    const InOrder::Ticket ticket = m_ownOrder.take();
    if (state == 1) {
        m_caller.call(QStringLiteral("PurpleAccountIsConnected"), {m_account}, [this, ticket, finish](const QDBusMessage& r) {
            const std::optional<int> connected = intOf(r);
            m_ownOrder.done(ticket, [finish, connected] {
                if (connected)
                    finish(*connected == 1 ? 2 : 1);
            });
        });
        return;
    }
    readActiveState(QStringLiteral("PurpleAccountGetActiveStatus"), m_account, [this, ticket, finish](std::optional<int> held, bool) {
        // Without a state the change stays open for the deadline to end, but the ticket is given
        // back all the same, or later reads of the own status and alias would be held up.
        m_ownOrder.done(ticket, [finish, held] {
            if (held)
                finish(held);
        });
    });
}
