// SPDX-License-Identifier: GPL-3.0-or-later
// corvello-xmpp against servers that misbehave, one row each: what the server does, and what
// the bridge must make of it (refuse for good with its sentence, keep trying, sign in again, or
// ignore what it was sent). The servers are hand-made, on loopback, with the test's certificate.

#include "FakeXmppServer.h"
#include "MessengerLink.h"
#include "MessengerUserData.h"
#include "ProsodyServer.h"
#include "XmppPeer.h"

#include <QDBusConnection>
#include <QDBusReply>
#include <QTest>

#include <functional>
#include <memory>

namespace {

const QString account = QStringLiteral("me@corvello.test");

// The bridge's own waits and bounds (CORVELLO_XMPP_TEST_TIMEOUTS). A row makes short the one it
// shows, where the server never answers in time; the others stay far above what an honest
// server on loopback needs on a busy machine, so that no row trips a wait it does not mean to.
struct BridgeLimits {
    int signInMs = TestTime::bound(10000);
    int idleMs = 500; // the quiet spell before a ping: pings are honest traffic
    int answerMs = TestTime::bound(5000); // how long a ping may wait
    qint64 maxStanzaBytes = 1048576; // an unfinished stanza's bytes
    int maxPassMs = TestTime::bound(1000); // one turn of the parser over it
    qint64 maxLibraryBytes = 4194304; // the memory the library holds for it

    QString variable() const
    {
        return QStringLiteral("%1,%2,%3,%4,%5,%6").arg(signInMs).arg(idleMs).arg(answerMs).arg(maxStanzaBytes).arg(maxPassMs).arg(maxLibraryBytes);
    }
};

QString busString(const char* method)
{
    const QDBusReply<QString> reply = callWithEvents(MessengerBus::call(MessengerBus::interface, QString::fromLatin1(method)));
    return reply.isValid() ? reply.value() : QStringLiteral("<no answer: %1>").arg(reply.error().message());
}

int localState()
{
    const QDBusReply<int> reply = callWithEvents(MessengerBus::call(MessengerBus::interface, QStringLiteral("LocalState")));
    return reply.isValid() ? reply.value() : -1;
}

QStringList contacts(MessengerLink& link)
{
    QStringList out;
    const MessengerUserList list = link.UserList(0);
    for (int i = 0; i < list.Count(); ++i)
        out << list.Item(i).EmailAddress();
    out.sort();
    return out;
}

QByteArray carbon(const QByteArray& outerFrom, const QByteArray& contact)
{
    return "<message from='" + outerFrom + "' to='me@corvello.test/corvello'><received xmlns='urn:xmpp:carbons:2'>"
           "<forwarded xmlns='urn:xmpp:forward:0'><message xmlns='jabber:client' from='" + contact
           + "/phone' to='me@corvello.test/desktop' type='chat'><body>hello</body></message></forwarded></received></message>";
}

// Entities that expand a billionfold: what a DOCTYPE lets a server do to an XML parser.
QByteArray entityBomb()
{
    QByteArray dtd = "<?xml version='1.0'?><!DOCTYPE stream:stream [<!ENTITY e0 'bomb bomb bomb'>";
    for (int i = 1; i < 10; ++i) {
        dtd += "<!ENTITY e" + QByteArray::number(i) + " '";
        for (int j = 0; j < 10; ++j)
            dtd += "&e" + QByteArray::number(i - 1) + ';';
        dtd += "'>";
    }
    return dtd + "]><stream:stream xmlns='jabber:client' xmlns:stream='http://etherx.jabber.org/streams' id='&e9;' "
                 "from='corvello.test' version='1.0'>";
}

const QByteArray roster = "<item jid='ann@corvello.test' subscription='both'/><item jid='bob@corvello.test' subscription='both'/>";

// Calls back when the messenger tells that the account has signed in.
class SignInWatch : public QObject {
    Q_OBJECT
public:
    explicit SignInWatch(std::function<void()> then) : m_then(std::move(then))
    {
        QDBusConnection::sessionBus().connect(QString(), QString::fromLatin1(MessengerBus::path),
                                              QString::fromLatin1(MessengerBus::interface),
                                              QStringLiteral("OnLocalStateChangeResult"), this,
                                              SLOT(onLocalState(int, int, QString)));
    }

private slots:
    void onLocalState(int, int state, const QString&)
    {
        if (state != 1 && m_then)
            std::exchange(m_then, {})();
    }

private:
    std::function<void()> m_then;
};

// The bridge's word on signing in and out, in the order it went out: "problem TEXT", "state N".
// Heard, not asked for: a machine slow to ask could miss a sign-out the bridge mends at once.
class SignInEvents : public QObject {
    Q_OBJECT
public:
    QStringList seen;

