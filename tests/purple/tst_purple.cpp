// SPDX-License-Identifier: GPL-3.0-or-later
#include "AddressListModel.h"
#include "Controls.h"
#include "CorvelloVersion.h"
#include "ErrorNumber.h"
#include "PurpleAccount.h"
#include "FinchProcess.h"
#include "Form5.h"
#include "Language.h"
#include "LinkEvents.h"
#include "ListContents.h"
#include "MessageBox.h"
#include "MessengerApp.h"
#include "MessengerError.h"
#include "MessengerLink.h"
#include "MessengerUserList.h"
#include "ProsodyServer.h"
#include "PurpleMapping.h"
#include "XmppAccounts.h"
#include "XmppPeer.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusReply>
#include <QElapsedTimer>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

#include <memory>

namespace {

// A call to the bridge that fails when no answer comes within the time a hung Pidgin may cost.
QDBusMessage askBridge(const QString& method, const QVariantList& args = {})
{
    return QDBusConnection::sessionBus().call(MessengerBus::call(MessengerBus::interface, method, args), QDBus::Block,
                                              PurpleBus::timeoutMs);
}

// The bridge's signals as they went out, in order: the reason must come before the sign-out.
struct BusOrder : QObject {
    Q_OBJECT
public:
    QStringList seen;
    BusOrder()
    {
        auto bus = QDBusConnection::sessionBus();
        for (const char* name : {"SignInProblemChanged", "OnLocalStateChangeResult"})
            bus.connect(MessengerBus::serviceName(), QString::fromLatin1(MessengerBus::path),
                        QString::fromLatin1(MessengerBus::interface), QString::fromLatin1(name), this,
                        SLOT(onSignal(QDBusMessage)));
    }
public slots:
    void onSignal(const QDBusMessage& m)
    {
        QStringList args;
        for (const QVariant& a : m.arguments())
            args << a.toString();
        seen << m.member() + u' ' + args.join(u',');
    }
};
} // namespace

class TestPurple : public QObject {
    Q_OBJECT

    ProsodyServer m_server;
    FinchProcess m_finch;
    PurpleBridgeProcess m_bridge;
    std::unique_ptr<MessengerLink> m_link;
    std::unique_ptr<LinkEvents> m_events;

    QString jid(const QString& user) const { return m_server.jid(user); }
    std::unique_ptr<XmppPeer> peer(const QString& user, const QString& resource = {})
    {
        auto p = std::make_unique<XmppPeer>(m_server.settings(user, resource), password(user));
        if (!p->signIn())
            return nullptr;
        return p;
    }
    QString problem() const
    {
        return QDBusReply<QString>(askBridge(QStringLiteral("SignInProblem"))).value();
    }
    QString eventLines() const { return m_events ? m_events->lines.join(u'\n') : QString(); }

private slots:
    void initTestCase()
    {
        QVERIFY2(m_server.prepare(), qPrintable(m_server.lastError()));
        const QStringList peers{"ann", "bob", "cat", "dan", "eve", "fay"};
        m_server.addAccount(me, myPassword);
        for (const QString& u : peers)
            m_server.addAccount(u, password(u));
        // A roster name with markup in it, as Pidgin shows it: its alias.
        m_server.setRoster(me, {{"ann", "both", "Ann <b>R</b>"}, {"bob", "both", {}}, {"cat", "both", {}},
                                {"dan", "both", {}}, {"eve", "both", {}}, {"fay", "both", {}}});
        for (const QString& u : peers)
            m_server.setRoster(u, {{me, "both", {}}});
        QVERIFY2(m_server.start(), qPrintable(m_server.lastError()));
        m_finch.setAccount(m_server, me, myPassword);
        QVERIFY2(m_finch.start(), qPrintable(m_finch.lastError()));
    }

    void init()
    {
        MessageBox::setRecording(true);
        MessageBox::takeRecorded();
        const QByteArray test = QTest::currentTestFunction();
        if (test == "commandLine" || test == "notRunningThenStarted" || test == "plainText")
            return;
        m_bridge.launch();
        QVERIFY2(m_bridge.waitSignedIn(), qPrintable(m_bridge.lastError()));
        m_link = std::make_unique<MessengerLink>();
        m_events = std::make_unique<LinkEvents>(*m_link);
        // Every buddy's state as finch has it, before the test's peers act.
        QTRY_COMPARE(m_link->UserList(0).Count(), 6);
    }

