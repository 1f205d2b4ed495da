// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTcpSocket>
#include <QTemporaryDir>

// Debian's ngircd on 127.0.0.1 for one test program, on a free port, with a configuration of
// its own: no PAM, ident or DNS look-ups, so nothing outside the machine is asked.
class IrcServer {
public:
    IrcServer();
    ~IrcServer();

    bool start();
    void stop();
    quint16 port() const { return m_port; }
    QString lastError() const { return m_error; }

private:
    QTemporaryDir m_dir;
    QProcess m_proc;
    quint16 m_port = 0;
    QString m_error;
};

// A person on IRC, played by the test over a raw socket: the few commands it needs.
class IrcPeer {
public:
    // Registers the nick and waits for the server's welcome.
    bool signIn(quint16 port, const QString& nick, int timeoutMs = 15000);
    void send(const QByteArray& line);
    // Waits for a line from the server holding text; the line, empty on a timeout.
    QString waitFor(const QString& text, int timeoutMs = 15000);
    void quit();

private:
    QTcpSocket m_socket;
    QStringList m_lines;
};
