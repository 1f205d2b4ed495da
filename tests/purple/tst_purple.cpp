// SPDX-License-Identifier: GPL-3.0-or-later
#include "AddressListModel.h"
#include "Controls.h"
#include "CorvelloVersion.h"
#include "ErrorNumber.h"
#include "PurpleAccount.h"
#include "FinchProcess.h"
#include "Form5.h"
#include "IrcServer.h"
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
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

#include <memory>

namespace {

// Both aliases hold tags and an entity, so a test notices if the bridge strips or decodes them on
// the way: they must arrive character for character.
const QString annAlias = QStringLiteral("Ann <b>R</b> &amp;");
const QString ircAlias = QStringLiteral("Tom &amp; <b>Jerry</b>");

// A call to the bridge that fails when no answer comes within the time a hung Pidgin may cost.
QDBusMessage askBridge(const QString& method, const QVariantList& args = {})
{
    // Blocks without running the event loop, so signals from the bridge reach this program's
    // recorders only after the call has returned.
    return QDBusConnection::sessionBus().call(MessengerBus::call(MessengerBus::interface, method, args), QDBus::Block,
                                              PurpleBus::timeoutMs);
}

// The bridge's signals as they went out, in order: the reason must come before the sign-out.
struct BusOrder : QObject {
    Q_OBJECT
public:
    // One string for each signal, the member name and then its arguments joined by commas, such as
    // "OnLocalStateChangeResult 0,1," followed by the own address.
    QStringList seen;
    // Subscribes to both signals at once, so an instance has to exist before the action whose
    // signals a test wants to compare.
    BusOrder()
    {
        auto bus = QDBusConnection::sessionBus();
        for (const char* name : {"SignInProblemChanged", "OnLocalStateChangeResult"})
            bus.connect(MessengerBus::serviceName(), QString::fromLatin1(MessengerBus::path),
                        QString::fromLatin1(MessengerBus::interface), QString::fromLatin1(name), this,
                        SLOT(onSignal(QDBusMessage)));
    }
public slots:
    // Both signals come in through this one slot and go into one list, which is what makes their
    // order relative to each other testable.
    void onSignal(const QDBusMessage& m)
    {
        QStringList args;
        for (const QVariant& a : m.arguments())
            args << a.toString();
        seen << m.member() + u' ' + args.join(u',');
    }
};
} // namespace

// Drives a real finch, the bridge and a client link together: a test acts at one end (an XMPP or
// IRC peer, libpurple's bus, the link) and looks for the effect at another. The servers and finch
// live for the whole run, while the bridge, the link and the recorder are made anew for each test
// that needs them. The rosters on the server and in finch therefore carry over, and a test that
// adds or removes a contact has to put the list back.
class TestPurple : public QObject {
    Q_OBJECT

    ProsodyServer m_server;
    // Declared before finch and the bridge, so that on destruction those two go first and the
    // servers they talk to last.
    IrcServer m_irc;
    FinchProcess m_finch;
    PurpleBridgeProcess m_bridge;
    std::unique_ptr<MessengerLink> m_link;
    // Built on the link, so it is declared after it and destroyed before it; cleanup() resets the
    // two in the same order.
    std::unique_ptr<LinkEvents> m_events;

    QString jid(const QString& user) const { return m_server.jid(user); }
    // Null when the sign-in fails, so callers check the pointer before using it. The caller owns
    // the peer and keeps it for as long as the person should be online.
    std::unique_ptr<XmppPeer> peer(const QString& user, const QString& resource = {})
    {
        auto p = std::make_unique<XmppPeer>(m_server.settings(user, resource), password(user));
        if (!p->signIn())
            return nullptr;
        return p;
    }
    // Asks the bridge over the bus and not through the link. An error reply also gives an empty
    // string here, so tests that expect no problem first wait for the signed-in state.
    QString problem() const
    {
        return QDBusReply<QString>(askBridge(QStringLiteral("SignInProblem"))).value();
    }
    QString eventLines() const { return m_events ? m_events->lines.join(u'\n') : QString(); }
    // The own state as Pidgin holds it: its current saved status's primitive.
    static int pidginPrimitive()
    {
        // The inner call gives the id of the current saved status, the outer one that status's
        // type.
        return FinchProcess::callInt(QStringLiteral("PurpleSavedstatusGetType"),
                                     {FinchProcess::callInt(QStringLiteral("PurpleSavedstatusGetCurrent"))});
    }
    // What an account's active status is, as a primitive.
    static int accountPrimitive(int account)
    {
        // Goes from the account to its active status, then to the status's type and its primitive;
        // each call returns the id the next one takes. This can differ from the saved status,
        // which is what the person chose and not what the account holds.
        const int status = FinchProcess::callInt(QStringLiteral("PurpleAccountGetActiveStatus"), {account});
        const int type = FinchProcess::callInt(QStringLiteral("PurpleStatusGetType"), {status});
        return FinchProcess::callInt(QStringLiteral("PurpleStatusTypeGetPrimitive"), {type});
    }

private slots:
    // The order matters: accounts and rosters are laid down before the XMPP server starts, the IRC
    // port is known only once that server runs, and finch comes last because its start waits until
    // its accounts are signed in.
    void initTestCase()
    {
        QVERIFY2(m_server.prepare(), qPrintable(m_server.lastError()));
        const QStringList peers{"ann", "bob", "cat", "dan", "eve", "fay"};
        m_server.addAccount(me, myPassword);
        for (const QString& u : peers)
            m_server.addAccount(u, password(u));
        // A roster name with markup in it, as Pidgin shows it: its alias.
        m_server.setRoster(me, {{"ann", "both", annAlias}, {"bob", "both", {}}, {"cat", "both", {}},
                                {"dan", "both", {}}, {"eve", "both", {}}, {"fay", "both", {}}});
        // The other half of each subscription: "both" has to stand in the rosters of both sides
        // for presence to flow in both directions.
        for (const QString& u : peers)
            m_server.setRoster(u, {{me, "both", {}}});
        QVERIFY2(m_server.start(), qPrintable(m_server.lastError()));
        QVERIFY2(m_irc.start(), qPrintable(m_irc.lastError()));
        m_finch.setAccount(m_server, me, myPassword);
        // An alias is plain text in Pidgin, shown as typed.
        m_finch.addIrcAccount(m_irc.port(), me, {{QStringLiteral("ann"), {}}, {QStringLiteral("Bob[x]"), ircAlias}},
                              QStringLiteral("#corvello"));
        // A second account of the IRC account's name, in another protocol, never signed in.
        m_finch.addDisabledAccount(QStringLiteral("prpl-jabber"), m_finch.ircName());
        QVERIFY2(m_finch.start(), qPrintable(m_finch.lastError()));
    }