    SignInEvents()
    {
        auto bus = QDBusConnection::sessionBus();
        bus.connect(QString(), QString::fromLatin1(MessengerBus::path), QString::fromLatin1(MessengerBus::interface),
                    QStringLiteral("SignInProblemChanged"), this, SLOT(onProblem(QString)));
        bus.connect(QString(), QString::fromLatin1(MessengerBus::path), QString::fromLatin1(MessengerBus::interface),
                    QStringLiteral("OnLocalStateChangeResult"), this, SLOT(onLocalState(int, int, QString)));
    }

    // Signed out with the sentence given as the reason, then signed in again.
    bool signedOutAndIn(const QString& sentence) const
    {
        const auto from = [this](qsizetype i, auto&& is) {
            for (; i < seen.size(); ++i) {
                if (is(seen.at(i)))
                    return i;
            }
            return qsizetype(-1);
        };
        const qsizetype reason = from(0, [&](const QString& s) { return s.startsWith(QLatin1String("problem ")) && s.contains(sentence); });
        const qsizetype out = reason < 0 ? -1 : from(reason, [](const QString& s) { return s == QLatin1String("state 1"); });
        return out >= 0 && from(out, [](const QString& s) { return s.startsWith(QLatin1String("state ")) && s != QLatin1String("state 1"); }) >= 0;
    }

private slots:
    void onProblem(const QString& problem) { seen << QStringLiteral("problem ") + problem; }
    void onLocalState(int, int state, const QString&) { seen << QStringLiteral("state %1").arg(state); }
};

} // namespace

struct ServerFault {
    enum Outcome {
        RefusedForGood, // the bridge ends with exit code 1 and the sentence
        KeepsTrying, // never signed in; the sentence on the bus, attempts go on
        SignsInAgain, // signed in, then signed out with the sentence, then signed in again
        Ignored, // signed in, and check() shows nothing was taken from it
    };
    FakeXmppServer::Behaviour behaviour;
    bool listening = true;
    QByteArray afterSignIn;
    BridgeLimits limits;
    Outcome outcome = Ignored;
    QString sentence;
    std::function<void(FakeXmppServer&, MessengerLink&, XmppBridgeProcess&)> check;
};
Q_DECLARE_METATYPE(ServerFault)

class TestXmppFaults : public QObject {
    Q_OBJECT

    ProsodyServer m_certificates; // only for its certificate, never started

private slots:
    void initTestCase()
    {
        registerMessengerBusTypes();
        QVERIFY2(m_certificates.prepare(), qPrintable(m_certificates.lastError()));
    }

