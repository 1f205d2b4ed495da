#pragma once

#include "MessengerUserData.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <cstdio>
#include <functional>

// The stand-in's burst of state changes, as both benchmarks raise it.
namespace Burst {

inline constexpr int waitLimitMs = 10 * 60 * 1000;

inline QDBusMessage call(const QString& address, int events)
{
    QDBusMessage burst = QDBusMessage::createMethodCall(
        QString::fromLatin1(MessengerBus::service), QString::fromLatin1(MessengerBus::path),
        QString::fromLatin1(MessengerBus::controlInterface), QStringLiteral("Burst"));
    burst << address << events;
    return burst;
}

// Starts the burst and runs the event loop until done() holds; milliseconds, or -1 when the
// burst failed or done() never came.
inline qint64 run(const QString& address, int events, const std::function<bool()>& done)
{
    QElapsedTimer clock;
    clock.start();
    QDBusPendingCall reply = QDBusConnection::sessionBus().asyncCall(call(address, events), waitLimitMs);
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done() || clock.elapsed() > waitLimitMs)
            loop.quit();
    });
    poll.start(1);
    loop.exec();
    const qint64 ms = clock.elapsed();
    reply.waitForFinished();
    if (reply.isError()) {
        std::fprintf(stderr, "the burst failed: %s\n", qPrintable(reply.error().message()));
        return -1;
    }
    return done() ? ms : -1;
}

} // namespace Burst
