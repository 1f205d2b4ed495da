// SPDX-License-Identifier: GPL-3.0-or-later
#include "FakeXmppServer.h"

#include <QFile>
#include <QTimer>
#include <QSslKey>

#include <utility>

namespace {

// Plays the server's side of an XMPP session by hand: bytes from the socket go through a stream
// reader, each child of the stream root is gathered into a list of strings, and the finished list
// picks the canned answer. The phase goes from plain through TLS to authenticated, or straight to
// authenticated when TLS is not offered, and each step starts a fresh reader because XMPP opens a
// new XML document there. A new connection resets the session's state, while the counts of
// connections and bindings run on.
QString value(const QStringList& stanza, const QString& key)
{
    // The '=' belongs to the prefix so that a key cannot match a longer one: "child" does not find
    // "childns=urn:xmpp:ping". An absent key and an empty value both come back as an empty string.
    const QString prefix = key + u'=';
    for (const QString& part : stanza) {
        if (part.startsWith(prefix))
            return part.mid(prefix.size());
    }
    return {};
}

} // namespace

FakeXmppServer::FakeXmppServer(const QString& certFile, const QString& keyFile)
    : m_certFile(certFile), m_keyFile(keyFile)
{
}

bool FakeXmppServer::start()
{
    // Port 0 lets the system choose a free port, which serverPort() then tells.
    return listen(QHostAddress::LocalHost, 0);
}

void FakeXmppServer::incomingConnection(qintptr descriptor)
{
    // Made here instead of by QTcpServer, whose own sockets are plain QTcpSockets and could not be
    // switched to TLS later.
    auto* socket = new QSslSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    // The newest client wins. The old socket goes through deleteLater() because one of its signals
    // may still be on the call stack.
    if (m_socket)
        m_socket->deleteLater();
    m_socket = socket;
    ++m_connections;
    received.clear();
    m_phase = Phase::Plain;
    m_presenceSent = m_presencePending = false;
    m_held.clear();
    // Certificate and key are only put in place here; they come into use at
    // startServerEncryption(). The key file must hold an EC key in PEM form.
    socket->setLocalCertificate(m_certFile);
    QFile key(m_keyFile);
    key.open(QIODevice::ReadOnly);
    socket->setPrivateKey(QSslKey(&key, QSsl::Ec));
    socket->setPeerVerifyMode(QSslSocket::VerifyNone);
    connect(socket, &QSslSocket::readyRead, this, &FakeXmppServer::onData);
    restartStream();
}

void FakeXmppServer::send(const QByteArray& xml)
{
    if (m_socket)
        m_socket->write(xml);
}

void FakeXmppServer::restartStream()
{
    // The client's next stream starts with its own root and perhaps an XML declaration, which the
    // old reader would reject in the middle of a document. Depth 0 makes that root count as level
    // 1 again.
    m_reader = std::make_unique<QXmlStreamReader>();
    m_depth = 0;
}

void FakeXmppServer::openStream()
{
    if (!m_behaviour.answerStream)
        return;
    // The custom header replaces only the opening of the plain stream. The features still follow
    // it, and later streams get the usual header.
    if (m_phase == Phase::Plain && !m_behaviour.streamHeader.isEmpty())
        send(m_behaviour.streamHeader);
    else
        send("<?xml version='1.0'?><stream:stream xmlns='jabber:client' xmlns:stream='http://etherx.jabber.org/streams' "
             "id='fake' from='corvello.test' version='1.0' xml:lang='en'>");
    const QByteArray sasl = "<mechanisms xmlns='urn:ietf:params:xml:ns:xmpp-sasl'><mechanism>PLAIN</mechanism></mechanisms>";
    switch (m_phase) {
    case Phase::Plain:
        send("<stream:features>"
             + (m_behaviour.offerTls ? QByteArray("<starttls xmlns='urn:ietf:params:xml:ns:xmpp-tls'><required/></starttls>")
                                     : sasl)
             + "</stream:features>");
        break;
    case Phase::Tls:
        send("<stream:features>" + sasl + "</stream:features>");
        break;
    case Phase::Authenticated:
        send("<stream:features><bind xmlns='urn:ietf:params:xml:ns:xmpp-bind'/></stream:features>");
        break;
    }
}