    // Runs before each test and each data row. The tests named here launch the bridge themselves,
    // with arguments or a finch state of their own, or need no running bridge; a new test of that
    // kind has to be added to the list.
    void init()
    {
        MessageBox::setRecording(true);
        // Drops boxes left by an earlier test, so that a test counting them sees only its own.
        MessageBox::takeRecorded();
        const QByteArray test = QTest::currentTestFunction();
        if (test == "commandLine" || test == "notRunningThenStarted" || test == "plainText" || test == "accountLookup"
            || test == "ircNetwork" || test == "addressForm")
            return;
        m_bridge.launch();
        QVERIFY2(m_bridge.waitSignedIn(), qPrintable(m_bridge.lastError()));
        // The link is made only after the sign-in, so the recorder starts from a signed-in bridge
        // and tests can count events exactly.
        m_link = std::make_unique<MessengerLink>();
        m_events = std::make_unique<LinkEvents>(*m_link);
        // Every buddy's state as finch has it, before the test's peers act.
        QTRY_COMPARE(m_link->UserList(0).Count(), 6);
    }

    // Runs after a failed test too, so it also repairs what a test may have left half done: the
    // client side is taken down first, then finch is brought back for the next test.
    void cleanup()
    {
        m_events.reset();
        m_link.reset();
        m_bridge.stop();
        if (!m_finch.isRunning())
            QVERIFY2(m_finch.start(), qPrintable(m_finch.lastError()));
        // A process held by SIGSTOP still counts as running, so the check above does not notice a
        // test that failed between pause() and resume(). Without this the next bridge would meet a
        // silent finch.
        m_finch.resume();
    }

    void buddyListAsContactList()
    {
        QCOMPARE(m_link->LocalSigninName(), jid(me));
        // Compared as sets, so the order in which the contacts are listed does not matter.
        QCOMPARE(addresses(m_link->UserList(0)),
                 (QSet<QString>{jid("ann"), jid("bob"), jid("cat"), jid("dan"), jid("eve"), jid("fay")}));
        // The alias as Pidgin shows it, markup and all; without one, the buddy's name.
        QCOMPARE(nameOf(m_link->UserList(0), jid("ann")), annAlias);
        QCOMPARE(nameOf(m_link->UserList(0), jid("bob")), jid("bob"));
        // The address is spelled in capitals on purpose: the lookup must find ann whatever the
        // case.
        QCOMPARE(m_link->GetUser(QStringLiteral("ANN@corvello.test"), m_link->Accounts().PrimaryAccount()).FriendlyName(),
                 annAlias);
        // The account without an alias: its address, not Pidgin's full name with the resource.
        QCOMPARE(m_link->Accounts().PrimaryAccount().FriendlyName(), jid(me));
        // libpurple does not tell who has the user on their list, nor its block list.
        QCOMPARE(errorNumberOf([&] { m_link->UserList(3).Count(); }), MessengerBus::noReverseList);
        QCOMPARE(errorNumberOf([&] { m_link->UserList(2).Count(); }), 30);
        // Three different refusals while signed in: noReverseList for list 3, 30 for list 2 and 22
        // for the number 7. Signed out, the tests further down get 24 instead.
        QCOMPARE(errorNumberOf([&] { m_link->UserList(7).Count(); }), 22);
    }

    // Takes one buddy through a chain of presences and checks that each event names both the new
    // state and the one before it. The second step, for example, must give 10 from 2, the third 14
    // from 10.
    void presenceStates()
    {
        struct Step {
            QString show, status;
            int state;
        };
        // The status text can decide the state: "away" with "Be Right Back" is 14 but with any
        // other text here 34, and "dnd" is 10 bare but 50 with "On The Phone".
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
        // Ann is offline before the first step, so her first event must read 2 from 1.
        int previous = 1;
        for (const Step& step : steps) {
            ann->presence(step.show, step.status);
            // The alias is filled in last although it stands in the middle, so nothing in it could
            // be taken for a placeholder. The line reads address, alias, new state, old state.
            const QString expected = QStringLiteral("state %1|%4|%2 from %3").arg(jid("ann")).arg(step.state).arg(previous).arg(annAlias);
            QTRY_VERIFY2(m_events->lines.contains(expected), qPrintable(eventLines()));
            previous = step.state;
        }
        ann->unavailable();
        QTRY_VERIFY2(m_events->lines.contains(QStringLiteral("state %1|%2|1 from 2").arg(jid("ann"), annAlias)), qPrintable(eventLines()));
        // Seven steps and the sign-out make exactly eight state lines, so a doubled or
        // intermediate event fails here even though every expected line was found.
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
        // The number after the name is the buddy's state: 2 for bob, who is online, and 1 below
        // for cat, who never signs in.
        QTRY_VERIFY2(m_events->lines.contains(QStringLiteral("name 0 %1|Bobby <3|2 from %1").arg(jid("bob"))),
                     qPrintable(eventLines()));
        // A second client of the user's own account. It changes the roster on the server, and the
        // server passes the change on to finch.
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
        // The request held "&amp;" as XML escaping only, so the name that comes out has a bare
        // "&".
        QCOMPARE(nameOf(m_link->UserList(0), jid("cat")), QStringLiteral("Kitty & co"));
        // Publishes another nick, so that later tests do not meet bob under the name made up here.
        QVERIFY(bob->publishNick(QStringLiteral("bob")));
    }

