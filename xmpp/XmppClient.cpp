#include "XmppClient.h"

#include <QHash>
#include <QSocketNotifier>

#include <poll.h>

namespace {

QString fromC(const char* s)
{
    return s ? QString::fromUtf8(s) : QString();
}

// The certificate callback carries no user data, and its certificate names no connection,
// only the context; each client has a context of its own.
QHash<const void*, XmppClient*>& clients()
{
    static QHash<const void*, XmppClient*> map;
    return map;
}

struct Library {
    Library() { xmpp_initialize(); }
    ~Library() { xmpp_shutdown(); }
};

bool readable(int fd)
{
    if (fd < 0)
        return false;
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLIN | POLLHUP | POLLERR));
}

// Enough passes to empty a whole TLS record (16 KiB) that the library reads 4 KiB at a time.
constexpr int drainPasses = 5;
// A bound on one turn, so a flood of stanzas cannot starve the rest of the event loop.
constexpr int passesPerTurn = 256;

} // namespace

QString XmlView::name() const
{
    return m_s ? fromC(xmpp_stanza_get_name(m_s)) : QString();
}

QString XmlView::ns() const
{
    return m_s ? fromC(xmpp_stanza_get_ns(m_s)) : QString();
}

QString XmlView::attr(const char* name) const
{
    return m_s ? fromC(xmpp_stanza_get_attribute(m_s, name)) : QString();
}

QString XmlView::text() const
{
    if (!m_s)
        return {};
    char* t = xmpp_stanza_get_text(m_s);
    const QString text = fromC(t);
    if (t)
        xmpp_free(xmpp_stanza_get_context(m_s), t);
    return text;
}

XmlView XmlView::firstChild() const
{
    if (!m_s)
        return XmlView();
    xmpp_stanza_t* c = xmpp_stanza_get_children(m_s);
    while (c && !xmpp_stanza_is_tag(c))
        c = xmpp_stanza_get_next(c);
    return XmlView(c);
}

XmlView XmlView::next() const
{
    if (!m_s)
        return XmlView();
    xmpp_stanza_t* c = xmpp_stanza_get_next(m_s);
    while (c && !xmpp_stanza_is_tag(c))
        c = xmpp_stanza_get_next(c);
    return XmlView(c);
}

XmlView XmlView::child(const char* name, const char* ns) const
{
    for (XmlView c = firstChild(); c; c = c.next()) {
        const char* n = xmpp_stanza_get_name(c.m_s);
        const char* s = xmpp_stanza_get_ns(c.m_s);
        if ((!name || (n && qstrcmp(n, name) == 0)) && (!ns || (s && qstrcmp(s, ns) == 0)))
            return c;
    }
    return XmlView();
}

QString xmlEscaped(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        const char16_t u = c.unicode();
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            out += c;
            out += text.at(++i);
            continue;
        }
        if (c.isSurrogate() || (u < 0x20 && u != 0x09 && u != 0x0a && u != 0x0d) || u == 0xfffe || u == 0xffff)
            continue;
        switch (u) {
        case u'&': out += QLatin1String("&amp;"); break;
        case u'<': out += QLatin1String("&lt;"); break;
        case u'>': out += QLatin1String("&gt;"); break;
        case u'"': out += QLatin1String("&quot;"); break;
        case u'\'': out += QLatin1String("&apos;"); break;
        default: out += c;
        }
    }
    return out;
}

XmppClient::XmppClient(QObject* parent) : QObject(parent)
{
    static Library library;
    m_logger.handler = nullptr;
    m_logger.userdata = this;
    m_ctx = xmpp_ctx_new(nullptr, &m_logger);
    clients().insert(m_ctx, this);
    connect(&m_timer, &QTimer::timeout, this, &XmppClient::pump);
}

XmppClient::~XmppClient()
{
    if (xmpp_conn_t* conn = m_conn) {
        // Releasing a live connection reports its end; nobody is left to hear it.
        m_conn = nullptr;
        xmpp_conn_release(conn);
    }
    if (m_spent)
        xmpp_conn_release(m_spent);
    delete m_notifier;
    clients().remove(m_ctx);
    xmpp_ctx_free(m_ctx);
}