    void cleanup()
    {
        m_events.reset();
        m_link.reset();
        m_bridge.stop();
        if (!m_finch.isRunning())
            QVERIFY2(m_finch.start(), qPrintable(m_finch.lastError()));
    }

    void buddyListAsContactList()
    {
        QCOMPARE(m_link->LocalSigninName(), jid(me));
        QCOMPARE(addresses(m_link->UserList(0)),
                 (QSet<QString>{jid("ann"), jid("bob"), jid("cat"), jid("dan"), jid("eve"), jid("fay")}));
        // The alias as plain text; without one, the buddy's name, as Pidgin shows it.
        QCOMPARE(nameOf(m_link->UserList(0), jid("ann")), QStringLiteral("Ann R"));
        QCOMPARE(nameOf(m_link->UserList(0), jid("bob")), jid("bob"));
        QCOMPARE(m_link->GetUser(QStringLiteral("ANN@corvello.test"), m_link->Accounts().PrimaryAccount()).FriendlyName(),
                 QStringLiteral("Ann R"));
        // libpurple does not tell who has the user on their list, nor its block list.
        QCOMPARE(errorNumberOf([&] { m_link->UserList(3).Count(); }), MessengerBus::noReverseList);
        QCOMPARE(errorNumberOf([&] { m_link->UserList(2).Count(); }), 30);
        QCOMPARE(errorNumberOf([&] { m_link->UserList(7).Count(); }), 22);
    }

    void presenceStates()
    {
        struct Step {
            QString show, status;
            int state;
        };
        const QList<Step> steps{
            {{}, {}, 2},
            {QStringLiteral("dnd"), {}, 10},
            {QStringLiteral("away"), QStringLiteral("Be Right Back"), 14},
            {QStringLiteral("away"), QStringLiteral("lunch & <b>more</b>"), 34},
            {QStringLiteral("dnd"), QStringLiteral("On The Phone"), 50},
            {QStringLiteral("xa"), {}, 66},
            {QStringLiteral("chat"), {}, 2},
        };
        auto ann = peer(QStringLiteral("ann"));
        QVERIFY(ann);
        int previous = 1;
        for (const Step& step : steps) {
            ann->presence(step.show, step.status);
            const QString expected = QStringLiteral("state %1|Ann R|%2 from %3").arg(jid("ann")).arg(step.state).arg(previous);
            QTRY_VERIFY2(m_events->lines.contains(expected), qPrintable(eventLines()));
            previous = step.state;
        }
        ann->unavailable();
        QTRY_VERIFY2(m_events->lines.contains(QStringLiteral("state %1|Ann R|1 from 2").arg(jid("ann"))), qPrintable(eventLines()));
        QCOMPARE(m_events->lines.filter(QStringLiteral("state ")).size(), steps.size() + 1);
    }

    void aliasChanges()
    {
        // A nickname the buddy publishes is Pidgin's server alias; a roster name set from the
        // user's other client is its local alias. Either is the friendly name.
        auto bob = peer(QStringLiteral("bob"));
        QVERIFY(bob);
        bob->presence();
        QVERIFY(bob->publishNick(QStringLiteral("Bobby <3")));
        QTRY_VERIFY2(m_events->lines.contains(QStringLiteral("name 0 %1|Bobby <3|2 from %1").arg(jid("bob"))),
                     qPrintable(eventLines()));
        auto desktop = peer(me, QStringLiteral("desktop"));
        QVERIFY(desktop);
        QVERIFY(desktop
                    ->ask(QStringLiteral("set"), {},
                          QStringLiteral("<query xmlns='jabber:iq:roster'><item jid='%1' name='Kitty &amp; co'>"
                                         "<group>Buddies</group></item></query>")
                              .arg(jid("cat")))
                    .contains(QLatin1String("result")));
        QTRY_VERIFY2(m_events->lines.contains(QStringLiteral("name 0 %1|Kitty & co|1 from %1").arg(jid("cat"))),
                     qPrintable(eventLines()));
        QCOMPARE(nameOf(m_link->UserList(0), jid("cat")), QStringLiteral("Kitty & co"));
        QVERIFY(bob->publishNick(QStringLiteral("bob")));
    }

