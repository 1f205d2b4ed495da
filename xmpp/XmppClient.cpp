// SPDX-License-Identifier: GPL-3.0-or-later
#include "XmppClient.h"

#include "Secret.h"
#include "SocketBytes.h"

#include <QHash>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstring>

#include <poll.h>

namespace {

QString fromC(const char* s)
{
    return s ? QString::fromUtf8(s) : QString();
}

bool startsWith(const char* text, const char* prefix)
{
    return text && std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// The certificate callback carries no user data, and its certificate names no connection,
// only the context; each client has a context of its own.
QHash<const void*, XmppClient*>& clients()
{
    static QHash<const void*, XmppClient*> map;
    return map;
}

struct Library {
    Library()
    {
        // libstrophe and OpenSSL write to the socket with plain write(): a server that has gone
        // (or a socket the stall guard shut down) would end the program with SIGPIPE.
        std::signal(SIGPIPE, SIG_IGN);
        xmpp_initialize();
    }
    ~Library() { xmpp_shutdown(); }
};

bool readable(int fd)
{
    if (fd < 0)
        return false;
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLIN | POLLHUP | POLLERR));
}

// The library's copy of the password is freed without being wiped; wipe it first.
void release(xmpp_conn_t* conn)
{
    Secret::wipe(xmpp_conn_get_pass(conn));
    xmpp_conn_release(conn);
}

const char nsStreams[] = "http://etherx.jabber.org/streams";
const char nsStreamErrors[] = "urn:ietf:params:xml:ns:xmpp-streams";

// Enough passes to empty a whole TLS record (16 KiB) that the library reads 4 KiB at a time.
constexpr int drainPasses = 5;
// Bounds on one turn, so a flood of stanzas cannot starve the rest of the event loop.
constexpr int passesPerTurn = 256;
constexpr qint64 turnMs = 50;

} // namespace

XmppClient::XmppClient(QObject* parent) : QObject(parent)
{
    static Library library;
    m_logger.handler = &XmppClient::logLine;
    m_logger.userdata = this;
    m_ctx = xmpp_ctx_new(m_memory.hooks(), &m_logger);
    clients().insert(m_ctx, this);
    connect(&m_timer, &QTimer::timeout, this, &XmppClient::pump);
    m_signInTimer.setSingleShot(true);
    connect(&m_signInTimer, &QTimer::timeout, this, [this] {
        fail(SignInProblem::timedOut(serverName(), (m_settings.timeouts.signInMs + 999) / 1000));
    });
    connect(&m_liveness, &Liveness::pingDue, this, [this] {
        Stanza ping = Stanza::iq(m_ctx, "get", nextId(), Jid::parse(m_settings.jid).domain);
        ping.add("ping", "urn:xmpp:ping");
        send(ping);
    });
    connect(&m_liveness, &Liveness::dead, this, [this] {
        fail(SignInProblem::notAnswering(serverName(), (m_settings.timeouts.answerMs + 999) / 1000));
    });
}

XmppClient::~XmppClient()
{
    if (xmpp_conn_t* conn = m_conn) {
        // Releasing a live connection reports its end; nobody is left to hear it.
        m_conn = nullptr;
        release(conn);
    }
    if (m_spent)
        release(m_spent);
    delete m_notifier;
    clients().remove(m_ctx);
    xmpp_ctx_free(m_ctx);
}

QString XmppClient::serverName(const Settings& settings)
{
    if (!settings.host.isEmpty())
        return QStringLiteral("%1:%2").arg(settings.host).arg(settings.port ? settings.port : 5222);
    return QStringLiteral("the server of %1").arg(Jid::parse(settings.jid).domain);
}

