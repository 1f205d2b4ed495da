// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QList>
#include <QPointer>
#include <QSslSocket>
#include <QString>
#include <QTcpServer>
#include <QXmlStreamReader>

#include <memory>

// A hand-made XMPP server on loopback, for what prosody cannot be made to do on demand: offer
// no TLS, send a DOCTYPE, stall, break off a stanza, stop answering, send what a real server
// never would. It signs anyone in (PLAIN over STARTTLS, then binding), answers the roster with
// the items it is given and any other get or set with an empty result, and notes every stanza
// the client sends. One client at a time; each connection is a new session.
class FakeXmppServer : public QTcpServer {
    Q_OBJECT
public:
    static inline const QString domain = QStringLiteral("corvello.test");

    struct Behaviour {
        bool offerTls = true;
        bool answerStream = true; // false: the TCP connection is taken, nothing ever said
        bool stallInTls = false; // say <proceed/>, then never start the handshake
        QByteArray streamHeader; // the first stream's opening (declaration, DOCTYPE...), if not the usual
        QByteArray rosterItems; // the <item/> elements of the roster
        bool answerPings = true; // false: no ping of the first session is answered, the later ones are
        // Sent this long after the client's own first presence, as a server sends the contacts'
        // presence in answer; a ping that comes meanwhile is answered after it, in order.
        QByteArray contactsPresence;
        int contactsPresenceDelayMs = 0;
    };

    FakeXmppServer(const QString& certFile, const QString& keyFile);
    bool start();
    void setBehaviour(const Behaviour& behaviour) { m_behaviour = behaviour; }
    Behaviour& behaviour() { return m_behaviour; }

    // Connections taken, and sessions that got as far as binding a resource.
    int connections() const { return m_connections; }
    int boundSessions() const { return m_bound; }
    // Sends raw XML on the current session.
    void send(const QByteArray& xml);
    // Every stanza the client sent in the current session: its name, then its attributes as
    // name=value and the first child's name, one string each.
    QList<QStringList> received;

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    void onData();
    void onStanza(const QStringList& stanza, const QString& text);
    void openStream();
    void restartStream();

    QString m_certFile;
    QString m_keyFile;
    Behaviour m_behaviour;
    QPointer<QSslSocket> m_socket;
    std::unique_ptr<QXmlStreamReader> m_reader;
    int m_depth = 0;
    QStringList m_stanza;
    QString m_text;
    enum class Phase { Plain, Tls, Authenticated } m_phase = Phase::Plain;
    int m_connections = 0;
    int m_bound = 0;
    bool m_presenceSent = false;
    bool m_presencePending = false;
    QList<QByteArray> m_held; // answers that wait for the contacts' presence
};
