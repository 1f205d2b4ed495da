#include "XmppPeer.h"

#include "MessengerUserData.h"
#include "ProsodyServer.h"
#include "EndProcess.h"
#include "StandinProcess.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QDeadlineTimer>
#include <QSignalSpy>
#include <QTest>

namespace {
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
    xmpp_free(xmpp_stanza_get_context(v.raw()), buf);
    return text;
}
}

XmppPeer::XmppPeer(const XmppClient::Settings& settings, QObject* parent)
    : QObject(parent), m_settings(settings)
{
    m_client.onStanza = [this](const XmlView& s) {
        if (s.name() == QLatin1String("presence")) {
            const QString type = s.attr("type");
            if (!type.isEmpty() && type != QLatin1String("unavailable"))
                return;
            Seen& p = seen[bareOf(s.attr("from"))];
            p.available = type.isEmpty();
            p.show = s.child("show").text();
            p.status = s.child("status").text();
        } else if (s.name() == QLatin1String("iq")) {
            const QString type = s.attr("type");
            if (type == QLatin1String("result") || type == QLatin1String("error"))
                m_answers.insert(s.attr("id"), textOf(s));
            else if (type == QLatin1String("set") && s.child("query", "jabber:iq:roster"))
                m_client.send(QStringLiteral("<iq type='result' id='%1'/>").arg(xmlEscaped(s.attr("id"))));
        }
    };
}

bool XmppPeer::signIn(int timeoutMs)
{
    QSignalSpy in(&m_client, &XmppClient::signedIn);
    QSignalSpy out(&m_client, &XmppClient::disconnected);
    m_client.connectToServer(m_settings);
    QDeadlineTimer deadline(timeoutMs);
    while (in.isEmpty() && out.isEmpty() && !deadline.hasExpired())
        QTest::qWait(10);
    if (!out.isEmpty())
        qWarning("peer %s: %s", qPrintable(m_settings.jid), qPrintable(out.first().at(1).toString()));
    return !in.isEmpty();
}

void XmppPeer::presence(const QString& show, const QString& status, int priority)
{
    QString xml = QStringLiteral("<presence>");
    if (!show.isEmpty())
        xml += QStringLiteral("<show>%1</show>").arg(xmlEscaped(show));
    if (!status.isEmpty())
        xml += QStringLiteral("<status>%1</status>").arg(xmlEscaped(status));
    xml += QStringLiteral("<priority>%1</priority></presence>").arg(priority);
    send(xml);
}

void XmppPeer::unavailable()
{
    send(QStringLiteral("<presence type='unavailable'/>"));
}

void XmppPeer::send(const QString& xml)
{
    m_client.send(xml);
}

QString XmppPeer::ask(const QString& type, const QString& to, const QString& payload, int timeoutMs)
{
    const QString id = m_client.nextId();
    QString xml = QStringLiteral("<iq type='%1' id='%2'").arg(type, id);
    if (!to.isEmpty())
        xml += QStringLiteral(" to='%1'").arg(xmlEscaped(to));
    send(xml + u'>' + payload + QStringLiteral("</iq>"));
    QDeadlineTimer deadline(timeoutMs);
    while (!m_answers.contains(id) && !deadline.hasExpired())
        QTest::qWait(5);
    return m_answers.take(id);
}

bool XmppPeer::publishNick(const QString& nick)
{
    const QString answer = ask(QStringLiteral("set"), {},
                               QStringLiteral("<pubsub xmlns='http://jabber.org/protocol/pubsub'><publish "
                                              "node='http://jabber.org/protocol/nick'><item id='current'><nick "
                                              "xmlns='http://jabber.org/protocol/nick'>%1</nick></item></publish></pubsub>")
                                   .arg(xmlEscaped(nick)));
    return answer.contains(QLatin1String("type=\"result\""));
}

void XmppPeer::message(const QString& to, const QString& body)
{
    send(QStringLiteral("<message type='chat' to='%1'><body>%2</body><active "
                        "xmlns='http://jabber.org/protocol/chatstates'/></message>")
             .arg(xmlEscaped(to), xmlEscaped(body)));
}

void XmppPeer::chatState(const QString& to, const QString& state)
{
    send(QStringLiteral("<message type='chat' to='%1'><%2 xmlns='http://jabber.org/protocol/chatstates'/></message>")
             .arg(xmlEscaped(to), state));
}

XmppBridgeProcess::XmppBridgeProcess()
{
    m_proc.setProcessChannelMode(QProcess::MergedChannels);
}

XmppBridgeProcess::~XmppBridgeProcess()
{
    stop();
}

void XmppBridgeProcess::launch(const ProsodyServer& server, const QString& user, const QString& password, bool trustTestCa)
{
    QStringList args{QStringLiteral("serve"), QStringLiteral("--jid"), server.jid(user), QStringLiteral("--server"),
                     QStringLiteral("127.0.0.1:%1").arg(server.port()), QStringLiteral("--password-stdin")};
    if (trustTestCa)
        args << QStringLiteral("--ca-file") << server.caFile();
    m_output.clear();
    m_proc.start(QStringLiteral(CORVELLO_XMPP_EXE), args);
    m_proc.waitForStarted(5000);
    m_proc.write(password.toUtf8() + '\n');
    m_proc.closeWriteChannel();
}

bool XmppBridgeProcess::waitSignedIn(int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    auto bus = QDBusConnection::sessionBus();
    while (!deadline.hasExpired()) {
        if (m_proc.state() != QProcess::Running) {
            m_error = QStringLiteral("corvello-xmpp ended: %1").arg(output());
            return false;
        }
        QDBusReply<int> state =
            bus.call(MessengerBus::call(MessengerBus::interface, QStringLiteral("LocalState")), QDBus::Block, 2000);
        if (state.isValid() && state.value() != 1)
            return true;
        QTest::qWait(20);
    }
    m_error = QStringLiteral("corvello-xmpp did not sign in: %1").arg(output());
    return false;
}

int XmppBridgeProcess::waitForExit(int timeoutMs)
{
    if (m_proc.state() != QProcess::NotRunning && !m_proc.waitForFinished(timeoutMs))
        return -1;
    return m_proc.exitStatus() == QProcess::NormalExit ? m_proc.exitCode() : -1;
}

void XmppBridgeProcess::stop()
{
    if (m_proc.state() == QProcess::NotRunning)
        return;
    endProcess(m_proc);
    StandinProcess::waitForService(false);
}

QString XmppBridgeProcess::output()
{
    m_output += QString::fromLocal8Bit(m_proc.readAll());
    return m_output;
}
