// SPDX-License-Identifier: GPL-3.0-or-later
#include "IrcServer.h"

#include "EndProcess.h"
#include "LoopbackServer.h"
#include "TestTime.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QTest>

// Runs an IRC daemon as a child process and plays a second user against it over a plain socket.
// Starting picks a free port, writes a configuration naming that port into the temporary folder,
// and only then launches the daemon, so port() is of use only after start(). The peer signs in on
// that port and keeps the lines it reads until a wait takes them, so waits need not follow the
// order in which the lines arrived.
IrcServer::IrcServer()
{
    m_proc.setProcessChannelMode(QProcess::MergedChannels);
}

IrcServer::~IrcServer()
{
    stop();
}

bool IrcServer::start()
{
    m_port = LoopbackServer::freePort();
    const QString config = m_dir.filePath(QStringLiteral("ngircd.conf"));
    QFile f(config);
    const QByteArray text = "[Global]\n"
                            "Name = irc.corvello.test\n"
                            "Info = Corvello test server\n"
                            "AdminInfo1 = Corvello tests\n"
                            "AdminInfo2 = loopback only\n"
                            "AdminEMail = nobody@corvello.test\n"
                            "Listen = 127.0.0.1\n"
                            "Ports = " + QByteArray::number(m_port) + "\n"
                            "MotdPhrase = \"Corvello tests\"\n"
                            "PidFile = " + m_dir.filePath(QStringLiteral("ngircd.pid")).toUtf8() + "\n"
                            "[Limits]\n"
                            "MaxConnectionsIP = 0\n"
                            "[Options]\n"
                            "PAM = no\n"
                            "Ident = no\n"
                            "DNS = no\n";
    if (!f.open(QIODevice::WriteOnly) || f.write(text) != text.size()) {
        m_error = QStringLiteral("cannot write %1").arg(config);
        return false;
    }
    f.close();
    // In the foreground, so that it ends with the test; as root it runs as nobody by itself.
    return LoopbackServer::start(m_proc, QStringLiteral("ngircd"), {QStringLiteral("--nodaemon"), QStringLiteral("--config"), config},
                                 m_port, &m_error);
}

void IrcServer::stop()
{
    endProcess(m_proc);
}

// Succeeds only once numeric 001 has come. A refused nick brings no 001, so it ends as false after
// the timeout.
bool IrcPeer::signIn(quint16 port, const QString& nick, int timeoutMs)
{
    m_socket.connectToHost(QHostAddress::LocalHost, port);
    if (!m_socket.waitForConnected(TestTime::bound(timeoutMs)))
        return false;
    send("NICK " + nick.toUtf8());
    send("USER " + nick.toUtf8() + " 0 * :" + nick.toUtf8());
    return !waitFor(QStringLiteral(" 001 "), timeoutMs).isEmpty();
}

void IrcPeer::send(const QByteArray& line)
{
    m_socket.write(line + "\r\n");
    m_socket.flush();
}

// Reads what has arrived, then searches the stored lines oldest first and removes the one it
// returns, so one line cannot satisfy two waits. Lines that do not match stay for later calls.
QString IrcPeer::waitFor(const QString& text, int timeoutMs)
{
    QDeadlineTimer deadline(TestTime::bound(timeoutMs));
    for (;;) {
        while (m_socket.canReadLine()) {
            const QString line = QString::fromUtf8(m_socket.readLine()).trimmed();
            // Pings are answered only while some wait is running. "PING :abc" is answered with
            // "PONG :abc".
            if (line.startsWith(QLatin1String("PING ")))
                send("PONG " + line.mid(5).toUtf8());
            m_lines << line;
            if (qEnvironmentVariableIsSet("CORVELLO_IRC_TRACE"))
                qDebug("irc < %s", qPrintable(line));
        }
        for (qsizetype i = 0; i < m_lines.size(); ++i) {
            if (m_lines.at(i).contains(text))
                return m_lines.takeAt(i);
        }
        // Tested after the search, so an expired deadline or a closed connection still lets lines
        // already received be found.
        if (deadline.hasExpired() || m_socket.state() != QAbstractSocket::ConnectedState)
            return {};
        // The test's own event loop goes on meanwhile: the bridge's events arrive here too.
        QTest::qWait(20);
    }
}

void IrcPeer::quit()
{
    send("QUIT :bye");
    m_socket.waitForDisconnected(TestTime::bound(5000));
}
