// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Jid.h"
#include "LibraryMemory.h"
#include "Liveness.h"
#include "SignInProblem.h"
#include "StallGuard.h"
#include "Stanza.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <functional>

#include <strophe.h>

class QSocketNotifier;
class Secret;

// One XMPP client connection on libstrophe, driven from the Qt event loop: the library's socket
// is watched with a socket notifier and its loop is run with a zero timeout whenever there is
// something to read or send, so the program never blocks or spins waiting for the network.
// TLS is mandatory and the server's certificate is verified against the system's trust store
// (plus an extra CA file when given); there is no way to turn that off.
//
// Every way a connection ends is reported once, through disconnected(), with the problem as a
// sentence: what the library says in its events, what it says only in its log (a parse error,
// a server without TLS, a refused password, a refused TCP connection), and what this class
// watches itself (a sign-in that takes too long, a server that stops answering, a stream
// error the server sends without closing the stream, a stanza too large to keep).
class XmppClient : public QObject {
    Q_OBJECT
public:
    struct Timeouts {
        int signInMs = 30000; // connecting, TLS, authentication, binding
        int idleMs = 45000; // a quiet spell after which the server is pinged
        int answerMs = 30000; // how long the ping may wait for anything at all
    };
    struct Settings {
        QString jid;
        const Secret* password = nullptr; // outlives the client
        // The password is the one kept in the secret store, which `account set` replaces; not one
        // given on standard input. A refused sign-in says what mends it accordingly.
        bool passwordKept = true;
        QString resource;
        QString host; // empty: the JID's domain, found through DNS
        quint16 port = 0; // 0: the default
        QString caFile; // an extra trust anchor, e.g. a private CA
        Timeouts timeouts;
        // Bytes the server may send while no stanza completes; past that the session ends.
        qint64 maxStanzaBytes = 16 * 1024 * 1024;
        // How long one turn of the library may grind on a stanza it does not finish.
        int maxPassMs = 250;
        // What the library may hold at all: an unfinished stanza of nested empty elements costs
        // it some hundreds of bytes for every three received.
        qint64 maxLibraryBytes = 128 * 1024 * 1024;
    };

    explicit XmppClient(QObject* parent = nullptr);
    ~XmppClient() override;

    // Starts signing in; ends with signedIn() or disconnected().
    void connectToServer(const Settings& settings);
    // Closes the stream politely; disconnected() follows.
    void disconnectFromServer();
    bool isConnected() const { return m_connected; }
    QString boundJid() const { return m_boundJid; }
    // Whether the server offered roster versioning (XEP-0237) in this connection.
    bool offersRosterVersioning() const { return m_rosterVersioning; }
    xmpp_ctx_t* context() const { return m_ctx; }

    void send(const Stanza& stanza);
    // Raw XML, for tests that play a peer doing what no stanza builder would do.
    void sendRaw(const QByteArray& xml);
    QString nextId();
    // "HOST:PORT" as given, or "the server of DOMAIN": how the sentences name the server.
    QString serverName() const { return serverName(m_settings); }
    static QString serverName(const Settings& settings);

    // Called for every stanza once signed in.
    std::function<void(const XmlView&)> onStanza;

signals:
    void signedIn();
    void disconnected(const SignInProblem& problem);

private:
    static void connHandler(xmpp_conn_t* conn, xmpp_conn_event_t event, int error, xmpp_stream_error_t* streamError,
                            void* userdata);
    static int stanzaHandler(xmpp_conn_t* conn, xmpp_stanza_t* stanza, void* userdata);
    static int sockopt(xmpp_conn_t* conn, void* sock);
    static int certFail(const xmpp_tlscert_t* cert, const char* message);
    static void logLine(void* userdata, xmpp_log_level_t level, const char* area, const char* msg);

    void pump();
    void schedulePump();
    void afterTurn(quint64 stanzasBefore);
    // Ends the connection now with this problem, unless one is reported already.
    void fail(const SignInProblem& problem);
    void dropConnection();
    void watchSocket(int fd);
    SignInProblem problemOnClose(int error, xmpp_stream_error_t* streamError) const;
    void handleStreamError(const XmlView& error);

    xmpp_log_t m_logger{};
    LibraryMemory m_memory; // outlives the context
    xmpp_ctx_t* m_ctx = nullptr;
    xmpp_conn_t* m_conn = nullptr;
    xmpp_conn_t* m_spent = nullptr; // released once the library is done with it
    QPointer<QSocketNotifier> m_notifier;
    int m_fd = -1;
    QTimer m_timer;
    QTimer m_signInTimer;
    Liveness m_liveness;
    StallGuard m_stallGuard;
    Settings m_settings;
    bool m_pumping = false;
    bool m_inLibrary = false;
    bool m_pumpQueued = false;
    bool m_connected = false;
    bool m_closing = false;
    bool m_reported = false;
    // What the library's log said during this attempt.
    SignInProblem m_problem;
    SignInProblem m_pending; // found inside the library, acted on once it is left
    int m_connectErrno = 0;
    bool m_saslRefused = false;
    bool m_tcpUp = false;
    bool m_serverClosed = false;
    bool m_rosterVersioning = false;
    QString m_boundJid;
    quint64 m_nextId = 1;
    quint64 m_stanzas = 0;
    quint64 m_bytesAtStanza = 0;
};
