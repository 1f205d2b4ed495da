// SPDX-License-Identifier: GPL-3.0-or-later
#include "PurpleBus.h"

#include <QDBusArgument>
#include <QDBusError>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QMetaType>
#include <QTimer>

#include <memory>

// Builds the calls to libpurple's bus object, sends them without blocking and turns what comes
// back into typed values. PurpleCaller::call() stamps each call with the current generation and
// hands the reply to its handler if forget() has not raised the generation since; batch() is built
// on it and collects several replies. Handlers then sort the replies with classify() and unpack
// them with intOf(), stringOf() and idsOf(), which give nothing for a value of another type. The
// ...Arg() functions do the same for a message with several arguments.
QDBusMessage PurpleBus::call(const QString& destination, const QString& method, const QVariantList& args)
{
    QDBusMessage message = QDBusMessage::createMethodCall(destination, QString::fromLatin1(path),
                                                          QString::fromLatin1(interface), method);
    message.setArguments(args);
    return message;
}

namespace {
// Null for an error, and for a reply that holds no value or more than one.
const QVariant* onlyArgument(const QDBusMessage& reply)
{
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1)
        return nullptr;
    return &reply.arguments().constFirst();
}
}

std::optional<int> PurpleBus::intOf(const QDBusMessage& reply)
{
    const QVariant* v = onlyArgument(reply);
    // The type is compared before toInt(), which would also convert: a string "5" is no int here.
    if (!v || v->metaType().id() != QMetaType::Int)
        return std::nullopt;
    return v->toInt();
}

std::optional<QString> PurpleBus::stringOf(const QDBusMessage& reply)
{
    const QVariant* v = onlyArgument(reply);
    if (!v || v->metaType().id() != QMetaType::QString)
        return std::nullopt;
    return v->toString();
}

std::optional<QList<int>> PurpleBus::idsOf(const QDBusMessage& reply)
{
    const QVariant* v = onlyArgument(reply);
    // Qt hands over an array of ints still packed in a QDBusArgument. The signature is checked
    // before unpacking, and an empty array gives an empty list, not nullopt.
    if (!v || !v->canConvert<QDBusArgument>())
        return std::nullopt;
    const QDBusArgument arg = v->value<QDBusArgument>();
    if (arg.currentSignature() != QLatin1String("ai"))
        return std::nullopt;
    QList<int> ids;
    arg >> ids;
    return ids;
}

bool PurpleBus::isUnanswered(const QDBusMessage& reply)
{
    if (reply.type() != QDBusMessage::ErrorMessage)
        return false;
    // These errors mean that nobody answered. Any other error was sent as an answer and counts as
    // a refusal.
    switch (QDBusError(reply).type()) {
    case QDBusError::NoReply:
    case QDBusError::Timeout:
    case QDBusError::TimedOut:
    case QDBusError::ServiceUnknown:
    case QDBusError::Disconnected:
        return true;
    default:
        return false;
    }
}

// One unanswered call outweighs refusals wherever it stands: refused, then timed out, is
// Unanswered. Values are not looked at, so a reply of the wrong type is still Ok and callers must
// test what they unpack. An empty list is Ok.
PurpleBus::Answer PurpleBus::classify(const QList<QDBusMessage>& replies)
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

namespace {
// Null when the message has no argument n, counted from 0, or when it has another type; nothing is
// converted.
const QVariant* argument(const QDBusMessage& m, int n, QMetaType::Type type)
{
    if (m.arguments().size() <= n || m.arguments().at(n).metaType().id() != type)
        return nullptr;
    return &m.arguments().at(n);
}
}

std::optional<int> PurpleBus::intArg(const QDBusMessage& m, int n)
{
    const QVariant* v = argument(m, n, QMetaType::Int);
    return v ? std::optional<int>(v->toInt()) : std::nullopt;
}

std::optional<uint> PurpleBus::uintArg(const QDBusMessage& m, int n)
{
    const QVariant* v = argument(m, n, QMetaType::UInt);
    return v ? std::optional<uint>(v->toUInt()) : std::nullopt;
}

std::optional<QString> PurpleBus::stringArg(const QDBusMessage& m, int n)
{
    const QVariant* v = argument(m, n, QMetaType::QString);
    return v ? std::optional<QString>(v->toString()) : std::nullopt;
}

PurpleCaller::PurpleCaller(QDBusConnection bus, QObject* parent) : QObject(parent), m_bus(std::move(bus)) {}

// The handler runs later from the event loop, with the reply or with an error message in its
// place. After forget() it does not run at all, so callers must not count on it for cleaning up.
void PurpleCaller::call(const QString& method, const QVariantList& args, Handler onReply)
{
    const quint64 generation = m_generation;
    if (m_destination.isEmpty()) {
        // Answered from the event loop, as any answer is, so no handler runs inside its caller.
        QTimer::singleShot(0, this, [this, generation, method, onReply = std::move(onReply)] {
            if (generation == m_generation)
                onReply(QDBusMessage::createError(QDBusError::ServiceUnknown,
                                                  QStringLiteral("Pidgin is not running (%1)").arg(method)));
        });
        return;
    }
    ++m_pending;
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(PurpleBus::call(m_destination, method, args),
                                                                PurpleBus::timeoutMs),
                                                this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, generation, onReply = std::move(onReply)](QDBusPendingCallWatcher* w) {
                // Counted down before the generation is compared, so that replies dropped by
                // forget() leave pending() right too.
                --m_pending;
                w->deleteLater();
                if (generation == m_generation)
                    onReply(w->reply());
            });
}

// The handler runs once, after the last reply. If forget() drops one of them the count never
// reaches 0 and the handler is not called.
void PurpleCaller::batch(const QList<Call>& calls, BatchHandler onReplies)
{
    struct State {
        QList<QDBusMessage> replies;
        qsizetype left = 0;
        BatchHandler done;
    };
    auto state = std::make_shared<State>();
    state->replies.resize(calls.size());
    state->left = calls.size();
    state->done = std::move(onReplies);
    // No reply would ever count down an empty batch, so it is answered from the event loop, like
    // any other.
    if (calls.isEmpty()) {
        QTimer::singleShot(0, this, [state] { state->done({}); });
        return;
    }
    for (qsizetype i = 0; i < calls.size(); ++i) {
        call(calls.at(i).method, calls.at(i).args, [state, i](const QDBusMessage& reply) {
            // The index puts the reply in its call's place, whatever order the replies come in.
            state->replies[i] = reply;
            if (--state->left == 0)
                state->done(state->replies);
        });
    }
}