    void conversationCreatedByPeer()
    {
        auto dan = peer(QStringLiteral("dan"));
        QVERIFY(dan);
        dan->presence();
        QTRY_VERIFY(m_events->lines.contains(QStringLiteral("state %1|%1|2 from 1").arg(jid("dan"))));
        dan->message(jid(me), QStringLiteral("hi <there> & you"));
        QTRY_VERIFY2(!m_events->lines.filter(QStringLiteral("opens %1|%1|2 session-").arg(jid("dan"))).isEmpty(),
                     qPrintable(eventLines()));
        QTRY_VERIFY(!m_finch.openIms().filter(jid("dan")).isEmpty());
        // The conversation is open now: more messages are no new session.
        dan->message(jid(me), QStringLiteral("still there?"));
        auto eve = peer(QStringLiteral("eve"));
        QVERIFY(eve);
        eve->presence();
        eve->message(jid(me), QStringLiteral("me too"));
        QTRY_VERIFY(!m_events->lines.filter(QStringLiteral("opens %1").arg(jid("eve"))).isEmpty());
        QCOMPARE(m_events->lines.filter(QStringLiteral("opens ")).size(), 2);
        QVERIFY(m_events->lines.filter(QStringLiteral("leaves ")).isEmpty());
    }

    void launchConversation()
    {
        MessengerApp app;
        QCOMPARE(errorNumberOf([&] { app.LaunchConversation(jid("fay")); }), 5);
        auto fay = peer(QStringLiteral("fay"));
        QVERIFY(fay);
        fay->presence();
        QTRY_COMPARE(m_link->GetUser(jid("fay"), m_link->Accounts().PrimaryAccount()).State(), 2);
        QVERIFY(!m_finch.openIms().contains(jid("fay")));
        app.LaunchConversation(jid("fay"));
        QTRY_VERIFY(m_finch.openIms().contains(jid("fay")));
        QVERIFY(m_events->lines.filter(QStringLiteral("opens ")).isEmpty());
    }

    void ownStateAndNameInPidgin()
    {
        auto bob = peer(QStringLiteral("bob"));
        QVERIFY(bob);
        bob->presence();
        struct Step {
            int state;
            QString show, status;
            int primitive;
        };
        for (const Step& step : QList<Step>{{34, QStringLiteral("away"), {}, PurpleMapping::Away},
                                            {14, QStringLiteral("away"), QStringLiteral("Be Right Back"), PurpleMapping::Away},
                                            {50, QStringLiteral("dnd"), QStringLiteral("On The Phone"), PurpleMapping::Unavailable},
                                            {66, QStringLiteral("xa"), {}, PurpleMapping::ExtendedAway},
                                            {10, QStringLiteral("dnd"), {}, PurpleMapping::Unavailable},
                                            {2, {}, {}, PurpleMapping::Available}}) {
            m_link->SetLocalState(step.state);
            QTRY_VERIFY(m_events->lines.contains(QStringLiteral("local 0 %1").arg(step.state)));
            QTRY_VERIFY2(bob->seen.value(jid(me)).available && bob->seen.value(jid(me)).show == step.show
                             && bob->seen.value(jid(me)).status == step.status,
                         qPrintable(QString::number(step.state)));
            // Pidgin's own status box shows its current saved status.
            const int saved = FinchProcess::callInt(QStringLiteral("PurpleSavedstatusGetCurrent"));
            QCOMPARE(FinchProcess::callInt(QStringLiteral("PurpleSavedstatusGetType"), {saved}), step.primitive);
            QCOMPARE(m_link->LocalState(), step.state);
        }
        QCOMPARE(m_events->lines.filter(QStringLiteral("local ")).size(), 6);
        // XMPP in libpurple has no invisible status: a clear refusal, and the state stays.
        QCOMPARE(errorNumberOf([&] { m_link->SetLocalState(6); }), 30);
        QTRY_VERIFY(m_events->lines.contains(QStringLiteral("local 30 2")));
        QCOMPARE(m_link->LocalState(), 2);

        m_link->Accounts().PrimaryAccount().SetFriendlyName(nbsp);
        QTRY_VERIFY2(!m_events->lines.filter(QStringLiteral("name 0 %1|%2|2 from ").arg(jid(me), nbsp)).isEmpty(),
                     qPrintable(eventLines()));
        QCOMPARE(FinchProcess::callString(QStringLiteral("PurpleAccountGetAlias"), {m_finch.account()}), nbsp);
        QCOMPARE(m_link->Accounts().PrimaryAccount().FriendlyName(), nbsp);
        // The same name again is told again, as the messenger tells every rename.
        m_link->Accounts().PrimaryAccount().SetFriendlyName(nbsp);
        QTRY_VERIFY(m_events->lines.contains(QStringLiteral("name 0 %1|%2|2 from %2").arg(jid(me), nbsp)));
    }

