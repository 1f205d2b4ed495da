// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDBusMessage>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QVariantList>

class ProsodyServer;

// corvello-purple on the test's private bus, between finch and Corvello.
class PurpleBridgeProcess {
public:
    PurpleBridgeProcess();
    ~PurpleBridgeProcess();

    void launch(const QStringList& args = {});
    // Waits until it serves and is signed in; false with the reason in lastError().
    bool waitSignedIn(int timeoutMs = 20000);
    // Waits until it serves the messenger (signed in or not).
    bool waitServing(int timeoutMs = 10000);
    void stop();
    QString output();
    QString lastError() const { return m_error; }

private:
    QProcess m_proc;
    QString m_output;
    QString m_error;
};

// Debian's finch (Pidgin's terminal twin, on the same libpurple) on a pseudo-terminal of its
// own, with a configuration folder written by the test: one XMPP account on the test's prosody,
// whose certificate libpurple trusts as a person's "Accept" in Pidgin would, from its cache of
// known servers. It serves libpurple's bus interface on the test's private session bus.
class FinchProcess {
public:
    FinchProcess();
    ~FinchProcess();

    // The XMPP account on the test's prosody; user is the local part on the server.
    void setAccount(const ProsodyServer& server, const QString& user, const QString& password);
    // An IRC account NICK@127.0.0.1 on the test's IRC server, after the XMPP one: its buddies
    // (name, alias or empty) and a channel it joins when it signs in, where the peers meet it.
    struct IrcBuddy {
        QString name;
        QString alias;
    };
    void addIrcAccount(quint16 port, const QString& nick, const QList<IrcBuddy>& buddies, const QString& channel);
    // An account Pidgin has and never signs in.
    void addDisabledAccount(const QString& protocol, const QString& name);
    QString configDir() const { return m_dir.path(); }

    // Starts finch and waits until it serves its bus interface and its accounts are signed in;
    // false with the reason in lastError().
    bool start(bool waitSignedIn = true, int timeoutMs = 30000);
    // Quits as a person does, with finch's key for it, and waits.
    bool quit(int timeoutMs = 15000);
    // Ends it with SIGTERM (SIGKILL when that is not enough).
    void stop();
    bool isRunning() const { return m_proc.state() == QProcess::Running; }
    // Holds it (SIGSTOP), so it stays on the bus without answering, and lets it go on.
    bool pause();
    bool resume();

    // A call to libpurple's bus interface; the answer (an error message on a failure).
    static QDBusMessage call(const QString& method, const QVariantList& args = {}, int timeoutMs = 5000);
    static int callInt(const QString& method, const QVariantList& args = {});
    static QString callString(const QString& method, const QVariantList& args = {});
    static QList<int> callIds(const QString& method, const QVariantList& args = {});
    static bool waitForService(bool present, int timeoutMs = 15000);

    // libpurple's number of the test's XMPP account, 0 when not found.
    int account() const;
    // The same for the IRC account.
    int ircAccount() const;
    QString ircName() const { return m_ircName; }
    // The names of the IM conversations open in finch.
    QStringList openIms() const;
    QString lastError() const { return m_error; }
    QString terminalLog() const;

private:
    void writeConfig();

    QTemporaryDir m_dir;
    QByteArray m_accounts; // accounts.xml's entries
    QByteArray m_blist; // blist.xml's group
    QString m_ircName;
    QProcess m_proc;
    QString m_username;
    QString m_error;
    bool m_paused = false;
};