void XmppClient::connectToServer(const Settings& settings)
{
    dropConnection();
    m_settings = settings;
    m_problem = {};
    m_pending = {};
    m_reported = false;
    m_closing = false;
    m_connectErrno = 0;
    m_saslRefused = false;
    m_tcpUp = false;
    m_serverClosed = false;
    m_rosterVersioning = false;
    m_bytesAtStanza = 0;
    m_conn = xmpp_conn_new(m_ctx);
    xmpp_conn_set_flags(m_conn, XMPP_CONN_FLAG_MANDATORY_TLS | XMPP_CONN_FLAG_DISABLE_SM);
    QString jid = settings.jid;
    if (!settings.resource.isEmpty())
        jid += u'/' + settings.resource;
    xmpp_conn_set_jid(m_conn, jid.toUtf8().constData());
    xmpp_conn_set_pass(m_conn, settings.password ? settings.password->data() : "");
    if (!settings.caFile.isEmpty())
        xmpp_conn_set_cafile(m_conn, settings.caFile.toLocal8Bit().constData());
    xmpp_conn_set_certfail_handler(m_conn, &XmppClient::certFail);
    xmpp_conn_set_sockopt_callback(m_conn, &XmppClient::sockopt);
    xmpp_handler_add(m_conn, &XmppClient::stanzaHandler, nullptr, nullptr, nullptr, this);
    m_signInTimer.start(settings.timeouts.signInMs);
    // A backstop for the time-out, which cannot fire while the library holds the loop.
    m_stallGuard.arm(std::chrono::steady_clock::now() + std::chrono::milliseconds(settings.timeouts.signInMs + 1000));
    const QByteArray host = settings.host.toUtf8();
    m_inLibrary = true;
    errno = 0;
    const int rc = xmpp_connect_client(m_conn, host.isEmpty() ? nullptr : host.constData(), settings.port,
                                       &XmppClient::connHandler, this);
    const int connectErrno = errno;
    m_inLibrary = false;
    if (rc != XMPP_EOK) {
        // A name that does not resolve fails before the connection is under way, and so does a
        // connection refused at once; the library says which only through errno.
        if (!m_problem.isNone())
            fail(m_problem);
        else if (connectErrno == ECONNREFUSED)
            fail(SignInProblem::nothingListening(serverName()));
        else if (connectErrno == ENETUNREACH || connectErrno == EHOSTUNREACH || connectErrno == ETIMEDOUT)
            fail(SignInProblem::unreachable(serverName(), QString::fromLocal8Bit(std::strerror(connectErrno))));
        else
            fail(SignInProblem::notFound(settings.host.isEmpty() ? Jid::parse(settings.jid).domain : settings.host));
        return;
    }
    m_timer.start(20);
    schedulePump();
}

void XmppClient::disconnectFromServer()
{
    if (!m_conn)
        return;
    m_closing = true;
    xmpp_disconnect(m_conn);
    // The library's own timer ends a close the server does not answer.
    m_timer.start(100);
    schedulePump();
}

void XmppClient::send(const Stanza& stanza)
{
    if (!m_conn || !m_connected || !stanza.raw())
        return;
    xmpp_send(m_conn, stanza.raw());
    schedulePump();
}

void XmppClient::sendRaw(const QByteArray& xml)
{
    if (!m_conn || !m_connected)
        return;
    xmpp_send_raw(m_conn, xml.constData(), size_t(xml.size()));
    schedulePump();
}

QString XmppClient::nextId()
{
    return QStringLiteral("c%1").arg(m_nextId++);
}

void XmppClient::schedulePump()
{
    if (m_pumpQueued)
        return;
    m_pumpQueued = true;
    QTimer::singleShot(0, this, [this] {
        m_pumpQueued = false;
        pump();
    });
}

void XmppClient::pump()
{
    if (m_pumping)
        return;
    m_pumping = true;
    const quint64 stanzasBefore = m_stanzas;
    QElapsedTimer turn;
    turn.start();
    int idle = 0;
    bool more = false;
    m_inLibrary = true;
    for (int pass = 0; m_conn; ++pass) {
        if (pass == passesPerTurn || turn.elapsed() > turnMs) {
            more = true;
            break;
        }
        const quint64 stanzas = m_stanzas;
        const qint64 began = turn.elapsed();
        xmpp_run_once(m_ctx, 0);
        if (!m_pending.isNone())
            break;
        // Each piece of a stanza's text is appended by walking all the text before it, each
        // line break a piece of its own: a text of line breaks makes every turn slower than the
        // last, and the bytes stay few. No stanza of a server's that is whole costs this.
        if (m_connected && m_stanzas == stanzas && turn.elapsed() - began > m_settings.maxPassMs) {
            m_pending = SignInProblem::tooSlowToRead(m_settings.maxPassMs);
            break;
        }
        if (readable(m_fd))
            idle = 0;
        else if (++idle >= drainPasses)
            break;
    }
    m_inLibrary = false;
    m_pumping = false;
    if (m_spent) {
        release(m_spent);
        m_spent = nullptr;
    }
    afterTurn(stanzasBefore);
    if (more && m_conn)
        schedulePump();
}

