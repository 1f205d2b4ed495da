// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariantList>

#include <functional>
#include <optional>

// libpurple's own D-Bus service, as Pidgin and Finch serve it.
namespace PurpleBus {
inline constexpr char service[] = "im.pidgin.purple.PurpleService";
inline constexpr char path[] = "/im/pidgin/purple/PurpleObject";
inline constexpr char interface[] = "im.pidgin.purple.PurpleInterface";
// No answer within this time is no answer: a Pidgin that hangs never holds the bridge longer.
inline constexpr int timeoutMs = 2000;
// A change Pidgin has not made within this time is answered as not answered: within the 2 s a
// client such as Corvello waits for its answer.
inline constexpr int confirmMs = 1500;

inline QString serviceName()
{
    return QString::fromLatin1(service);
}

// A call to the libpurple object of one running Pidgin: destination is its unique bus name, so
// that object numbers of one run never reach the next.
QDBusMessage call(const QString& destination, const QString& method, const QVariantList& args = {});

// Answers are outside input: each is taken only with exactly the one value of the type asked for.
std::optional<int> intOf(const QDBusMessage& reply);
std::optional<QString> stringOf(const QDBusMessage& reply);
std::optional<QList<int>> idsOf(const QDBusMessage& reply);

// Why a call came back without an answer: Pidgin gone or not answering, or the call refused
// (most often an object that no longer exists).
bool isUnanswered(const QDBusMessage& reply);

// Several answers at once: all there, one of them not answered, or one refused.
enum class Answer { Ok, Unanswered, Refused };
Answer classify(const QList<QDBusMessage>& replies);

// A signal's argument n when it has the type it must have.
std::optional<int> intArg(const QDBusMessage& m, int n);
std::optional<uint> uintArg(const QDBusMessage& m, int n);
std::optional<QString> stringArg(const QDBusMessage& m, int n);
}

// Sends calls to one running Pidgin without waiting, each answered through its handler within
// PurpleBus::timeoutMs. Calls of the same caller reach Pidgin, and are answered, in the order
// they were sent. forget() drops every answer still on its way (Pidgin restarted, a new load).
class PurpleCaller : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<void(const QDBusMessage&)>;
    using BatchHandler = std::function<void(const QList<QDBusMessage>&)>;

    explicit PurpleCaller(QDBusConnection bus, QObject* parent = nullptr);

    void setDestination(const QString& uniqueName) { m_destination = uniqueName; }
    QString destination() const { return m_destination; }

    void call(const QString& method, const QVariantList& args, Handler onReply);
    struct Call {
        QString method;
        QVariantList args;
    };
    // The answers of several calls sent at once, handed over together in the calls' order.
    void batch(const QList<Call>& calls, BatchHandler onReplies);
    void forget() { ++m_generation; }
    // Calls sent and not yet answered.
    int pending() const { return m_pending; }

private:
    QDBusConnection m_bus;
    QString m_destination;
    quint64 m_generation = 0;
    int m_pending = 0;
};
