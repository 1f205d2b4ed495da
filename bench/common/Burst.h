// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "MessengerUserData.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QStringList>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>

// The stand-in's burst of state changes, as both benchmarks raise it.
namespace Burst {

inline constexpr int waitLimitMs = 10 * 60 * 1000;

inline QDBusMessage call(const QString& address, int events)
{
    return MessengerBus::call(MessengerBus::controlInterface, QStringLiteral("Burst"), {address, events});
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
        if (done() || (reply.isFinished() && reply.isError()) || clock.elapsed() > waitLimitMs)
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

// The same flood spread over many contacts in random order: short bursts of `perCall` events,
// each from a contact picked at random, several calls under way at once so that the stand-in
// never waits for this process. Milliseconds until done() holds and every call is answered,
// or -1.
inline qint64 runSpread(const QStringList& contacts, int events, const std::function<bool()>& done, int perCall = 4)
{
    QRandomGenerator random(7);
    QDBusConnection bus = QDBusConnection::sessionBus();
    int sent = 0;
    int underWay = 0;
    bool failed = false;
    QElapsedTimer clock;
    clock.start();
    std::function<void()> more = [&] {
        while (underWay < 64 && sent < events && !failed) {
            const int n = std::min(perCall, events - sent);
            const QString& who = contacts.at(qsizetype(random.bounded(quint32(contacts.size()))));
            auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call(who, n), waitLimitMs));
            sent += n;
            ++underWay;
            QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [&, watcher] {
                if (watcher->isError()) {
                    std::fprintf(stderr, "a burst failed: %s\n", qPrintable(watcher->error().message()));
                    failed = true;
                }
                --underWay;
                watcher->deleteLater();
                more();
            });
        }
    };
    more();
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if ((done() && underWay == 0) || failed || clock.elapsed() > waitLimitMs)
            loop.quit();
    });
    poll.start(1);
    loop.exec();
    const qint64 ms = clock.elapsed();
    // Answers still under way refer to this frame; let them land first.
    while (underWay > 0 && clock.elapsed() < waitLimitMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    return !failed && done() ? ms : -1;
}

} // namespace Burst
