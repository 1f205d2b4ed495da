// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Secret.h"
#include "XmppClient.h"

#include <QDBusMessage>
#include <QHash>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>

class ProsodyServer;

// A bus call that keeps this process's event loop running while it waits: a server the bridge
// talks to may be in this process, and the bridge cannot answer while that server is stalled.
QDBusMessage callWithEvents(const QDBusMessage& call, int timeoutMs = 2000);

// A contact of the user, played by the test through the same XMPP library the bridge uses.
class XmppPeer : public QObject {
    Q_OBJECT
public:
    XmppPeer(const XmppClient::Settings& settings, const QString& password, QObject* parent = nullptr);

    bool signIn(int timeoutMs = 15000);
    void presence(const QString& show = {}, const QString& status = {}, int priority = 0);
    void unavailable();
    void send(const QString& xml);
    // Sends an iq and waits for its answer; the answer as XML text, empty on a timeout.
    QString ask(const QString& type, const QString& to, const QString& payload, int timeoutMs = 10000);
    bool publishNick(const QString& nick);
    void message(const QString& to, const QString& body);
    void chatState(const QString& to, const QString& state);

    struct Seen {
        bool available = false;
        QString show;
        QString status;
    };
    // The last presence seen from each bare JID.
    QHash<QString, Seen> seen;
    // Every message received, as XML text.
    QStringList messages;
    XmppClient& client() { return m_client; }

private:
    Secret m_password;
    XmppClient::Settings m_settings;
    XmppClient m_client;
    QHash<QString, QString> m_answers;
};

// corvello-xmpp serving an account of the test's prosody on the test's private bus.
class XmppBridgeProcess {
public:
    XmppBridgeProcess();
    ~XmppBridgeProcess();

    // trustTestCa false leaves out the test's CA file, so the certificate is a stranger's.
    void launch(const ProsodyServer& server, const QString& user, const QString& password, bool trustTestCa = true);
    // Against any server: "HOST:PORT", the CA file to trust.
    void launch(const QString& jid, const QString& server, const QString& caFile, const QString& password);
    void setEnvironment(const QProcessEnvironment& env) { m_proc.setProcessEnvironment(env); }
    // Waits until it serves and is signed in; false with the reason in lastError().
    bool waitSignedIn(int timeoutMs = 20000);
    // Waits for it to end by itself; its exit code, -1 on a timeout.
    int waitForExit(int timeoutMs = 20000);
    void stop();
    QString output();
    QString lastError() const { return m_error; }
    qint64 pid() const { return m_proc.processId(); }

private:
    QProcess m_proc;
    QString m_output;
    QString m_error;
};
