// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "TestTime.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>

// What the tests' own servers (prosody, ngircd) share: a free port on 127.0.0.1, and waiting
// until the server started on it takes connections.
namespace LoopbackServer {

inline quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// Starts program and waits until it listens on port; false with the reason in *error.
inline bool start(QProcess& proc, const QString& program, const QStringList& args, quint16 port, QString* error)
{
    proc.start(program, args);
    if (!proc.waitForStarted(TestTime::bound(10000))) {
        *error = QStringLiteral("%1: %2").arg(program, proc.errorString());
        return false;
    }
    QDeadlineTimer deadline(TestTime::bound(20000));
    while (!deadline.hasExpired()) {
        if (proc.state() != QProcess::Running) {
            *error = QStringLiteral("%1 ended: %2").arg(program, QString::fromLocal8Bit(proc.readAll()));
            return false;
        }
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, port);
        if (probe.waitForConnected(200))
            return true;
        proc.waitForFinished(50);
    }
    *error = QStringLiteral("%1 did not listen on port %2").arg(program).arg(port);
    return false;
}

}