    void serverFaults_data()
    {
        QTest::addColumn<ServerFault>("fault");
        FakeXmppServer::Behaviour plain;
        plain.rosterItems = roster;

        ServerFault noTls;
        noTls.behaviour = plain;
        noTls.behaviour.offerTls = false;
        noTls.outcome = ServerFault::RefusedForGood;
        noTls.sentence = QStringLiteral("offers no TLS, so the password would travel unprotected");
        QTest::newRow("no STARTTLS") << noTls;

        ServerFault nothing;
        nothing.listening = false;
        nothing.outcome = ServerFault::KeepsTrying;
        nothing.sentence = QStringLiteral("Nothing is listening at 127.0.0.1:");
        QTest::newRow("nothing listening") << nothing;

        ServerFault silent;
        silent.behaviour = plain;
        silent.behaviour.answerStream = false;
        silent.outcome = ServerFault::KeepsTrying;
        silent.limits.signInMs = 1500;
        silent.sentence = QStringLiteral("did not finish within 2 s");
        QTest::newRow("connection taken, nothing said") << silent;

        ServerFault tlsStall = silent;
        tlsStall.behaviour.answerStream = true;
        tlsStall.behaviour.stallInTls = true;
        QTest::newRow("stall in the TLS handshake") << tlsStall;

        ServerFault doctype;
        doctype.behaviour = plain;
        doctype.behaviour.streamHeader = entityBomb();
        doctype.outcome = ServerFault::KeepsTrying;
        doctype.sentence = QStringLiteral("not the XML XMPP allows");
        QTest::newRow("DOCTYPE with an entity bomb") << doctype;

        ServerFault streamError;
        streamError.behaviour = plain;
        streamError.afterSignIn = "<stream:error><invalid-xml xmlns='urn:ietf:params:xml:ns:xmpp-streams'/></stream:error>";
        streamError.outcome = ServerFault::SignsInAgain;
        streamError.sentence = QStringLiteral("The server ended the session (invalid-xml)");
        QTest::newRow("stream error mid-session, stream left open") << streamError;

        ServerFault endOfStream = streamError;
        endOfStream.afterSignIn = "</stream:stream>";
        endOfStream.sentence = QStringLiteral("The server ended the session (it closed the stream)");
        QTest::newRow("end of stream") << endOfStream;

        ServerFault half = streamError;
        half.afterSignIn = "<message from='ann@corvello.test/phone' to='me@corvello.test/corvello' type='chat'><body>hal";
        // No answer can come through the unfinished stanza, so the short wait races nothing; the
        // quiet spell before the ping stays long, for the honest sessions before and after it.
        half.limits.idleMs = TestTime::bound(1000);
        half.limits.answerMs = 500;
        half.sentence = QStringLiteral("stopped answering (no answer to a ping within 1 s)");
        QTest::newRow("half a stanza, then silence") << half;

        ServerFault deaf = half;
        deaf.afterSignIn.clear();
        deaf.behaviour.answerPings = false; // in the first session only
        QTest::newRow("pings never answered") << deaf;

        ServerFault large = streamError;
        large.afterSignIn = "<message from='ann@corvello.test/phone' type='chat'><body>" + QByteArray(1536 * 1024, 'x');
        large.sentence = QStringLiteral("a stanza of more than 1 MiB");
        QTest::newRow("a stanza past the bound") << large;

        ServerFault nested = large;
        QByteArray elements;
        for (int i = 0; i < 100000; ++i)
            elements += "<a>";
        // 300 KB, under the bound on bytes, that the library holds in some 15 MB.
        nested.afterSignIn = "<message from='ann@corvello.test/phone' type='chat'><body>" + elements;
        nested.sentence = QStringLiteral("a stanza that takes more than 4 MiB to hold");
        QTest::newRow("a stanza of nested elements past the bound on memory") << nested;

        ServerFault grinding = large;
        QByteArray lines;
        for (int i = 0; i < 256 * 1024; ++i)
            lines += "x\n";
        grinding.afterSignIn = "<message from='ann@corvello.test/phone' type='chat'><body>" + lines + lines + lines;
        // Few bytes, and a ping answered in time would not come before the parser gives in.
        grinding.limits.idleMs = grinding.limits.answerMs = TestTime::bound(5000);
        grinding.limits.maxStanzaBytes = 16777216;
        grinding.limits.maxPassMs = 10;
        grinding.limits.maxLibraryBytes = 134217728;
        grinding.sentence = QStringLiteral("took the XML parser more than 10 ms at a time to read");
        QTest::newRow("a stanza of line breaks the parser grinds on") << grinding;

        ServerFault spoofedCarbon;
        spoofedCarbon.behaviour = plain;
        // From one of the account's own clients, not the server: anyone's client could write it.
        spoofedCarbon.afterSignIn = carbon("me@corvello.test/desktop", "ann@corvello.test")
                                    + carbon("me@corvello.test", "bob@corvello.test");
        spoofedCarbon.check = [](FakeXmppServer&, MessengerLink& link, XmppBridgeProcess&) {
            QStringList opened;
            QObject::connect(&link, &MessengerLink::OnNewSessionRequest, &link,
                             [&](const MessengerUser& u, const QString&, bool) { opened << u.EmailAddress(); });
            QTRY_COMPARE(opened, QStringList{QStringLiteral("bob@corvello.test")});
        };
        QTest::newRow("carbon from the account's full JID") << spoofedCarbon;

        ServerFault spoofedPush;
        spoofedPush.behaviour = plain;
        spoofedPush.afterSignIn = "<iq type='set' id='forged' from='me@corvello.test/desktop'><query xmlns='jabber:iq:roster'>"
                                  "<item jid='mallory@corvello.test' subscription='both'/></query></iq>"
                                  "<iq type='set' id='real'><query xmlns='jabber:iq:roster'>"
                                  "<item jid='dan@corvello.test' subscription='both'/></query></iq>";
        spoofedPush.check = [](FakeXmppServer& server, MessengerLink& link, XmppBridgeProcess&) {
            QTRY_VERIFY(contacts(link).contains(QStringLiteral("dan@corvello.test")));
            QVERIFY(!contacts(link).contains(QStringLiteral("mallory@corvello.test")));
            const auto answers = [&] {
                QStringList out;
                for (const QStringList& s : server.received) {
                    if (s.contains(QStringLiteral("id=forged")) || s.contains(QStringLiteral("id=real")))
                        out << s.filter(QStringLiteral("type=")).join(u' ') + u' ' + s.filter(QStringLiteral("id=")).join(u' ');
                }
                return out;
            };
            QTRY_COMPARE(answers(), (QStringList{QStringLiteral("type=error id=forged"), QStringLiteral("type=result id=real")}));
        };
        QTest::newRow("roster push from the account's full JID") << spoofedPush;

        ServerFault resources;
        resources.behaviour = plain;
        // One client of ann's that speaks for her (the highest priority), then 63 more.
        resources.afterSignIn = "<presence from='ann@corvello.test/r0'><priority>5</priority></presence>";
        for (int i = 1; i < 64; ++i)
            resources.afterSignIn += "<presence from='ann@corvello.test/r" + QByteArray::number(i) + "'><show>away</show></presence>";
        resources.check = [](FakeXmppServer& server, MessengerLink& link, XmppBridgeProcess&) {
            const auto annState = [&] { return link.GetUser(QStringLiteral("ann@corvello.test"), link.Accounts().PrimaryAccount()).State(); };
            QTRY_COMPARE(annState(), 2);
            // The 65th drops the one heard from longest ago: the one that spoke for her.
            server.send("<presence from='ann@corvello.test/r64'><show>away</show></presence>");
            QTRY_COMPARE(annState(), 34);
        };
        QTest::newRow("a contact with more clients than are kept") << resources;

        ServerFault invalidJids;
        invalidJids.behaviour = plain;
        invalidJids.behaviour.rosterItems = "<item jid='@@@' subscription='both'/><item jid='a b@corvello.test'/>"
                                            "<item jid='x@corvello.test/phone'/><item jid='corvello.test'/>"
                                            "<item jid='ann@corvello.test' subscription='both'/>";
        invalidJids.check = [](FakeXmppServer&, MessengerLink& link, XmppBridgeProcess& bridge) {
            QCOMPARE(contacts(link), QStringList{QStringLiteral("ann@corvello.test")});
            QTRY_VERIFY2(bridge.output().contains(QLatin1String("ignored 4 of 5 roster items")), qPrintable(bridge.output()));
        };
        QTest::newRow("roster items that are no JIDs") << invalidJids;
    }