    // A session is reported when a peer's message opens a conversation, once per conversation and
    // not once per message.
    void conversationCreatedByPeer()
    {
        auto dan = peer(QStringLiteral("dan"));
        QVERIFY(dan);
        dan->presence();
        QTRY_VERIFY(m_events->lines.contains(QStringLiteral("state %1|%1|2 from 1").arg(jid("dan"))));
        dan->message(jid(me), QStringLiteral("hi <there> & you"));
        // Matched only up to "session-", because the rest of the id differs from session to
        // session.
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
        // Eve writes after dan's second message, so waiting for her session gives that message
        // time to arrive. Two lines in all then mean one session each.
        QCOMPARE(m_events->lines.filter(QStringLiteral("opens ")).size(), 2);
        QVERIFY(m_events->lines.filter(QStringLiteral("leaves ")).isEmpty());
    }

    void launchConversation()
    {
        MessengerApp app;
        // Fay is still offline, and a conversation with someone offline is refused with 5.
        QCOMPARE(errorNumberOf([&] { app.LaunchConversation(jid("fay")); }), 5);
        auto fay = peer(QStringLiteral("fay"));
        QVERIFY(fay);
        fay->presence();
        // The call below depends on the state the bridge holds, so it has to have heard of fay's
        // sign-in first.
        QTRY_COMPARE(m_link->GetUser(jid("fay"), m_link->Accounts().PrimaryAccount()).State(), 2);
        // Shows that no conversation is left over, so the one found after the call was opened by
        // it.
        QVERIFY(!m_finch.openIms().contains(jid("fay")));
        app.LaunchConversation(jid("fay"));
        QTRY_VERIFY(m_finch.openIms().contains(jid("fay")));
        // A conversation the user starts is not announced; the "opens" event is kept for those a
        // peer begins.
        QVERIFY(m_events->lines.filter(QStringLiteral("opens ")).isEmpty());
    }

    // Follows each change of the own state to the places where it must show: the link's event, the
    // presence another person receives, Pidgin's saved status and the state read back.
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
        // Begins with a state other than the 2 the test starts in and ends with 2, so each step is
        // a real change and the refusal below has a known state to leave alone.
        for (const Step& step : QList<Step>{{34, QStringLiteral("away"), {}, PurpleMapping::Away},
                                            {14, QStringLiteral("away"), QStringLiteral("Be Right Back"), PurpleMapping::Away},
                                            {50, QStringLiteral("dnd"), QStringLiteral("On The Phone"), PurpleMapping::Unavailable},
                                            {66, QStringLiteral("xa"), {}, PurpleMapping::ExtendedAway},
                                            {10, QStringLiteral("dnd"), {}, PurpleMapping::Unavailable},
                                            {2, {}, {}, PurpleMapping::Available}}) {
            m_link->SetLocalState(step.state);
            QTRY_VERIFY(m_events->lines.contains(QStringLiteral("local 0 %1").arg(step.state)));
            // Waits for what bob is told by the server, which shows that the change left finch and
            // was not only noted in the bridge.
            QTRY_VERIFY2(bob->seen.value(jid(me)).available && bob->seen.value(jid(me)).show == step.show
                             && bob->seen.value(jid(me)).status == step.status,
                         qPrintable(QString::number(step.state)));
            // Pidgin's own status box shows its current saved status.
            const int saved = FinchProcess::callInt(QStringLiteral("PurpleSavedstatusGetCurrent"));
            QCOMPARE(FinchProcess::callInt(QStringLiteral("PurpleSavedstatusGetType"), {saved}), step.primitive);
            QCOMPARE(m_link->LocalState(), step.state);
        }
        // Counted before the refused change below, which adds a "local" line of its own.
        QCOMPARE(m_events->lines.filter(QStringLiteral("local ")).size(), 6);
        // XMPP in libpurple has no invisible status: a clear refusal, and the state stays.
        QCOMPARE(errorNumberOf([&] { m_link->SetLocalState(6); }), 30);
        // A refusal reaches the client twice: as error 30 from the call, and as an event with 30
        // and the unchanged state 2.
        QTRY_VERIFY(m_events->lines.contains(QStringLiteral("local 30 2")));
        QCOMPARE(m_link->LocalState(), 2);