void XmppClient::connectToServer(const Settings& settings)
{
    dropConnection();
    m_failure = Failure::None;
    m_reason.clear();
    m_closing = false;
    // The library says why a sign-in failed only in its log; listen until signed in. Its lines
    // carry the stream, and with it the credentials: they are looked at, never kept.
    m_logger.handler = &XmppClient::logLine;
    m_conn = xmpp_conn_new(m_ctx);
    xmpp_conn_set_flags(m_conn, XMPP_CONN_FLAG_MANDATORY_TLS | XMPP_CONN_FLAG_DISABLE_SM);
    QString jid = settings.jid;
    if (!settings.resource.isEmpty())
        jid += u'/' + settings.resource;
    xmpp_conn_set_jid(m_conn, jid.toUtf8().constData());
    QByteArray password = settings.password.toUtf8();
    xmpp_conn_set_pass(m_conn, password.constData());
    password.fill('\0');
    if (!settings.caFile.isEmpty())
        xmpp_conn_set_cafile(m_conn, settings.caFile.toLocal8Bit().constData());
    xmpp_conn_set_certfail_handler(m_conn, &XmppClient::certFail);
    xmpp_conn_set_sockopt_callback(m_conn, &XmppClient::sockopt);
    xmpp_handler_add(m_conn, &XmppClient::stanzaHandler, nullptr, nullptr, nullptr, this);
    const QByteArray host = settings.host.toUtf8();
    m_inLibrary = true;
    const int rc = xmpp_connect_client(m_conn, host.isEmpty() ? nullptr : host.constData(), settings.port,
                                       &XmppClient::connHandler, this);
    m_inLibrary = false;
    if (rc != XMPP_EOK) {
        if (!m_conn)
            return; // the handler has reported it already
        m_failure = Failure::Network;
        m_reason = QStringLiteral("cannot reach the server of %1").arg(settings.jid);
        // Reported from the event loop, like every other outcome.
        dropConnection();
        QTimer::singleShot(0, this, [this] { emit disconnected(m_failure, m_reason); });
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
    schedulePump();
}

void XmppClient::send(const QString& xml)
{
    if (!m_conn || !m_connected)
        return;
    const QByteArray data = xml.toUtf8();
    xmpp_send_raw(m_conn, data.constData(), size_t(data.size()));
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
    int idle = 0;
    int pass = 0;
    m_inLibrary = true;
    for (; pass < passesPerTurn && m_conn; ++pass) {
        xmpp_run_once(m_ctx, 0);
        if (readable(m_fd))
            idle = 0;
        else if (++idle >= drainPasses)
            break;
    }
    m_inLibrary = false;
    m_pumping = false;
    if (m_spent) {
        xmpp_conn_release(m_spent);
        m_spent = nullptr;
    }
    if (pass == passesPerTurn)
        schedulePump();
}

void XmppClient::watchSocket(int fd)
{
    if (m_notifier) {
        m_notifier->setEnabled(false);
        m_notifier->deleteLater();
    }
    m_fd = fd;
    m_notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &XmppClient::pump);
}

void XmppClient::dropConnection()
{
    if (m_notifier) {
        m_notifier->setEnabled(false);
        m_notifier->deleteLater();
    }
    m_fd = -1;
    m_timer.stop();
    m_connected = false;
    m_boundJid.clear();
    if (xmpp_conn_t* conn = m_conn) {
        // Cleared first: releasing a live connection reports its end, which is not news here.
        m_conn = nullptr;
        // The library may still be inside a call on it; release it once the loop is left.
        if (m_inLibrary) {
            if (m_spent)
                xmpp_conn_release(m_spent);
            m_spent = conn;
        } else {
            xmpp_conn_release(conn);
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
    if (XmppClient* self = clients().value(xmpp_tlscert_get_ctx(cert))) {
        self->m_failure = Failure::Certificate;
        self->m_reason = QStringLiteral("the server's certificate is not trusted (%1)").arg(fromC(message));
    }
    return 0;
}

void XmppClient::connHandler(xmpp_conn_t* conn, xmpp_conn_event_t event, int error, xmpp_stream_error_t* streamError,
                             void* userdata)
{
    auto* self = static_cast<XmppClient*>(userdata);
    if (conn != self->m_conn)
        return;
    if (event == XMPP_CONN_CONNECT) {
        self->m_logger.handler = nullptr;
        self->m_connected = true;
        self->m_boundJid = fromC(xmpp_conn_get_bound_jid(conn));
        self->m_timer.start(1000);
        emit self->signedIn();
        return;
    }
    if (event != XMPP_CONN_DISCONNECT && event != XMPP_CONN_FAIL)
        return;
    const bool wasConnected = self->m_connected;
    Failure failure = self->m_failure;
    QString reason = self->m_reason;
    if (failure == Failure::None) {
        if (streamError) {
            failure = Failure::Stream;
            reason = QStringLiteral("the server ended the connection (%1)")
                         .arg(streamError->text ? fromC(streamError->text)
                                                : fromC(streamError->stanza ? xmpp_stanza_get_name(xmpp_stanza_get_children(streamError->stanza)) : nullptr));
        } else if (self->m_closing) {
            reason = QStringLiteral("signed out");
        } else {
            failure = Failure::Network;
            reason = wasConnected ? QStringLiteral("the connection to the server was lost")
                                  : error ? QStringLiteral("cannot connect to the server (%1)").arg(QString::fromLocal8Bit(strerror(error)))
                                          : QStringLiteral("the server closed the connection before the sign-in");
        }
    }
    self->dropConnection();
    // After the library is left, so a receiver may start the next attempt at once.
    QMetaObject::invokeMethod(
        self, [self, failure, reason] { emit self->disconnected(failure, reason); }, Qt::QueuedConnection);
}

void XmppClient::logLine(void* userdata, xmpp_log_level_t level, const char* area, const char*)
{
    auto* self = static_cast<XmppClient*>(userdata);
    // Every refusal of the credentials ends in one error of the "auth" area, after the library
    // has tried each mechanism the server offers.
    if (level == XMPP_LEVEL_ERROR && qstrcmp(area, "auth") == 0 && self->m_failure == Failure::None) {
        self->m_failure = Failure::Authentication;
        self->m_reason = QStringLiteral("the server refused the sign-in: wrong JID or password");
    }
}

int XmppClient::stanzaHandler(xmpp_conn_t*, xmpp_stanza_t* stanza, void* userdata)
{
    auto* self = static_cast<XmppClient*>(userdata);
    if (self->onStanza)
        self->onStanza(XmlView(stanza));
    return 1; // keep the handler
}