void XmppClient::afterTurn(quint64 stanzasBefore)
{
    if (!m_conn || m_reported)
        return;
    if (!m_pending.isNone()) {
        fail(m_pending);
        return;
    }
    if (m_stallGuard.fired()) {
        fail(SignInProblem::timedOut(serverName(), (m_settings.timeouts.signInMs + 999) / 1000));
        return;
    }
    // The library keeps whatever the server sends until a stanza is whole; it has no bound of
    // its own, so the bytes that arrive meanwhile are counted here, once per turn.
    const quint64 bytes = socketBytesReceived(m_fd);
    if (m_stanzas != stanzasBefore)
        m_bytesAtStanza = bytes;
    else if (bytes > m_bytesAtStanza && qint64(bytes - m_bytesAtStanza) > m_settings.maxStanzaBytes)
        fail(SignInProblem::tooLarge(m_settings.maxStanzaBytes));
    else if (qint64(m_memory.inUse()) > m_settings.maxLibraryBytes)
        fail(SignInProblem::tooLarge(m_settings.maxStanzaBytes, m_settings.maxLibraryBytes));
}

void XmppClient::fail(const SignInProblem& problem)
{
    if (m_reported || !m_conn)
        return;
    m_reported = true;
    dropConnection();
    // Reported from the event loop, after the library is left, so a receiver may start the
    // next attempt at once.
    QMetaObject::invokeMethod(
        this, [this, problem] { emit disconnected(problem); }, Qt::QueuedConnection);
}

void XmppClient::watchSocket(int fd)
{
    if (m_notifier) {
        m_notifier->setEnabled(false);
        m_notifier->deleteLater();
    }
    m_fd = fd;
    m_stallGuard.setSocket(fd);
    m_notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &XmppClient::pump);
}

void XmppClient::dropConnection()
{
    if (m_notifier) {
        m_notifier->setEnabled(false);
        m_notifier->deleteLater();
    }
    m_stallGuard.disarm();
    m_stallGuard.setSocket(-1);
    m_fd = -1;
    m_timer.stop();
    m_signInTimer.stop();
    m_liveness.stop();
    m_connected = false;
    m_boundJid.clear();
    if (xmpp_conn_t* conn = m_conn) {
        // Cleared first: releasing a live connection reports its end, which is not news here.
        m_conn = nullptr;
        // The library may still be inside a call on it; release it once the loop is left.
        if (m_inLibrary) {
            if (m_spent)
                release(m_spent);
            m_spent = conn;
        } else {
            release(conn);
        }
    }
}

int XmppClient::sockopt(xmpp_conn_t* conn, void* sock)
{
    if (XmppClient* self = clients().value(xmpp_conn_get_context(conn)))
        self->watchSocket(*static_cast<int*>(sock));
    return xmpp_sockopt_cb_keepalive(conn, sock);
}

int XmppClient::certFail(const xmpp_tlscert_t* cert, const char* message)
{
    // Never accepted: a certificate the system (or the given CA file) does not vouch for ends
    // the attempt. Only the reason is kept, for the person.
    if (XmppClient* self = clients().value(xmpp_tlscert_get_ctx(cert)))
        self->m_problem = SignInProblem::certificate(fromC(message));
    return 0;
}

SignInProblem XmppClient::problemOnClose(int error, xmpp_stream_error_t* streamError) const
{
    if (streamError && streamError->stanza) {
        const XmlView e(streamError->stanza);
        QString condition;
        for (XmlView c = e.firstChild(); c; c = c.next()) {
            if (c.ns() == QLatin1String(nsStreamErrors) && !c.isNamed("text")) {
                condition = c.name();
                break;
            }
        }
        if (condition == QLatin1String("conflict"))
            return SignInProblem::conflict(m_settings.jid + u'/' + m_settings.resource);
        const QString text = fromC(streamError->text);
        return SignInProblem::serverEnded(text.isEmpty() ? condition : condition + QStringLiteral(": ") + text.left(200));
    }
    if (m_closing)
        return SignInProblem::signedOut();
    if (m_connected && m_serverClosed)
        return SignInProblem::serverEnded(QStringLiteral("it closed the stream"));
    if (m_connected)
        return SignInProblem::lost(serverName());
    if (m_connectErrno == ECONNREFUSED)
        return SignInProblem::nothingListening(serverName());
    if (m_connectErrno)
        return SignInProblem::unreachable(serverName(), QString::fromLocal8Bit(std::strerror(m_connectErrno)));
    if (m_fd < 0 || !m_tcpUp)
        return SignInProblem::unreachable(serverName(), error == ETIMEDOUT ? QStringLiteral("no answer to the connection attempt")
                                                                          : QString::fromLocal8Bit(std::strerror(error)));
    return SignInProblem::closedDuringSignIn(serverName());
}