        m_link->Accounts().PrimaryAccount().SetFriendlyName(nbsp);
        // Matched only up to "from", since the old name is not the point here. The second rename
        // is matched whole, with the same name as old and new.
        QTRY_VERIFY2(!m_events->lines.filter(QStringLiteral("name 0 %1|%2|2 from ").arg(jid(me), nbsp)).isEmpty(),
                     qPrintable(eventLines()));
        QCOMPARE(FinchProcess::callString(QStringLiteral("PurpleAccountGetAlias"), {m_finch.account()}), nbsp);
        QCOMPARE(m_link->Accounts().PrimaryAccount().FriendlyName(), nbsp);
        // The same name again is told again, as the messenger tells every rename.
        m_link->Accounts().PrimaryAccount().SetFriendlyName(nbsp);
        QTRY_VERIFY(m_events->lines.contains(QStringLiteral("name 0 %1|%2|2 from %2").arg(jid(me), nbsp)));
    }

    // Follows a removal and an add through the bridge's own list, the server's roster and
    // libpurple's buddy list.
    void removalReachesServer()
    {
        const MessengerUser eve = m_link->GetUser(jid("eve"), m_link->Accounts().PrimaryAccount());
        m_link->UserList(0).Remove(eve);
        // Checked without waiting: the bridge's list must change at once, before the server and
        // Pidgin have caught up. The same goes for the add further down.
        QVERIFY(!addresses(m_link->UserList(0)).contains(jid("eve")));
        // The contact is gone already, so a second removal is refused with 26 and does not pass
        // silently.
        QCOMPARE(errorNumberOf([&] { m_link->UserList(0).Remove(eve); }), 26);
        auto desktop = peer(me, QStringLiteral("desktop"));
        QVERIFY(desktop);
        QTRY_VERIFY(!desktop->ask(QStringLiteral("get"), {}, QStringLiteral("<query xmlns='jabber:iq:roster'/>")).contains(jid("eve")));
        // PurpleFindBuddy gives 0 when the account has no such buddy, and an id otherwise.
        QTRY_COMPARE(FinchProcess::callInt(QStringLiteral("PurpleFindBuddy"), {m_finch.account(), jid("eve")}), 0);
        // And back, through the bridge, as Pidgin's "Add Buddy" would.
        m_link->UserList(0).Add(eve);
        QVERIFY(addresses(m_link->UserList(0)).contains(jid("eve")));
        QTRY_VERIFY(desktop->ask(QStringLiteral("get"), {}, QStringLiteral("<query xmlns='jabber:iq:roster'/>")).contains(jid("eve")));
        QTRY_VERIFY(FinchProcess::callInt(QStringLiteral("PurpleFindBuddy"), {m_finch.account(), jid("eve")}) != 0);
        // The common setup waits for six contacts, so leaving eve out would make later tests fail
        // before they begin.
        QCOMPARE(m_link->UserList(0).Count(), 6);
    }

    // An add that is still under way must not bring a contact back after the user has removed it.
    // Gil is removed while finch is held, hal while it runs, and ivy marks the point by which the
    // earlier calls have been made.
    void removedWhileAdding()
    {
        const MessengerAccount account = m_link->Accounts().PrimaryAccount();
        const auto inPidgin = [this](const QString& user) {
            return FinchProcess::callInt(QStringLiteral("PurpleFindBuddy"), {m_finch.account(), jid(user)}) != 0;
        };
        // Pidgin holds its answer to the add until after the remove (unless it is held longer
        // than the bridge waits for an answer, when the add fails anyway).
        const MessengerUser gil = m_link->GetUser(jid("gil"), account);
        // While held, finch keeps its place on the bus but answers nothing, so the add and the
        // remove are both sent before it has handled either.
        QVERIFY(m_finch.pause());
        m_link->UserList(0).Add(gil);
        m_link->UserList(0).Remove(gil);
        QVERIFY(m_finch.resume());
        QVERIFY(!addresses(m_link->UserList(0)).contains(jid("gil")));
        // Removed at once, before or after Pidgin has made the buddy.
        const MessengerUser hal = m_link->GetUser(jid("hal"), account);
        m_link->UserList(0).Add(hal);
        m_link->UserList(0).Remove(hal);
        // The bridge's calls reach Pidgin in order: once a later add is made, all the earlier
        // calls are done.
        const MessengerUser ivy = m_link->GetUser(jid("ivy"), account);
        m_link->UserList(0).Add(ivy);
        QTRY_VERIFY(inPidgin(QStringLiteral("ivy")));
        QVERIFY(!inPidgin(QStringLiteral("gil")));
        // The server's answer to an add may bring a buddy back for a moment, until its answer
        // to the removal.
        QTRY_VERIFY(!inPidgin(QStringLiteral("hal")));
        m_link->UserList(0).Remove(ivy);
        QTRY_VERIFY(!inPidgin(QStringLiteral("ivy")));
        auto desktop = peer(me, QStringLiteral("desktop"));
        QVERIFY(desktop);
        // Fetches the roster anew each time it is called, so the retrying check below sees the
        // server's present state and not one old copy.
        const auto onServer = [&] {
            const QString roster = desktop->ask(QStringLiteral("get"), {}, QStringLiteral("<query xmlns='jabber:iq:roster'/>"));
            return roster.contains(jid("gil")) || roster.contains(jid("hal")) || roster.contains(jid("ivy"));
        };
        QTRY_VERIFY(!onServer());
        QTRY_COMPARE(addresses(m_link->UserList(0)),
                     (QSet<QString>{jid("ann"), jid("bob"), jid("cat"), jid("dan"), jid("eve"), jid("fay")}));
    }

    void finderSaysReverseListIsUntold()
    {
        Form5 finder;
        finder.show();
        // The click starts the search, and the button being enabled again is the sign that it has
        // ended; results and boxes are read only after that.
        control<QPushButton>(&finder, "Command1")->click();
        QTRY_VERIFY(control<QPushButton>(&finder, "Command1")->isEnabled());
        // Not every contact listed as one who removed the user: the finder says why it cannot tell.
        QCOMPARE(finder.results()->rowCount(), 0);
        const QList<MessageBox::Shown> shown = MessageBox::takeRecorded();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown.first().text, resText(480));
    }

    // In the number column 0 stands for an ordinary reply, and any other number for the error the
    // call must fail with. Reads are answered from what the bridge already knows.
    void stoppedPidgin_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QVariantList>("args");
        QTest::addColumn<int>("number");
        // A change Pidgin cannot make is not answered as made; what is known is answered at once.
        QTest::newRow("state") << QStringLiteral("SetLocalState") << QVariantList{34} << 462;
        QTest::newRow("conversation") << QStringLiteral("LaunchConversation") << QVariantList{jid("bob")} << 462;
        QTest::newRow("state read") << QStringLiteral("LocalState") << QVariantList{} << 0;
        QTest::newRow("list read") << QStringLiteral("GetList") << QVariantList{0} << 0;
        QTest::newRow("rename") << QStringLiteral("SetAccountFriendlyName") << QVariantList{jid(me), QStringLiteral("Me")} << 0;
    }

    // Makes one call while finch is held and checks that it is answered in time, then that nothing
    // reported as failed has happened after all.
    void stoppedPidgin()
    {
        QFETCH(QString, method);
        QFETCH(QVariantList, args);
        QFETCH(int, number);
        auto bob = peer(QStringLiteral("bob"));
        QVERIFY(bob);
        bob->presence();
        // Bob has to be known as online, or the conversation row would be refused with 5, as for
        // fay above, and not with 462.
        QTRY_COMPARE(m_link->GetUser(jid("bob"), m_link->Accounts().PrimaryAccount()).State(), 2);
        QVERIFY(!m_finch.openIms().contains(jid("bob")));
        QCOMPARE(pidginPrimitive(), int(PurpleMapping::Available));
        QVERIFY(m_finch.pause());
        // Within the time a client waits, Pidgin's silence notwithstanding.
        const QDBusMessage reply = askBridge(method, args);
        QVERIFY(m_finch.resume());
        if (number == 0) {
            QVERIFY2(reply.type() == QDBusMessage::ReplyMessage, qPrintable(reply.errorName() + u' ' + reply.errorMessage()));
        } else {
            QCOMPARE(reply.errorName(), MessengerBus::errorName(number));
            QVERIFY2(reply.errorMessage().startsWith(QLatin1String("Pidgin does not answer")), qPrintable(reply.errorMessage()));
        }
        // As with other refusals, the event carries the error number and the state that still
        // holds, 2.
        if (method == QLatin1String("SetLocalState"))
            QTRY_VERIFY2(m_events->lines.contains(QStringLiteral("local 462 2")), qPrintable(eventLines()));
        // Pidgin heard again; it made nothing it was not told had been made, and the bridge and
        // Pidgin agree.
        bob->presence(QStringLiteral("xa"));
        // The name between the bars is left open, as aliasChanges may have given bob another one.
        QTRY_VERIFY2(!m_events->lines.filter(QRegularExpression(QStringLiteral("^state %1\\|[^|]*\\|66 from 2$").arg(jid("bob")))).isEmpty(),
                     qPrintable(eventLines()));
        // Two further changes, each seen in Pidgin as well, show that the connection works again.
        // They also give a late 34 from the held call time to surface before its absence is
        // checked.
        m_link->SetLocalState(10);
        QTRY_VERIFY2(m_events->lines.contains(QStringLiteral("local 0 10")), qPrintable(eventLines()));
        QCOMPARE(pidginPrimitive(), int(PurpleMapping::Unavailable));
        m_link->SetLocalState(2);
        QTRY_VERIFY2(m_events->lines.contains(QStringLiteral("local 0 2")), qPrintable(eventLines()));
        QCOMPARE(pidginPrimitive(), int(PurpleMapping::Available));
        QVERIFY2(!m_events->lines.contains(QStringLiteral("local 0 34")), qPrintable(eventLines()));
        QVERIFY(!m_finch.openIms().contains(jid("bob")));
        QCOMPARE(m_link->LocalState(), 2);
    }

    void signedOffInPidgin()
    {
        // Made before the state change, as the order of the two signals can be judged only if both
        // are caught.
        BusOrder order;
        m_link->SetLocalState(1);
        QTRY_COMPARE(m_link->LocalState(), 1);
        QCOMPARE(problem(), PurpleAccount::signedOff());
        QTRY_VERIFY(order.seen.size() >= 2);
        QVERIFY2(order.seen.at(0).startsWith(QLatin1String("SignInProblemChanged")), qPrintable(order.seen.join(u'\n')));
        // The arguments are the error number 0, the new state 1 and the account's address.
        QCOMPARE(order.seen.at(1), QStringLiteral("OnLocalStateChangeResult 0,1,%1").arg(jid(me)));
        QTRY_COMPARE(FinchProcess::callInt(QStringLiteral("PurpleAccountIsConnected"), {m_finch.account()}), 0);
        QCOMPARE(errorNumberOf([&] { m_link->UserList(0).Count(); }), 24);
        // Once signed off, the user cannot come back through the bridge: the call is refused with
        // 24, and the sign-in has to be made in Pidgin.
        QCOMPARE(errorNumberOf([&] { m_link->SetLocalState(2); }), 24);
        // The person signs in again in Pidgin's status box.
        const int saved = FinchProcess::callInt(QStringLiteral("PurpleSavedstatusNew"), {QString(), PurpleMapping::Available});
        // Creating a saved status changes nothing by itself; activating it is what signs the
        // accounts in again.
        FinchProcess::call(QStringLiteral("PurpleSavedstatusActivate"), {saved});
        QTRY_COMPARE_WITH_TIMEOUT(m_link->LocalState(), 2, 15000);
        QTRY_VERIFY(m_events->lines.contains(QStringLiteral("local 0 2")));
        QCOMPARE(problem(), QString());
        QCOMPARE(m_link->UserList(0).Count(), 6);
    }

    // The bridge outlives finch: it reports the loss with a reason, refuses lists meanwhile, and
    // picks up the new finch without being started again.
    void finchRestarted()
    {
        BusOrder order;
        auto ann = peer(QStringLiteral("ann"));
        QVERIFY(ann);
        ann->presence(QStringLiteral("away"));
        // The bridge has to know ann as away before finch quits, so that her state after the
        // restart can be compared with it.
        QTRY_COMPARE(m_link->GetUser(jid("ann"), m_link->Accounts().PrimaryAccount()).State(), 34);
        QVERIFY2(m_finch.quit(), qPrintable(m_finch.lastError()));
        QTRY_VERIFY(m_events->lines.contains(QStringLiteral("local 0 1")));
        QCOMPARE(m_link->LocalState(), 1);
        QCOMPARE(problem(), PurpleAccount::notRunning());
        QVERIFY2(order.seen.at(0).startsWith(QLatin1String("SignInProblemChanged")), qPrintable(order.seen.join(u'\n')));
        QCOMPARE(errorNumberOf([&] { m_link->UserList(0).Count(); }), 24);
        // Emptied so that the comparison after the restart covers exactly the events the new
        // sign-in brings.
        m_events->lines.clear();
        QVERIFY2(m_finch.start(), qPrintable(m_finch.lastError()));
        QTRY_COMPARE_WITH_TIMEOUT(m_link->LocalState(), 2, 15000);
        // ann was there all along: her state as the server tells it at the sign-in, no event.
        QTRY_VERIFY2(m_events->lines == QStringList{QStringLiteral("local 0 2")}, qPrintable(eventLines()));
        QCOMPARE(m_link->UserList(0).Count(), 6);
        // Her state is known although no event told it: 34 was taken in silently during the
        // sign-in.
        QCOMPARE(m_link->GetUser(jid("ann"), m_link->Accounts().PrimaryAccount()).State(), 34);
        ann->presence();
        // "2 from 34" shows that the silently learned state is also the one the next event counts
        // from.
        QTRY_VERIFY2(m_events->lines.contains(QStringLiteral("state %1|%2|2 from 34").arg(jid("ann"), annAlias)), qPrintable(eventLines()));
    }

    // The reverse start order: the bridge comes up first, must serve and explain itself without
    // Pidgin, and must sign in by itself once finch appears.
    void notRunningThenStarted()
    {
        QVERIFY2(m_finch.quit(), qPrintable(m_finch.lastError()));
        m_bridge.launch();
        // Waiting for the sign-in would only time out here, since there is no finch to be signed
        // in; serving is all that can be expected.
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
        // The accounts subcommand runs as a process of its own, beside the serving bridge, and
        // tells by exit code 3 that Pidgin is not running. Wrong arguments give 2 in the rows
        // below.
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
        // This text ends in a line break, so it is compared whole: an extra, missing or reordered
        // account fails the row. The other rows give only a fragment to look for.
        QTest::newRow("accounts") << QStringList{"accounts"} << 0
                                  << QStringLiteral("\"%1/finch\" \"prpl-jabber\" signed in\n"
                                                    "\"me@127.0.0.1\" \"prpl-irc\" signed in\n"
                                                    "\"me@127.0.0.1\" \"prpl-jabber\" disabled\n")
                                         .arg(jid(me));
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
        // Both output channels are read as one, so a row need not say on which of them its text
        // appears.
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

    // Rows for turning markup into text: real tags go, entities are decoded, and whatever is
    // neither stays as it was typed.
    void plainText_data()
    {
        QTest::addColumn<QString>("markup");
        QTest::addColumn<QString>("plain");
        QTest::newRow("tags") << QStringLiteral("<b>Ann</b> <font color='#f00'>R</font>") << QStringLiteral("Ann R");
        // Numeric entities count in both notations: &#x41; is A and &#66; is B.
        QTest::newRow("entities") << QStringLiteral("Tom &amp; Jerry &lt;3 &#x41;&#66;") << QStringLiteral("Tom & Jerry <3 AB");
        QTest::newRow("line break") << QStringLiteral("one<br/>two") << QStringLiteral("one\ntwo");
        // Neither "<" opens a tag here: the first is followed by a digit, the second is never
        // closed.
        QTest::newRow("no tag") << QStringLiteral("I <3 you, a<b") << QStringLiteral("I <3 you, a<b");
        // The ">" inside the quoted value must not end the tag, or y"> would be left in the text.
        QTest::newRow("quoted >") << QStringLiteral("<a href=\"x>y\">link</a>") << QStringLiteral("link");
        // An unknown name, character zero and half of a surrogate pair (d800) have no character to
        // stand for, so all three are left undecoded.
        QTest::newRow("unknown entity") << QStringLiteral("&bogus; &#0; &#xd800;") << QStringLiteral("&bogus; &#0; &#xd800;");
        // Lengths count UTF-16 units. In the pair row below, the emoji takes two, so maxText - 1 +
        // 2 goes one over the limit, and the whole pair is dropped, leaving maxText - 1.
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

    void accountLookup_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("address"); // signed in as; empty: signed out
        QTest::addColumn<QString>("trouble"); // what SignInProblem begins with, signed out
        QTest::addColumn<QString>("said"); // a line of the bridge's
        // Pidgin's name for the account includes the resource, "/finch", while the address the
        // bridge signs in as does not.
        const QString xmpp = jid(me) + QStringLiteral("/finch");
        const QString irc = QStringLiteral("me@127.0.0.1");
        QTest::newRow("first signed in") << QStringList{} << jid(me) << QString() << QStringLiteral("serving");
        QTest::newRow("by name") << QStringList{"--account", xmpp} << jid(me) << QString() << QStringLiteral("serving");
        // Differs from the account's name in case and lacks the resource, and must still find it.
        QTest::newRow("another spelling") << QStringList{"--account", QStringLiteral("ME@Corvello.Test")} << jid(me) << QString()
                                          << QStringLiteral("serving");
        QTest::newRow("name and protocol") << QStringList{"--account", irc, "--protocol", "prpl-irc"} << irc << QString()
                                           << QStringLiteral("serving");
        // Two accounts share this name. The signed-in one is chosen, and the bridge says so,
        // naming the option that would pick the other.
        QTest::newRow("name of two protocols")
            << QStringList{"--account", irc} << irc << QString()
            << QStringLiteral("in 2 protocols; serving the one of prpl-irc (signed in); --protocol prpl-jabber serves the other");
        // Naming the protocol overrides that choice even though the account is disabled, so the
        // bridge serves it as signed off.
        QTest::newRow("the other of two") << QStringList{"--account", irc, "--protocol", "prpl-jabber"} << QString()
                                          << PurpleAccount::signedOff() << QStringLiteral("serving");
        QTest::newRow("unknown") << QStringList{"--account", "nobody@corvello.test"} << QString()
                                 << QStringLiteral("Pidgin has no account \"nobody@corvello.test\": add it there") << QString();
        QTest::newRow("unknown in that protocol")
            << QStringList{"--account", xmpp, "--protocol", "prpl-irc"} << QString()
            << QStringLiteral("Pidgin has no account \"%1\" (\"prpl-irc\")").arg(xmpp) << QString();
    }

    void accountLookup()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, address);
        QFETCH(QString, trouble);
        QFETCH(QString, said);
        m_bridge.launch(args);
        // An address means the bridge must sign in. Without one it must still serve, report state
        // 1 and give its reason.
        if (!address.isEmpty()) {
            QVERIFY2(m_bridge.waitSignedIn(), qPrintable(m_bridge.lastError()));
            QCOMPARE(QDBusReply<QString>(askBridge(QStringLiteral("LocalSigninName"))).value(), address);
        } else {
            QVERIFY2(m_bridge.waitServing(), qPrintable(m_bridge.lastError()));
            QTRY_VERIFY2(problem().startsWith(trouble), qPrintable(problem()));
            QCOMPARE(QDBusReply<int>(askBridge(QStringLiteral("LocalState"))).value(), 1);
        }
        // The bridge's printed output arrives apart from its bus answers, so it may lag behind
        // them and is waited for.
        QTRY_VERIFY2(m_bridge.output().contains(said), qPrintable(m_bridge.output()));
    }

    // Rows for making an address out of a buddy's name, according to how the protocol names its
    // people.
    void addressForm_data()
    {
        QTest::addColumn<QString>("protocol");
        QTest::addColumn<QString>("account"); // the account's own name
        QTest::addColumn<QString>("name"); // a buddy's, in the protocol's normal form
        QTest::addColumn<QString>("address"); // empty: none
        QTest::newRow("XMPP") << "prpl-jabber" << "me@corvello.test/finch" << "ann@corvello.test" << "ann@corvello.test";
        // A bare server name has no part before an "@", so it gives no address.
        QTest::newRow("XMPP, a server") << "prpl-jabber" << "me@corvello.test/finch" << "corvello.test" << "";
        QTest::newRow("IRC") << "prpl-irc" << "me@irc.example.org" << "ann" << "ann@irc.example.org";
        QTest::newRow("IRC, brackets") << "prpl-irc" << "me@irc.example.org" << "bob[x]|^" << "bob[x]|^@irc.example.org";
        // The name's own "@" becomes %40, so the only "@" left in the address is the one before
        // the domain.
        QTest::newRow("an at sign") << "prpl-irc" << "me@127.0.0.1" << "a@b" << "a%40b@127.0.0.1";
        // The escape character is itself escaped, so that "50%25" reads back as "50%" and as
        // nothing else.
        QTest::newRow("a percent sign") << "prpl-irc" << "me@127.0.0.1" << "50%" << "50%25@127.0.0.1";
        // There is no server to take from this account, so the domain is the protocol's id without
        // "prpl-". The plug-in row does the same although its account name has an "@".
        QTest::newRow("another network") << "prpl-gg" << "12345" << "67890" << "67890@gg";
        QTest::newRow("a plug-in's network") << "prpl-eionrobb-discord" << "me@example.org" << "ann smith"
                                             << "ann%20smith@eionrobb-discord";
        // Invisible characters are escaped byte by byte in UTF-8, here c2 a0, whereas the Arabic
        // letters below stay readable.
        QTest::newRow("no-break space") << "prpl-gg" << "1" << QStringLiteral("a\u00a0b") << "a%c2%a0b@gg";
        QTest::newRow("right-to-left mark") << "prpl-gg" << "1" << QStringLiteral("a\u200fb") << "a%e2%80%8fb@gg";
        QTest::newRow("Arabic") << "prpl-gg" << "1" << QStringLiteral("سامي") << QStringLiteral("سامي@gg");
    }

    void addressForm()
    {
        QFETCH(QString, protocol);
        QFETCH(QString, account);
        QFETCH(QString, name);
        QFETCH(QString, address);
        // The row and the domain are worked out once and used in both directions, as the way back
        // must undo exactly what the way out did.
        const PurpleMapping::ProtocolRow& row = PurpleMapping::protocolRow(protocol);
        const QString domain = PurpleMapping::addressDomain(row, protocol, account);
        QCOMPARE(PurpleMapping::addressOf(row, domain, name), address);
        if (address.isEmpty())
            return;
        // Back to the name libpurple is called with; an address of another network is none.
        QCOMPARE(PurpleMapping::nameOf(row, domain, address), name);
        // XMPP is left out because its buddies' names carry their own domain, so a foreign domain
        // there is an ordinary contact.
        if (row.form != PurpleMapping::NameForm::Address)
            QCOMPARE(PurpleMapping::nameOf(row, domain, name + QStringLiteral("@elsewhere.example")), QString());
    }

    // Takes the bridge through the IRC account, where buddies have bare nicks: the bridge adds the
    // server to make addresses and takes it off again for libpurple.
    void ircNetwork()
    {
        const QString irc = QStringLiteral("me@127.0.0.1");
        const auto at = [](const QString& nick) { return nick + QStringLiteral("@127.0.0.1"); };
        m_bridge.launch({QStringLiteral("--account"), irc});
        QVERIFY2(m_bridge.waitSignedIn(), qPrintable(m_bridge.lastError()));
        m_link = std::make_unique<MessengerLink>();
        m_events = std::make_unique<LinkEvents>(*m_link);
        const MessengerAccount account = m_link->Accounts().PrimaryAccount();
        // Every nick an address of the server; the alias as Pidgin shows it; the own name the nick.
        QCOMPARE(m_link->LocalSigninName(), irc);
        QCOMPARE(addresses(m_link->UserList(0)), (QSet<QString>{at("ann"), at("bob[x]")}));
        QCOMPARE(nameOf(m_link->UserList(0), at("bob[x]")), ircAlias);
        QCOMPARE(m_link->GetUser(QStringLiteral("BOB[X]@127.0.0.1"), account).FriendlyName(), ircAlias);
        // The nick as Pidgin shows it (another than the one asked for while the server still
        // holds that one for finch's last run).
        const QString nick = FinchProcess::callString(QStringLiteral("PurpleAccountGetNameForDisplay"), {m_finch.ircAccount()});
        QVERIFY(nick.startsWith(me));
        QCOMPARE(account.FriendlyName(), nick);
        // Ann is on the list but not on IRC yet, so the conversation is refused as with an offline
        // XMPP buddy.
        QCOMPARE(errorNumberOf([&] { MessengerApp().LaunchConversation(at("ann")); }), 5);

        // A person joining the channel the account is in signs in; away is not told by
        // libpurple's IRC; a message opens a session; quitting signs out.
        QTRY_VERIFY_WITH_TIMEOUT(!FinchProcess::callIds(QStringLiteral("PurpleGetChats")).isEmpty(), 30000);
        IrcPeer ann;
        // Signing in to the server is not enough for the state event: the JOIN below brings ann
        // into the channel finch is in, and the wait above made sure finch is there first.
        QVERIFY(ann.signIn(m_irc.port(), QStringLiteral("ann")));
        ann.send("JOIN #corvello");
        QTRY_VERIFY2(m_events->lines.contains(QStringLiteral("state %1|ann|2 from 1").arg(at("ann"))), qPrintable(eventLines()));
        ann.send("AWAY :gone fishing");
        // Numeric 306 confirms that the server has marked ann as away. The count of one state line
        // further down therefore shows that being away brought no event.
        QVERIFY(!ann.waitFor(QStringLiteral(" 306 ")).isEmpty());
        ann.send("PRIVMSG " + nick.toUtf8() + " :hello <there>");
        QTRY_VERIFY2(!m_events->lines.filter(QStringLiteral("opens %1|ann|2 session-").arg(at("ann"))).isEmpty(),
                     qPrintable(eventLines()));
        QCOMPARE(m_events->lines.filter(QStringLiteral("state ")).size(), 1);
        MessengerApp().LaunchConversation(at("ann"));
        // Checked without a retry, since ann's message has already opened this conversation.
        QVERIFY(m_finch.openIms().contains(QStringLiteral("ann")));

        // The own state as far as IRC goes: away or not, and a clear refusal of the rest.
        m_link->SetLocalState(34);
        QTRY_VERIFY2(m_events->lines.contains(QStringLiteral("local 0 34")), qPrintable(eventLines()));
        QCOMPARE(accountPrimitive(m_finch.ircAccount()), int(PurpleMapping::Away));
        // The server takes finch's commands at its own pace: asked until it tells.
        QDeadlineTimer told(30000);
        bool away = false;
        while (!away && !told.hasExpired()) {
            ann.send("WHOIS " + nick.toUtf8());
            // Numeric 318 closes a WHOIS reply, so once it has come, a 301 (away) line of the same
            // reply is already stored.
            QVERIFY(!ann.waitFor(QStringLiteral(" 318 ann %1 ").arg(nick)).isEmpty());
            // Looks only through what has been read, hence the zero timeout; without a 301 line
            // the loop asks again.
            away = !ann.waitFor(QStringLiteral(" 301 ann %1 :").arg(nick), 0).isEmpty();
            if (!away)
                QTest::qWait(200);
        }
        QVERIFY(away);
        // Caught by hand because the text is checked as well as the number: it has to name IRC and
        // the away state it can offer.
        try {
            m_link->SetLocalState(10);
            QFAIL("busy was taken");
        } catch (const MessengerError& e) {
            QCOMPARE(e.number(), 30);
            QVERIFY2(e.description().contains(QLatin1String("IRC")) && e.description().contains(QLatin1String("34 (away)")),
                     qPrintable(e.description()));
        }
        QTRY_VERIFY(m_events->lines.contains(QStringLiteral("local 30 34")));
        QCOMPARE(m_link->LocalState(), 34);
        m_link->SetLocalState(2);
        QTRY_VERIFY(m_events->lines.contains(QStringLiteral("local 0 2")));
        QCOMPARE(accountPrimitive(m_finch.ircAccount()), int(PurpleMapping::Available));

        // Added and removed by address, as the nick libpurple knows.
        m_link->UserList(0).Add(m_link->GetUser(at("zed"), account));
        // libpurple is asked for the bare nick, which shows that the bridge took the server off
        // the address.
        QTRY_VERIFY(FinchProcess::callInt(QStringLiteral("PurpleFindBuddy"), {m_finch.ircAccount(), QStringLiteral("zed")}) != 0);
        QVERIFY(addresses(m_link->UserList(0)).contains(at("zed")));
        m_link->UserList(0).Remove(m_link->GetUser(at("zed"), account));
        QTRY_COMPARE(FinchProcess::callInt(QStringLiteral("PurpleFindBuddy"), {m_finch.ircAccount(), QStringLiteral("zed")}), 0);
        // An address on another server cannot belong to this account, so the add is refused with
        // 21.
        QCOMPARE(errorNumberOf([&] { m_link->UserList(0).Add(m_link->GetUser(QStringLiteral("zed@elsewhere.example"), account)); }),
                 21);

        ann.quit();
        // The old state is 2, not 34: to the bridge ann was still online in spite of her AWAY.
        QTRY_VERIFY2(m_events->lines.contains(QStringLiteral("state %1|ann|1 from 2").arg(at("ann"))), qPrintable(eventLines()));
    }
};

// The finder test shows a real window, so the program needs the application object this macro sets
// up. The include below holds the meta-object code of the two Q_OBJECT classes defined in this
// source, without which their slots could not be called.
QTEST_MAIN(TestPurple)
#include "tst_purple.moc"
