// SPDX-License-Identifier: GPL-3.0-or-later
#include "XmppPeer.h"

#include "MessengerUserData.h"
#include "ProsodyServer.h"
#include "EndProcess.h"
#include "StandinProcess.h"
#include "TestTime.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusPendingCall>
#include <QDBusReply>
#include <QDeadlineTimer>
#include <QSignalSpy>
#include <QTest>

namespace {
// Plays the two ends of an XMPP test: XmppPeer is a contact signed in from this process, and
// XmppBridgeProcess runs corvello-xmpp as a child. The peer's stanza handler sorts what arrives
// into seen, messages and m_answers, and ask() and publishNick() wait there for the answer with
// their id. The bridge is launched first, then polled over D-Bus until it is signed in. The waits
// for answers and sign-in turn the event loop, since stanzas, and perhaps the server itself, are
// handled in this process.
QString bareOf(const QString& jid)
{
    return jid.left(jid.indexOf(u'/')).toLower();
}

QString textOf(const XmlView& v)
{
    char* buf = nullptr;
    size_t len = 0;
    if (xmpp_stanza_to_text(v.raw(), &buf, &len) != XMPP_EOK)
        return {};
    const QString text = QString::fromUtf8(buf, qsizetype(len));
    // The text was allocated through the stanza's context and is released through the same one;
    // fromUtf8() has copied it by now.
    xmpp_free(xmpp_stanza_get_context(v.raw()), buf);
    return text;
}
}

XmppPeer::XmppPeer(const XmppClient::Settings& settings, const QString& password, QObject* parent)
    : QObject(parent), m_settings(settings)
{
    QString copy = password;
    m_password.take(copy);
    // The settings keep only a pointer, so the secret has to outlive the client's use of it:
    // m_password is declared before m_client and is destroyed after it.
    m_settings.password = &m_password;
    m_client.onStanza = [this](const XmlView& s) {
        if (s.name() == QLatin1String("presence")) {
            const QString type = s.attr("type");
            // No type means available. Other types, such as subscription requests and errors, say
            // nothing about that and must not overwrite the entry.
            if (!type.isEmpty() && type != QLatin1String("unavailable"))
                return;
            // All resources of a contact share one entry, so the latest presence wins.
            Seen& p = seen[bareOf(s.attr("from"))];
            p.available = type.isEmpty();
            p.show = s.child("show").text();
            p.status = s.child("status").text();
        } else if (s.name() == QLatin1String("iq")) {
            const QString type = s.attr("type");
            // Results and errors wait under their id for the method that asked. A roster push is
            // itself a request, and XMPP requires a result for it.
            if (type == QLatin1String("result") || type == QLatin1String("error"))
                m_answers.insert(s.attr("id"), textOf(s));
            else if (type == QLatin1String("set") && s.child("query", "jabber:iq:roster"))
                m_client.send(Stanza::result(m_client.context(), s));
        } else if (s.name() == QLatin1String("message")) {
            messages << textOf(s);
        }
    };
}

bool XmppPeer::signIn(int timeoutMs)
{
    // Both spies exist before the connection begins, so that no early signal is missed.
    QSignalSpy in(&m_client, &XmppClient::signedIn);
    QSignalSpy out(&m_client, &XmppClient::disconnected);
    m_client.connectToServer(m_settings);
    QDeadlineTimer deadline(TestTime::bound(timeoutMs));
    while (in.isEmpty() && out.isEmpty() && !deadline.hasExpired())
        QTest::qWait(10);
    if (!out.isEmpty())
        qWarning("peer %s: %s", qPrintable(m_settings.jid), qPrintable(out.first().at(0).value<SignInProblem>().sentence));
    // On a timeout both spies are empty: the result is false, without a warning.
    return !in.isEmpty();
}

void XmppPeer::presence(const QString& show, const QString& status, int priority)
{
    Stanza p = Stanza::presence(m_client.context());
    // In XMPP a presence without a show element means plainly available, so an empty show is left
    // out.
    if (!show.isEmpty())
        p.addText("show", show);
    if (!status.isEmpty())
        p.addText("status", status);
    p.addText("priority", QString::number(priority));
    m_client.send(p);
}

void XmppPeer::unavailable()
{
    m_client.send(Stanza::presence(m_client.context(), "unavailable"));
}

void XmppPeer::send(const QString& xml)
{
    // Nothing is escaped here: the caller has to pass well-formed XML.
    m_client.sendRaw(xml.toUtf8());
}

QString XmppPeer::ask(const QString& type, const QString& to, const QString& payload, int timeoutMs)
{
    const QString id = m_client.nextId();
    // The start tag stays open so that "to" can still be added: type "get", id "7" and no
    // recipient give <iq type='get' id='7'> before the payload.
    QString xml = QStringLiteral("<iq type='%1' id='%2'").arg(type, id);
    if (!to.isEmpty())
        xml += QStringLiteral(" to='%1'").arg(to);
    send(xml + u'>' + payload + QStringLiteral("</iq>"));
    QDeadlineTimer deadline(TestTime::bound(timeoutMs));
    while (!m_answers.contains(id) && !deadline.hasExpired())
        QTest::qWait(5);
    // Taking the answer also removes it, so m_answers does not grow with each request.
    return m_answers.take(id);
}