    void removalReachesServer()
    {
        const MessengerUser eve = m_link->GetUser(jid("eve"), m_link->Accounts().PrimaryAccount());
        m_link->UserList(0).Remove(eve);
        QVERIFY(!addresses(m_link->UserList(0)).contains(jid("eve")));
        QCOMPARE(errorNumberOf([&] { m_link->UserList(0).Remove(eve); }), 26);
        auto desktop = peer(me, QStringLiteral("desktop"));
        QVERIFY(desktop);
        QTRY_VERIFY(!desktop->ask(QStringLiteral("get"), {}, QStringLiteral("<query xmlns='jabber:iq:roster'/>")).contains(jid("eve")));
        QTRY_COMPARE(FinchProcess::callInt(QStringLiteral("PurpleFindBuddy"), {m_finch.account(), jid("eve")}), 0);
        // And back, through the bridge, as Pidgin's "Add Buddy" would.
        m_link->UserList(0).Add(eve);
        QVERIFY(addresses(m_link->UserList(0)).contains(jid("eve")));
        QTRY_VERIFY(desktop->ask(QStringLiteral("get"), {}, QStringLiteral("<query xmlns='jabber:iq:roster'/>")).contains(jid("eve")));
        QTRY_VERIFY(FinchProcess::callInt(QStringLiteral("PurpleFindBuddy"), {m_finch.account(), jid("eve")}) != 0);
        QCOMPARE(m_link->UserList(0).Count(), 6);
    }