void XmppClient::connHandler(xmpp_conn_t* conn, xmpp_conn_event_t event, int error, xmpp_stream_error_t* streamError,
                             void* userdata)
{
    auto* self = static_cast<XmppClient*>(userdata);
    if (conn != self->m_conn)
        return;
    if (event == XMPP_CONN_CONNECT) {
        self->m_connected = true;
        self->m_boundJid = fromC(xmpp_conn_get_bound_jid(conn));
        self->m_signInTimer.stop();
        self->m_stallGuard.disarm();
        // Signed in, the library has no timers of its own left: only the socket wakes it.
        self->m_timer.stop();
        self->m_bytesAtStanza = socketBytesReceived(self->m_fd);
        self->m_liveness.start(self->m_settings.timeouts.idleMs, self->m_settings.timeouts.answerMs);
        emit self->signedIn();
        return;
    }
    if (event != XMPP_CONN_DISCONNECT && event != XMPP_CONN_FAIL)
        return;
    SignInProblem problem = !self->m_pending.isNone()   ? self->m_pending
                            : !self->m_problem.isNone() ? self->m_problem
                            : self->m_stallGuard.fired()
                                ? SignInProblem::timedOut(self->serverName(), (self->m_settings.timeouts.signInMs + 999) / 1000)
                                : self->problemOnClose(error, streamError);
    self->fail(problem);
}

void XmppClient::logLine(void* userdata, xmpp_log_level_t level, const char* area, const char* msg)
{
    // The library says why a sign-in failed, and that its parser gave up, only in its log. Its
    // lines carry the stream, and with it the credentials: they are looked at, never kept.
    auto* self = static_cast<XmppClient*>(userdata);
    if (!self->m_conn || !area || !msg)
        return;
    const bool xmpp = std::strcmp(area, "xmpp") == 0;
    if (level == XMPP_LEVEL_DEBUG && xmpp) {
        if (startsWith(msg, "parse error")) {
            if (self->m_pending.isNone())
                self->m_pending = SignInProblem::notXml();
        } else if (startsWith(msg, "RECV: </stream:stream>")) {
            self->m_serverClosed = true;
        } else if (!self->m_connected) {
            // The library writes the features out as <features xmlns="...streams">.
            if (startsWith(msg, "RECV: <features") || startsWith(msg, "RECV: <stream:features"))
                self->m_rosterVersioning = self->m_rosterVersioning || std::strstr(msg, "urn:xmpp:features:rosterver");
            else if (startsWith(msg, "connection successful"))
                self->m_tcpUp = true;
            else if (startsWith(msg, "connection failed, error "))
                self->m_connectErrno = std::atoi(msg + std::strlen("connection failed, error "));
            else if (startsWith(msg, "SASL ") && std::strstr(msg, " auth failed"))
                self->m_saslRefused = true;
        }
        return;
    }
    if (level != XMPP_LEVEL_ERROR || !self->m_problem.isNone())
        return;
    if (xmpp && startsWith(msg, "TLS is not supported"))
        self->m_problem = SignInProblem::noTls(self->serverName());
    else if (std::strcmp(area, "auth") == 0 && (startsWith(msg, "Cannot authenticate") || startsWith(msg, "Password hasn't")))
        self->m_problem = self->m_saslRefused ? SignInProblem::password(Jid::parse(self->m_settings.jid).bareKey(), self->m_settings.passwordKept)
                                              : SignInProblem::noMechanism(self->serverName());
}

void XmppClient::handleStreamError(const XmlView& error)
{
    // The library notes a stream error and waits for the server to close the stream, which a
    // broken server never does; the session is over either way.
    QString condition;
    QString text;
    for (XmlView c = error.firstChild(); c; c = c.next()) {
        if (c.isNamed("text"))
            text = c.text().left(200);
        else if (condition.isEmpty())
            condition = c.name();
    }
    if (m_pending.isNone())
        m_pending = condition == QLatin1String("conflict")
                        ? SignInProblem::conflict(m_settings.jid + u'/' + m_settings.resource)
                        : SignInProblem::serverEnded(text.isEmpty() ? condition : condition + QStringLiteral(": ") + text);
}

int XmppClient::stanzaHandler(xmpp_conn_t* conn, xmpp_stanza_t* stanza, void* userdata)
{
    auto* self = static_cast<XmppClient*>(userdata);
    if (conn != self->m_conn || !self->m_pending.isNone())
        return 1;
    ++self->m_stanzas;
    self->m_liveness.noteStanza();
    const XmlView view(stanza);
    const char* ns = xmpp_stanza_get_ns(stanza);
    if (view.isNamed("error") && ns && std::strcmp(ns, nsStreams) == 0) {
        self->handleStreamError(view);
        return 1;
    }
    if (self->onStanza)
        self->onStanza(view);
    return 1; // keep the handler
}
