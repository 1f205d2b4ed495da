#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <functional>

#include <strophe.h>

class QSocketNotifier;

// A read-only view of a received stanza (or one of its elements); valid only inside the
// handler that received it.
class XmlView {
public:
    explicit XmlView(xmpp_stanza_t* s = nullptr) : m_s(s) {}
    bool isNull() const { return m_s == nullptr; }
    explicit operator bool() const { return m_s != nullptr; }
    QString name() const;
    QString ns() const;
    QString attr(const char* name) const;
    QString text() const;
    // The first child element with this name (any name when null) and namespace (any when null).
    XmlView child(const char* name, const char* ns = nullptr) const;
    XmlView firstChild() const;
    XmlView next() const; // the next sibling element
    xmpp_stanza_t* raw() const { return m_s; }

private:
    xmpp_stanza_t* m_s;
};

// Escapes text for an element or a double-quoted attribute and drops the characters XML
// cannot carry, so no name or message from outside can break the stream.
QString xmlEscaped(const QString& text);

// One XMPP client connection on libstrophe, driven from the Qt event loop: the library's socket
// is watched with a socket notifier and its loop is run with a zero timeout whenever there is
// something to read or send, so the program never blocks or spins waiting for the network.
// TLS is mandatory and the server's certificate is verified against the system's trust store
// (plus an extra CA file when given); there is no way to turn that off.
class XmppClient : public QObject {
    Q_OBJECT
public:
    struct Settings {
        QString jid;
        QString password;
        QString resource;
        QString host; // empty: the JID's domain, found through DNS
        quint16 port = 0; // 0: the default
        QString caFile; // an extra trust anchor, e.g. a private CA
    };
    enum class Failure { None, Network, Authentication, Certificate, Stream };

    explicit XmppClient(QObject* parent = nullptr);
    ~XmppClient() override;

    // Starts signing in; ends with signedIn() or disconnected().
    void connectToServer(const Settings& settings);
    // Closes the stream politely; disconnected() follows.
    void disconnectFromServer();
    bool isConnected() const { return m_connected; }
    QString boundJid() const { return m_boundJid; }

    // Queues raw XML for the server.
    void send(const QString& xml);
    QString nextId();

    std::function<void(const XmlView&)> onStanza;

signals:
    void signedIn();
    // Whatever the cause; failure says which and reason is a sentence for a person.
    void disconnected(XmppClient::Failure failure, const QString& reason);

private:
    static void connHandler(xmpp_conn_t* conn, xmpp_conn_event_t event, int error, xmpp_stream_error_t* streamError,
                            void* userdata);
    static int stanzaHandler(xmpp_conn_t* conn, xmpp_stanza_t* stanza, void* userdata);
    static int sockopt(xmpp_conn_t* conn, void* sock);
    static int certFail(const xmpp_tlscert_t* cert, const char* message);
    static void logLine(void* userdata, xmpp_log_level_t level, const char* area, const char* msg);

    void pump();
    void schedulePump();
    void dropConnection();
    void watchSocket(int fd);

    xmpp_log_t m_logger{};
    xmpp_ctx_t* m_ctx = nullptr;
    xmpp_conn_t* m_conn = nullptr;
    xmpp_conn_t* m_spent = nullptr; // released once the library is done with it
    QPointer<QSocketNotifier> m_notifier;
    int m_fd = -1;
    QTimer m_timer;
    bool m_pumping = false;
    bool m_inLibrary = false;
    bool m_pumpQueued = false;
    bool m_connected = false;
    bool m_closing = false;
    Failure m_failure = Failure::None;
    QString m_reason;
    QString m_boundJid;
    quint64 m_nextId = 1;
};