    void finderSaysReverseListIsUntold()
    {
        Form5 finder;
        finder.show();
        control<QPushButton>(&finder, "Command1")->click();
        QTRY_VERIFY(control<QPushButton>(&finder, "Command1")->isEnabled());
        // Not every contact listed as one who removed the user: the finder says why it cannot tell.
        QCOMPARE(finder.results()->rowCount(), 0);
        const QList<MessageBox::Shown> shown = MessageBox::takeRecorded();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown.first().text, resText(480));
    }

    void hungPidgin()
    {
        auto bob = peer(QStringLiteral("bob"));
        QVERIFY(bob);
        bob->presence();
        QTRY_COMPARE(m_link->GetUser(jid("bob"), m_link->Accounts().PrimaryAccount()).State(), 2);
        QVERIFY(m_finch.pause());
        // Every answer within the time-out, Pidgin's own silence notwithstanding.
        for (const auto& [method, args] : QList<std::pair<QString, QVariantList>>{
                 {QStringLiteral("LocalState"), {}},
                 {QStringLiteral("GetList"), {0}},
                 {QStringLiteral("SetLocalState"), {34}},
                 {QStringLiteral("LaunchConversation"), {jid("bob")}},
                 {QStringLiteral("SetAccountFriendlyName"), {jid(me), QStringLiteral("Me")}}}) {
            const QDBusMessage reply = askBridge(method, args);
            QVERIFY2(reply.type() == QDBusMessage::ReplyMessage, qPrintable(method + u' ' + reply.errorMessage()));
        }
        QTest::qWait(PurpleBus::timeoutMs + 500); // the bridge's own calls time out meanwhile
        QVERIFY(askBridge(QStringLiteral("LocalState")).type() == QDBusMessage::ReplyMessage);
        QVERIFY(m_finch.resume());
        bob->presence(QStringLiteral("xa"));
        QTRY_VERIFY2(!m_events->lines.filter(QRegularExpression(QStringLiteral("^state %1\\|[^|]*\\|66 from 2$").arg(jid("bob")))).isEmpty(),
                     qPrintable(eventLines()));
        QTRY_VERIFY(m_finch.openIms().contains(jid("bob")));
        m_link->SetLocalState(2);
    }

    void signedOffInPidgin()
    {
        BusOrder order;
        m_link->SetLocalState(1);
        QTRY_COMPARE(m_link->LocalState(), 1);
        QCOMPARE(problem(), PurpleAccount::signedOff());
        QTRY_VERIFY(order.seen.size() >= 2);
        QVERIFY2(order.seen.at(0).startsWith(QLatin1String("SignInProblemChanged")), qPrintable(order.seen.join(u'\n')));
        QCOMPARE(order.seen.at(1), QStringLiteral("OnLocalStateChangeResult 0,1,%1").arg(jid(me)));
        QTRY_COMPARE(FinchProcess::callInt(QStringLiteral("PurpleAccountIsConnected"), {m_finch.account()}), 0);
        QCOMPARE(errorNumberOf([&] { m_link->UserList(0).Count(); }), 24);
        QCOMPARE(errorNumberOf([&] { m_link->SetLocalState(2); }), 24);
        // The person signs in again in Pidgin's status box.
        const int saved = FinchProcess::callInt(QStringLiteral("PurpleSavedstatusNew"), {QString(), PurpleMapping::Available});
        FinchProcess::call(QStringLiteral("PurpleSavedstatusActivate"), {saved});
        QTRY_COMPARE_WITH_TIMEOUT(m_link->LocalState(), 2, 15000);
        QTRY_VERIFY(m_events->lines.contains(QStringLiteral("local 0 2")));
        QCOMPARE(problem(), QString());
        QCOMPARE(m_link->UserList(0).Count(), 6);
    }

    void finchRestarted()
    {
        BusOrder order;
        auto ann = peer(QStringLiteral("ann"));
        QVERIFY(ann);
        ann->presence(QStringLiteral("away"));
        QTRY_COMPARE(m_link->GetUser(jid("ann"), m_link->Accounts().PrimaryAccount()).State(), 34);
        QVERIFY2(m_finch.quit(), qPrintable(m_finch.lastError()));
        QTRY_VERIFY(m_events->lines.contains(QStringLiteral("local 0 1")));
        QCOMPARE(m_link->LocalState(), 1);
        QCOMPARE(problem(), PurpleAccount::notRunning());
        QVERIFY2(order.seen.at(0).startsWith(QLatin1String("SignInProblemChanged")), qPrintable(order.seen.join(u'\n')));
        QCOMPARE(errorNumberOf([&] { m_link->UserList(0).Count(); }), 24);
        m_events->lines.clear();
        QVERIFY2(m_finch.start(), qPrintable(m_finch.lastError()));
        QTRY_COMPARE_WITH_TIMEOUT(m_link->LocalState(), 2, 15000);
        // ann was there all along: her state as the server tells it at the sign-in, no event.
        QTRY_VERIFY2(m_events->lines == QStringList{QStringLiteral("local 0 2")}, qPrintable(eventLines()));
        QCOMPARE(m_link->UserList(0).Count(), 6);
        QCOMPARE(m_link->GetUser(jid("ann"), m_link->Accounts().PrimaryAccount()).State(), 34);
        ann->presence();
        QTRY_VERIFY2(m_events->lines.contains(QStringLiteral("state %1|Ann R|2 from 34").arg(jid("ann"))), qPrintable(eventLines()));
    }

    void notRunningThenStarted()
    {
        QVERIFY2(m_finch.quit(), qPrintable(m_finch.lastError()));
        m_bridge.launch();
        QVERIFY2(m_bridge.waitServing(), qPrintable(m_bridge.lastError()));
        m_link = std::make_unique<MessengerLink>();
        m_events = std::make_unique<LinkEvents>(*m_link);
        QCOMPARE(m_link->LocalState(), 1);
        QCOMPARE(problem(), PurpleAccount::notRunning());
        QCOMPARE(errorNumberOf([&] { m_link->UserList(0).Count(); }), 24);
        QCOMPARE(errorNumberOf([&] { m_link->SetLocalState(2); }), 24);
        QCOMPARE(errorNumberOf([&] { MessengerApp().LaunchConversation(jid("ann")); }), 24);
        QProcess list;
        list.start(QStringLiteral(CORVELLO_PURPLE_EXE), {QStringLiteral("accounts")});
        QVERIFY(list.waitForFinished(TestTime::bound(10000)));
        QCOMPARE(list.exitCode(), 3);
        QVERIFY2(m_finch.start(), qPrintable(m_finch.lastError()));
        QTRY_COMPARE_WITH_TIMEOUT(m_link->LocalState(), 2, 15000);
        QTRY_VERIFY(m_events->lines.contains(QStringLiteral("local 0 2")));
        QCOMPARE(problem(), QString());
    }

    void commandLine_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("output");
        QTest::newRow("version") << QStringList{"--version"} << 0 << QStringLiteral("corvello-purple " CORVELLO_VERSION "\nCopyright");
        QTest::newRow("help") << QStringList{"--help"} << 0 << QStringLiteral("corvello-purple accounts");
        QTest::newRow("accounts") << QStringList{"accounts"} << 0
                                  << QStringLiteral("\"%1/finch\" \"prpl-jabber\" signed in\n").arg(jid(me));
        QTest::newRow("unknown subcommand") << QStringList{"launch"} << 2 << QStringLiteral("unknown subcommand");
        QTest::newRow("account without a name") << QStringList{"serve", "--account"} << 2 << QStringLiteral("needs a value");
        QTest::newRow("protocol alone") << QStringList{"--protocol", "prpl-jabber"} << 2 << QStringLiteral("goes with --account");
    }

    void commandLine()
    {
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        QFETCH(QString, output);
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(QStringLiteral(CORVELLO_PURPLE_EXE), args);
        QVERIFY(p.waitForFinished(TestTime::bound(10000)));
        const QString out = QString::fromUtf8(p.readAll());
        QCOMPARE(p.exitCode(), exitCode);
        if (output.endsWith(u'\n'))
            QCOMPARE(out, output);
        else
            QVERIFY2(out.contains(output), qPrintable(out));
    }

    void plainText_data()
    {
        QTest::addColumn<QString>("markup");
        QTest::addColumn<QString>("plain");
        QTest::newRow("tags") << QStringLiteral("<b>Ann</b> <font color='#f00'>R</font>") << QStringLiteral("Ann R");
        QTest::newRow("entities") << QStringLiteral("Tom &amp; Jerry &lt;3 &#x41;&#66;") << QStringLiteral("Tom & Jerry <3 AB");
        QTest::newRow("line break") << QStringLiteral("one<br/>two") << QStringLiteral("one\ntwo");
        QTest::newRow("no tag") << QStringLiteral("I <3 you, a<b") << QStringLiteral("I <3 you, a<b");
        QTest::newRow("quoted >") << QStringLiteral("<a href=\"x>y\">link</a>") << QStringLiteral("link");
        QTest::newRow("unknown entity") << QStringLiteral("&bogus; &#0; &#xd800;") << QStringLiteral("&bogus; &#0; &#xd800;");
        QTest::newRow("cut") << QString(2000, u'x') << QString(PurpleMapping::maxText, u'x');
        // A pair cut at the limit would leave half a character behind.
        QTest::newRow("cut pair") << QString(PurpleMapping::maxText - 1, u'x') + QStringLiteral("\U0001F600")
                                  << QString(PurpleMapping::maxText - 1, u'x');
    }

    void plainText()
    {
        QFETCH(QString, markup);
        QFETCH(QString, plain);
        QCOMPARE(PurpleMapping::plainText(markup), plain);
    }

    void accountNamedAndUnknown()
    {
        // Named as `accounts` lists it, it is served even with another one signed in first.
        m_bridge.stop();
        m_bridge.launch({QStringLiteral("--account"), jid(me) + QStringLiteral("/finch"), QStringLiteral("--protocol"),
                         QStringLiteral("prpl-jabber")});
        QVERIFY2(m_bridge.waitSignedIn(), qPrintable(m_bridge.lastError()));
        m_bridge.stop();
        m_bridge.launch({QStringLiteral("--account"), QStringLiteral("nobody@corvello.test")});
        QVERIFY2(m_bridge.waitServing(), qPrintable(m_bridge.lastError()));
        QTRY_VERIFY(problem().startsWith(QLatin1String("Pidgin has no account \"nobody@corvello.test\"")));
        QCOMPARE(QDBusReply<int>(askBridge(QStringLiteral("LocalState"))).value(), 1);
    }
};

QTEST_MAIN(TestPurple)
#include "tst_purple.moc"