bool XmppPeer::publishNick(const QString& nick)
{
    Stanza iq = Stanza::iq(m_client.context(), "set", m_client.nextId());
    // The chain nests pubsub, publish, item and nick. No recipient is set, so the request concerns
    // the account's own node.
    iq.add("pubsub", "http://jabber.org/protocol/pubsub")
        .add("publish")
        .attr("node", "http://jabber.org/protocol/nick")
        .add("item")
        .attr("id", "current")
        .add("nick", "http://jabber.org/protocol/nick")
        .text(nick);
    // The id was made while building the stanza, so it is read back to match the answer.
    const QString id = XmlView(iq.raw()).attr("id");
    m_client.send(iq);
    QDeadlineTimer deadline(TestTime::bound(10000));
    while (!m_answers.contains(id) && !deadline.hasExpired())
        QTest::qWait(5);
    // An error answer and the empty string of a timeout both give false.
    return m_answers.take(id).contains(QLatin1String("type=\"result\""));
}

void XmppPeer::message(const QString& to, const QString& body)
{
    Stanza m = Stanza::message(m_client.context(), "chat", to);
    m.addText("body", body);
    m.add("active", "http://jabber.org/protocol/chatstates");
    m_client.send(m);
}

void XmppPeer::chatState(const QString& to, const QString& state)
{
    Stanza m = Stanza::message(m_client.context(), "chat", to);
    // The state becomes the element's name: "composing" sends a composing element and no body. The
    // temporary UTF-8 bytes live until the call returns.
    m.add(state.toUtf8().constData(), "http://jabber.org/protocol/chatstates");
    m_client.send(m);
}

XmppBridgeProcess::XmppBridgeProcess()
{
    // output() and the messages in lastError() thus include what the bridge writes to stderr.
    m_proc.setProcessChannelMode(QProcess::MergedChannels);
}

XmppBridgeProcess::~XmppBridgeProcess()
{
    stop();
}

void XmppBridgeProcess::launch(const ProsodyServer& server, const QString& user, const QString& password, bool trustTestCa)
{
    launch(server.jid(user), QStringLiteral("127.0.0.1:%1").arg(server.port()), trustTestCa ? server.caFile() : QString(),
           password);
}

void XmppBridgeProcess::launch(const QString& jid, const QString& server, const QString& caFile, const QString& password)
{
    QStringList args{QStringLiteral("serve"), QStringLiteral("--jid"), jid, QStringLiteral("--server"), server,
                     QStringLiteral("--password-stdin")};
    if (!caFile.isEmpty())
        args << QStringLiteral("--ca-file") << caFile;
    m_output.clear();
    m_proc.start(QStringLiteral(CORVELLO_XMPP_EXE), args);
    // A failed start is not reported here; waitSignedIn() finds the process not running and says
    // so.
    m_proc.waitForStarted(TestTime::bound(5000));
    // The password goes through stdin, as --password-stdin announces, which keeps it out of the
    // argument list.
    m_proc.write(password.toUtf8() + '\n');
    m_proc.closeWriteChannel();
}

bool XmppBridgeProcess::waitSignedIn(int timeoutMs)
{
    QDeadlineTimer deadline(TestTime::bound(timeoutMs));
    auto bus = QDBusConnection::sessionBus();
    while (!deadline.hasExpired()) {
        if (m_proc.state() != QProcess::Running) {
            m_error = QStringLiteral("corvello-xmpp ended: %1").arg(output());
            return false;
        }
        const QDBusReply<int> state = callWithEvents(MessengerBus::call(MessengerBus::interface, QStringLiteral("LocalState")));
        // An error reply, as before the bridge is on the bus, and state 1 both lead to another
        // round.
        if (state.isValid() && state.value() != 1)
            return true;
        QTest::qWait(20);
    }
    m_error = QStringLiteral("corvello-xmpp did not sign in: %1").arg(output());
    return false;
}

int XmppBridgeProcess::waitForExit(int timeoutMs)
{
    // With the event loop running: the server it talks to may be in this process.
    QDeadlineTimer deadline(TestTime::bound(timeoutMs));
    while (m_proc.state() != QProcess::NotRunning && !deadline.hasExpired())
        QTest::qWait(10);
    if (m_proc.state() != QProcess::NotRunning)
        return -1;
    return m_proc.exitStatus() == QProcess::NormalExit ? m_proc.exitCode() : -1;
}

void XmppBridgeProcess::stop()
{
    if (m_proc.state() == QProcess::NotRunning)
        return;
    // Its server may be in this process, and answer the close only with the event loop running.
    m_proc.terminate();
    // waitForExit() gives -1 for a crash as well as for a timeout, so the state decides whether
    // there is still a process to end.
    if (waitForExit(5000) < 0 && m_proc.state() != QProcess::NotRunning)
        endProcess(m_proc, 0);
    // The next launch must not find the old registration still on the bus.
    StandinProcess::waitForService(false);
}

QDBusMessage callWithEvents(const QDBusMessage& call, int timeoutMs)
{
    QDBusPendingCall pending = QDBusConnection::sessionBus().asyncCall(call, TestTime::bound(timeoutMs));
    // The loop ends even if nobody answers, since the call's own timeout finishes it with an error
    // reply.
    while (!pending.isFinished())
        QTest::qWait(5);
    return pending.reply();
}

QString XmppBridgeProcess::output()
{
    // readAll() empties the process's buffer, so the text is gathered in m_output and each call
    // returns everything since launch().
    m_output += QString::fromLocal8Bit(m_proc.readAll());
    return m_output;
}