    void serverFaults()
    {
        QFETCH(ServerFault, fault);
        FakeXmppServer server(m_certificates.certificateFile(), m_certificates.keyFile());
        server.setBehaviour(fault.behaviour);
        QVERIFY(server.start());
        const quint16 port = server.serverPort();
        if (!fault.listening)
            server.close();

        XmppBridgeProcess bridge;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("CORVELLO_XMPP_TEST_TIMEOUTS"), fault.limits.variable());
        bridge.setEnvironment(env);
        bridge.launch(account, QStringLiteral("127.0.0.1:%1").arg(port), m_certificates.caFile(), QStringLiteral("pw"));

        switch (fault.outcome) {
        case ServerFault::RefusedForGood: {
            QCOMPARE(bridge.waitForExit(), 1);
            QVERIFY2(bridge.output().contains(fault.sentence), qPrintable(bridge.output()));
            QCOMPARE(server.connections(), 1);
            return;
        }
        case ServerFault::KeepsTrying: {
            QTRY_VERIFY2_WITH_TIMEOUT(busString("SignInProblem").contains(fault.sentence), qPrintable(bridge.output()), 15000);
            QCOMPARE(localState(), 1);
            // The attempts go on.
            if (fault.listening)
                QTRY_VERIFY_WITH_TIMEOUT(server.connections() >= 2, 15000);
            else
                QTRY_VERIFY_WITH_TIMEOUT(bridge.output().count(fault.sentence) >= 2, 15000);
            QVERIFY2(bridge.output().contains(QLatin1String("trying again in 1 s")), qPrintable(bridge.output()));
            QCOMPARE(server.boundSessions(), 0);
            return;
        }
        case ServerFault::SignsInAgain:
        case ServerFault::Ignored:
            break;
        }
        QVERIFY2(bridge.waitSignedIn(15000), qPrintable(bridge.lastError()));
        QCOMPARE(busString("SignInProblem"), QString());
        MessengerLink link;
        SignInEvents events;
        server.send(fault.afterSignIn);
        if (fault.outcome == ServerFault::Ignored) {
            fault.check(server, link, bridge);
            QCOMPARE(localState(), 2);
            QCOMPARE(server.connections(), 1);
            return;
        }
        QTRY_VERIFY2_WITH_TIMEOUT(events.signedOutAndIn(fault.sentence), qPrintable(events.seen.join(u'\n') + u'\n' + bridge.output()), 15000);
        QCOMPARE(server.boundSessions(), 2);
        QCOMPARE(localState(), 2);
        QCOMPARE(busString("SignInProblem"), QString());
    }

    // The contacts' presence comes a while after the roster, as from a busy server: whoever reads
    // the lists when the sign-in is told sees the states as they stand, not everyone offline.
    void signInToldOnceStatesAreIn()
    {
        FakeXmppServer server(m_certificates.certificateFile(), m_certificates.keyFile());
        FakeXmppServer::Behaviour b;
        b.rosterItems = roster;
        b.contactsPresence = "<presence from='ann@corvello.test/phone' to='me@corvello.test/corvello'><show>dnd</show></presence>";
        b.contactsPresenceDelayMs = 700;
        server.setBehaviour(b);
        QVERIFY(server.start());
        int seen = -1;
        SignInWatch watch([&] {
            const QDBusReply<MessengerUserData> ann = callWithEvents(MessengerBus::call(
                MessengerBus::interface, QStringLiteral("GetUser"), {QStringLiteral("ann@corvello.test"), account}));
            seen = ann.isValid() ? ann.value().state : -2;
        });
        XmppBridgeProcess bridge;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("CORVELLO_XMPP_TEST_TIMEOUTS"), BridgeLimits().variable());
        bridge.setEnvironment(env);
        bridge.launch(account, QStringLiteral("127.0.0.1:%1").arg(server.serverPort()), m_certificates.caFile(), QStringLiteral("pw"));
        QTRY_VERIFY2_WITH_TIMEOUT(seen != -1, qPrintable(bridge.output()), 15000);
        QCOMPARE(seen, 10);
    }
};

QTEST_GUILESS_MAIN(TestXmppFaults)
#include "tst_xmpp_faults.moc"