void FakeXmppServer::onData()
{
    // m_socket is a QPointer, so it is null once the socket has been deleted.
    if (!m_socket)
        return;
    const QByteArray data = m_socket->readAll();
    // No reader means the TLS stall: the client's handshake bytes have been read out above and are
    // dropped.
    if (!m_reader)
        return;
    QXmlStreamReader* reader = m_reader.get();
    reader->addData(data);
    while (!reader->atEnd()) {
        const QXmlStreamReader::TokenType token = reader->readNext();
        if (token == QXmlStreamReader::Invalid) {
            // A premature end only says that the rest of the XML has not arrived; the reader keeps
            // its place and goes on after the next addData(). Any other error ends the connection.
            if (reader->error() != QXmlStreamReader::PrematureEndOfDocumentError)
                m_socket->disconnectFromHost();
            return;
        }
        if (token == QXmlStreamReader::StartElement) {
            ++m_depth;
            if (m_depth == 1) {
                openStream();
            } else if (m_depth == 2) {
                // A ping ends up as "iq", "ns=jabber:client", "type=get", "id=a1", "child=ping",
                // "childns=urn:xmpp:ping". Only the first child element is noted.
                m_stanza = QStringList{reader->name().toString(), QStringLiteral("ns=") + reader->namespaceUri().toString()};
                for (const QXmlStreamAttribute& a : reader->attributes())
                    m_stanza << a.qualifiedName().toString() + u'=' + a.value().toString();
                m_text.clear();
            } else if (m_depth == 3 && value(m_stanza, QStringLiteral("child")).isEmpty()) {
                m_stanza << QStringLiteral("child=") + reader->name().toString()
                         << QStringLiteral("childns=") + reader->namespaceUri().toString();
            }
        } else if (token == QXmlStreamReader::Characters && m_depth >= 2) {
            // Text of all nested elements runs together, and one text may come in several tokens.
            // For a bind request this leaves just the wanted resource.
            m_text += reader->text();
        } else if (token == QXmlStreamReader::EndElement) {
            if (m_depth == 2) {
                // Counted down before the call, because onStanza() may restart the stream and set
                // the depth to 0; a decrement afterwards would make it -1.
                --m_depth;
                onStanza(m_stanza, m_text);
                // The old reader may be destroyed by now, so only its address is compared. A new
                // reader is built before the old one is freed, so the two addresses differ.
                if (m_reader.get() != reader)
                    return; // the stream restarts; the client waits for our answer first
                continue;
            }
            if (--m_depth == 0) {
                send("</stream:stream>");
                m_socket->disconnectFromHost();
                return;
            }
        }
    }
}

void FakeXmppServer::onStanza(const QStringList& stanza, const QString& text)
{
    received.append(stanza);
    const QString name = stanza.first();
    const QString type = value(stanza, QStringLiteral("type"));
    const QString id = value(stanza, QStringLiteral("id"));
    const QString child = value(stanza, QStringLiteral("child"));
    const QString childNs = value(stanza, QStringLiteral("childns"));
    if (name == QLatin1String("starttls") && m_phase == Phase::Plain) {
        // Has to be written before encryption starts, as the client waits for it in plain text
        // before it begins the handshake.
        send("<proceed xmlns='urn:ietf:params:xml:ns:xmpp-tls'/>");
        if (m_behaviour.stallInTls) {
            m_reader.reset();
            return;
        }
        m_socket->startServerEncryption();
        m_phase = Phase::Tls;
        restartStream();
        return;
    }
    if (name == QLatin1String("auth")) {
        send("<success xmlns='urn:ietf:params:xml:ns:xmpp-sasl'/>");
        m_phase = Phase::Authenticated;
        restartStream();
        return;
    }
    if (name == QLatin1String("presence") && value(stanza, QStringLiteral("to")).isEmpty()
        && !m_behaviour.contactsPresence.isEmpty() && !m_presenceSent && m_phase == Phase::Authenticated) {
        m_presenceSent = m_presencePending = true;
        QTimer::singleShot(m_behaviour.contactsPresenceDelayMs, this, [this, socket = m_socket] {
            // A client that connected during the delay has another socket, and this presence was
            // meant for the session before it.
            if (socket != m_socket)
                return;
            m_presencePending = false;
            send(m_behaviour.contactsPresence);
            // Emptied as it is read, so that each held ping answer goes out once, after the
            // presence.
            for (const QByteArray& answer : std::exchange(m_held, {}))
                send(answer);
        });
        return;
    }
    if (name != QLatin1String("iq") || m_phase != Phase::Authenticated)
        return;
    // Results and errors are themselves answers, and XMPP does not allow a reply to them.
    if (type != QLatin1String("get") && type != QLatin1String("set"))
        return;
    // Answers come from whom the question went to, as a real server's do.
    const QString to = value(stanza, QStringLiteral("to"));
    const QByteArray from = to.isEmpty() ? QByteArray() : " from='" + to.toUtf8() + "'";
    const QByteArray head = "<iq type='result' id='" + id.toUtf8() + "'" + from + ">";
    if (child == QLatin1String("bind")) {
        ++m_bound;
        send(head + "<bind xmlns='urn:ietf:params:xml:ns:xmpp-bind'><jid>me@corvello.test/" + text.toUtf8()
             + "</jid></bind></iq>");
    } else if (childNs == QLatin1String("jabber:iq:roster") && type == QLatin1String("get")) {
        send(head + "<query xmlns='jabber:iq:roster'>" + m_behaviour.rosterItems + "</query></iq>");
    } else if (childNs == QLatin1String("urn:xmpp:ping")) {
        // With answerPings off, the first connection (count 1) gets silence and the second (count
        // 2) is answered.
        const bool answer = m_behaviour.answerPings || m_connections > 1;
        if (answer && m_presencePending)
            m_held.append(head + "</iq>");
        else if (answer)
            send(head + "</iq>");
    } else {
        send(head + "</iq>");
    }
}
