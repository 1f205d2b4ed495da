// SPDX-License-Identifier: GPL-3.0-or-later
// What a hostile caller's large calls leave in each messenger program: CALLS calls of GetUser with
// an address of MB megabytes, sent to the stand-in, to corvello-xmpp (serving, signed out: no
// server answers it) and to corvello-purple (serving, no Pidgin), UNDER_WAY at a time. Each
// program's resident memory (VmRSS) before and after, and its peak (VmHWM); then it is ended with
// SIGTERM, which it must end on cleanly (exit 0).
//
//   bench_calls [CALLS] [MB] [UNDER_WAY] [STANDIN XMPP PURPLE]
//   (default 2000, 1 and 16; under dbus-run-session)

#include "Load.h"
#include "MessengerUserData.h"
#include "ProcStatus.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusPendingCallWatcher>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

// A messenger program to measure: the label of its row, the executable (which the command line can
// replace), its arguments, and the bytes it gets on standard input before that is closed.
struct Program {
    QString label;
    QString exe;
    QStringList args;
    QByteArray input;
};

// Asks the bus about every 20 ms whether the messenger's name has an owner, until the answer
// equals present; false once ms milliseconds have gone by. With present false it waits for the
// name to go away.
bool waitForName(bool present, int ms)
{
    QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) {
        if (bus->isServiceRegistered(MessengerBus::serviceName()).value() == present)
            return true;
        QEventLoop loop;
        QTimer::singleShot(20, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return false;
}

// Every call answered (or refused); false when one was given up on.
bool sendCalls(int calls, int underWay, const QString& address)
{
    int sent = 0, done = 0;
    bool allAnswered = true;
    QEventLoop loop;
    // Tops the window up to underWay open calls. With 2000 calls and 16 under way the first run
    // sends 16, and each answer then lets one more go. The lambdas use this frame's variables by
    // reference, which works because the function stays in loop.exec() until the last answer.
    std::function<void()> next = [&] {
        while (sent < calls && sent - done < underWay) {
            QDBusMessage call = MessengerBus::call(MessengerBus::interface, QStringLiteral("GetUser"),
                                                   {address + QString::number(sent) + QStringLiteral("@example.com"),
                                                    QStringLiteral("me@example.com")});
            auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call, 60000));
            ++sent;
            // watcher is captured by value, since the local pointer is gone when the answer comes.
            QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [&, watcher] {
                watcher->deleteLater();
                // Another error, such as a refusal, still counts as an answer; NoReply is what Qt
                // reports when the 60 s limit passes.
                if (watcher->isError() && watcher->error().type() == QDBusError::NoReply)
                    allAnswered = false;
                if (++done == calls)
                    loop.quit();
                else
                    next();
            });
        }
    };
    next();
    // With no calls to send, nothing would ever quit the loop.
    if (calls > 0)
        loop.exec();
    return allAnswered;
}

// From kB to MB, 2048 giving 2.0; the -1 of an unreadable figure stays -1 instead of shrinking to
// almost 0.
double mb(long kb)
{
    return kb < 0 ? -1.0 : double(kb) / 1024.0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    registerMessengerBusTypes();
    const QStringList a = app.arguments();
    const int calls = a.size() > 1 ? a.at(1).toInt() : 2000;
    const int megabytes = a.size() > 2 ? a.at(2).toInt() : 1;
    // At least 1: with 0 no call would go out, and sendCalls would wait for ever.
    const int underWay = a.size() > 3 ? std::max(1, a.at(3).toInt()) : 16;
    QTemporaryDir dir;
    const QString profile = dir.filePath(QStringLiteral("profile.json"));
    QList<Program> programs{
        {QStringLiteral("corvello-standin"), QStringLiteral(CORVELLO_STANDIN_EXE),
         {QStringLiteral("serve"), QStringLiteral("--profile"), profile}, {}},
        {QStringLiteral("corvello-xmpp"), QStringLiteral(CORVELLO_XMPP_EXE),
         {QStringLiteral("serve"), QStringLiteral("--jid"), QStringLiteral("me@example.org"), QStringLiteral("--server"),
          QStringLiteral("127.0.0.1:1"), QStringLiteral("--password-stdin")},
         "bench\n"},
        {QStringLiteral("corvello-purple"), QStringLiteral(CORVELLO_PURPLE_EXE), {QStringLiteral("serve")}, {}},
    };
    // Arguments 4 to 6 replace the executables in the order of the list; when fewer are given, the
    // rest keep their built-in paths.
    for (int i = 0; i < 3 && i + 4 < a.size(); ++i)
        programs[i].exe = a.at(i + 4);

    const QString address(megabytes * 1024 * 1024, u'x');
    std::printf("%d calls of GetUser, each with an address of %d MB, %d under way\n", calls, megabytes, underWay);
    Load::print("at the start");
    std::printf("%-18s %12s %12s %12s %10s %s\n", "program", "RSS before", "RSS after", "peak (HWM)", "seconds", "SIGTERM");
    int failures = 0;
    for (const Program& p : programs) {
        QProcess proc;
        proc.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        proc.setStandardOutputFile(QProcess::nullDevice());
        proc.start(p.exe, p.args);
        if (!proc.waitForStarted(10000)) {
            std::printf("%-18s did not start (%s)\n", qPrintable(p.label), qPrintable(p.exe));
            ++failures;
            continue;
        }
        proc.write(p.input);
        // The end of input follows once the bytes above are written.
        proc.closeWriteChannel();
        if (!waitForName(true, 30000)) {
            std::printf("%-18s did not come onto the bus\n", qPrintable(p.label));
            proc.kill();
            proc.waitForFinished();
            ++failures;
            continue;
        }
        const QString pid = QString::number(proc.processId());
        const long before = procStatusKb("VmRSS", pid);
        QElapsedTimer clock;
        clock.start();
        const bool answered = sendCalls(calls, underWay, address);
        const double seconds = double(clock.elapsed()) / 1000.0;
        // Both are read while the process still runs, as its /proc entry goes with it. The peak
        // counts from the process's start, not from the first call.
        const long after = procStatusKb("VmRSS", pid);
        const long peak = procStatusKb("VmHWM", pid);
        proc.terminate();
        const bool ended = proc.waitForFinished(30000);
        // A program that lets SIGTERM kill it shows as killed; exit 0 needs it to handle the
        // signal and return.
        const QString end = !ended ? QStringLiteral("did not end")
                            : proc.exitStatus() == QProcess::CrashExit ? QStringLiteral("killed")
                                                                       : QStringLiteral("exit %1").arg(proc.exitCode());
        if (!ended)
            proc.kill();
        proc.waitForFinished();
        // The programs take the same bus name in turn, so the next one's wait could otherwise be
        // met by this one's registration.
        waitForName(false, 10000);
        std::printf("%-18s %9.1f MB %9.1f MB %9.1f MB %10.1f %s%s\n", qPrintable(p.label), mb(before), mb(after), mb(peak),
                    seconds, qPrintable(end), answered ? "" : " (calls went unanswered)");
        if (!ended || proc.exitCode() != 0 || !answered)
            ++failures;
    }
    Load::print("at the end");
    return failures == 0 ? 0 : 1;
}
