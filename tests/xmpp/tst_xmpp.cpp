// SPDX-License-Identifier: GPL-3.0-or-later
#include "ErrorNumber.h"
#include "HeldSecretStore.h"
#include "LinkEvents.h"
#include "ListContents.h"
#include "MessengerApp.h"
#include "MessengerError.h"
#include "MessengerLink.h"
#include "ProsodyServer.h"
#include "XmppAccounts.h"
#include "XmppPeer.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSet>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// Tests the bridge end to end: a prosody server and the real bridge program run, MessengerLink
// reads and steers the bridge, and signed-in peers act as the contacts or as the user's other
// client. The server is set up once; init() then gives most tests a freshly launched bridge, link
// and event log, which cleanup() takes down. Rosters, nicknames and the roster cache outlive a
// single test, so the order of the tests matters: eve, for one, is removed only after the tests
// that need her.
class TestXmpp : public QObject {
    Q_OBJECT

    ProsodyServer m_server;
    XmppBridgeProcess m_bridge;
    std::unique_ptr<MessengerLink> m_link;
    std::unique_ptr<LinkEvents> m_events;
    QTemporaryDir m_bin;

    QString jid(const QString& user) const { return m_server.jid(user); }
    void setXmppHandler(const QByteArray& desktopFile)
    {
        // Opening for writing truncates the file, so an empty argument leaves it empty and
        // xdg-mime then names no program. A failed QVERIFY here leaves only this helper, not the
        // test that called it.
        QFile file(m_bin.filePath(QStringLiteral("handler")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(desktopFile.isEmpty() ? QByteArray() : desktopFile + '\n');
    }
    // Gives a signed-in peer, or null when signing in failed, so callers check it before use. The
    // caller owns the peer, which goes away at the end of its scope.
    std::unique_ptr<XmppPeer> peer(const QString& user, const QString& resource = {})
    {
        auto p = std::make_unique<XmppPeer>(m_server.settings(user, resource), password(user));
        if (!p->signIn())
            return nullptr;
        return p;
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(m_server.prepare(), qPrintable(m_server.lastError()));
        // Accounts and rosters are laid down before the server starts, so that it comes up with
        // them already in place.
        for (const QString& u : {me, QStringLiteral("ann"), QStringLiteral("bob"), QStringLiteral("cat"),
                                 QStringLiteral("dan"), QStringLiteral("eve")})
            m_server.addAccount(u, password(u));
        m_server.setRoster(me, {{QStringLiteral("ann"), QStringLiteral("both"), QStringLiteral("Ann R")},
                                {QStringLiteral("bob"), QStringLiteral("both"), {}},
                                {QStringLiteral("cat"), QStringLiteral("both"), {}},
                                {QStringLiteral("dan"), QStringLiteral("to"), QStringLiteral("Dan")},
                                {QStringLiteral("eve"), QStringLiteral("both"), {}}});
        // The contacts' side has to mirror the user's: "both" faces "both", and dan's "to" faces
        // "from" below.
        for (const QString& u : {QStringLiteral("ann"), QStringLiteral("bob"), QStringLiteral("cat"), QStringLiteral("eve")})
            m_server.setRoster(u, {{me, QStringLiteral("both"), {}}});
        m_server.setRoster(QStringLiteral("dan"), {{me, QStringLiteral("from"), {}}});
        QVERIFY2(m_server.start(), qPrintable(m_server.lastError()));
        // The nickname stays on the server after this peer is gone; later tests rely on finding it
        // as "Ann".
        auto ann = peer(QStringLiteral("ann"));
        QVERIFY(ann);
        QVERIFY(ann->publishNick(QStringLiteral("Ann")));

        // Conversations open in the user's own XMPP client; here that client only notes the
        // address, and the desktop names the program it has for xmpp: links from a file.
        const auto script = [this](const char* name, const QByteArray& text) {
            QFile file(m_bin.filePath(QString::fromLatin1(name)));
            QVERIFY(file.open(QIODevice::WriteOnly));
            // The QVERIFY above returns from the lambda only, but still marks the set-up as
            // failed.
            file.write("#!/bin/sh\n" + text);
            file.close();
            file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        };
        // Appends its first argument as one line to "opened" beside the script, so a second launch
        // would show up as a second line.
        script("xdg-open", "printf '%s\\n' \"$1\" >> \"$(dirname \"$0\")/opened\"\n");
        // Answers just this one query. With other arguments the test fails, nothing is printed and
        // the exit status is not 0.
        script("xdg-mime", "[ \"$*\" = 'query default x-scheme-handler/xmpp' ] && cat \"$(dirname \"$0\")/handler\"\n");
        setXmppHandler("corvello-test-client.desktop");
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PATH"), m_bin.path() + u':' + env.value(QStringLiteral("PATH")));
        m_bridge.setEnvironment(env);
    }

    void init()
    {
        const QByteArray test = QTest::currentTestFunction();
        // These tests start the program themselves, with their own arguments, password or trust,
        // so a bridge that is already signed in would get in their way. The names must match the
        // test functions exactly, or a renamed test gets a bridge after all.
        if (test == "refusedSignIn" || test == "commandLine" || test == "accountCheck" || test == "accountSetWhileTheStoreAsks")
            return;
        m_bridge.launch(m_server, me, myPassword);
        // The link is made only after the sign-in, so tests may read lists and states at once.
        QVERIFY2(m_bridge.waitSignedIn(), qPrintable(m_bridge.lastError()));
        m_link = std::make_unique<MessengerLink>();
        m_events = std::make_unique<LinkEvents>(*m_link);
    }

    void cleanup()
    {
        // Taken down in the reverse of init()'s order, as m_events was built on *m_link. It also
        // runs after the tests that init() skipped, where both pointers are null.
        m_events.reset();
        m_link.reset();
        m_bridge.stop();
    }

    void rosterAsLists()
    {
        const QSet<QString> all{jid("ann"), jid("bob"), jid("cat"), jid("dan"), jid("eve")};
        QCOMPARE(m_link->LocalSigninName(), jid(me));
        QCOMPARE(addresses(m_link->UserList(0)), all);
        // dan is missing because his subscription is "to": the user sees his presence, but he does
        // not get the user's.
        QCOMPARE(addresses(m_link->UserList(3)), (QSet<QString>{jid("ann"), jid("bob"), jid("cat"), jid("eve")}));
        // Published nickname, else the roster's name, else the local part.
        QTRY_COMPARE(nameOf(m_link->UserList(0), jid("ann")), QStringLiteral("Ann"));
        QCOMPARE(nameOf(m_link->UserList(0), jid("dan")), QStringLiteral("Dan"));
        QCOMPARE(nameOf(m_link->UserList(0), jid("bob")), QStringLiteral("bob"));

        // cat takes the user off its list: both becomes to, so cat is on the contact list only.
        auto cat = peer(QStringLiteral("cat"));
        QVERIFY(cat);
        cat->send(QStringLiteral("<presence to='%1' type='unsubscribe'/>").arg(jid(me)));
        QTRY_VERIFY(!addresses(m_link->UserList(3)).contains(jid("cat")));
        // Taking list 3 from list 0 leaves the contacts with a subscription in one direction only:
        // dan from the start, and cat from now on, in later tests too.
        QCOMPARE(addresses(m_link->UserList(0)) - addresses(m_link->UserList(3)), (QSet<QString>{jid("cat"), jid("dan")}));
    }

    void presenceStates()
    {
        struct Step {
            QString show, status;
            int state;
        };
        // The status text counts as well as the show value: "away" gives 14 with "Be Right Back"
        // but 34 with "lunch at noon", and "dnd" gives 10 alone but 50 with "On The Phone".
        const QList<Step> steps{
            {{}, {}, 2},
            {QStringLiteral("dnd"), {}, 10},
            {QStringLiteral("away"), QStringLiteral("Be Right Back"), 14},
            {QStringLiteral("away"), QStringLiteral("lunch at noon"), 34},
            {QStringLiteral("dnd"), QStringLiteral("On The Phone"), 50},
            {QStringLiteral("xa"), {}, 66},
            {QStringLiteral("chat"), {}, 2},
        };
        auto ann = peer(QStringLiteral("ann"));
        QVERIFY(ann);
        // ann has sent no presence yet, and the first event has to say that she came from 1.
        int previous = 1;
        for (const Step& step : steps) {
            ann->presence(step.show, step.status);
            // The log keeps old lines, so each step needs a line of its own. The old state
            // provides that: state 2 occurs twice, once as "2 from 1" and once as "2 from 66".
            const QString expected = QStringLiteral("state %1|Ann|%2 from %3").arg(jid("ann")).arg(step.state).arg(previous);
            QTRY_VERIFY2(m_events->lines.contains(expected), qPrintable(m_events->lines.join(u'\n')));
            previous = step.state;
        }
        ann->unavailable();
        // The last step was "chat", which is state 2, so going offline reads "1 from 2".
        QTRY_VERIFY(m_events->lines.contains(QStringLiteral("state %1|Ann|1 from 2").arg(jid("ann"))));
        QCOMPARE(m_link->GetUser(jid("ann"), m_link->Accounts().PrimaryAccount()).State(), 1);
    }

    void nicknameChange()
    {
        // Waits for the starting name; without it the event below could not say "from Ann".
        QTRY_COMPARE(nameOf(m_link->UserList(0), jid("ann")), QStringLiteral("Ann"));
        auto ann = peer(QStringLiteral("ann"));
        QVERIFY(ann);
        // The '<' has to survive being escaped on the way out and read back on the way in.
        QVERIFY(ann->publishNick(QStringLiteral("Annie <3")));
        // The 1 after the name is ann's state, as she sends no presence in this test.
        QTRY_VERIFY2(m_events->lines.contains(QStringLiteral("name 0 %1|Annie <3|1 from Ann").arg(jid("ann"))),
                     qPrintable(m_events->lines.join(u'\n')));
        QCOMPARE(nameOf(m_link->UserList(0), jid("ann")), QStringLiteral("Annie <3"));
        // Puts back the name that initTestCase() published, since the server keeps it beyond this
        // test.
        QVERIFY(ann->publishNick(QStringLiteral("Ann")));
        QTRY_COMPARE(nameOf(m_link->UserList(0), jid("ann")), QStringLiteral("Ann"));
    }

    void conversationOpenedAndClosed()
    {
        // The user's own client holds the conversation; the bridge sees it through carbons.
        auto desktop = peer(me, QStringLiteral("desktop"));
        QVERIFY(desktop);
        QVERIFY(desktop->ask(QStringLiteral("set"), {}, QStringLiteral("<enable xmlns='urn:xmpp:carbons:2'/>"))
                    .contains(QLatin1String("result")));
        // With priority 5 the server delivers messages for the bare JID here, and the bridge gets
        // only the copies.
        desktop->presence({}, {}, 5);
        auto bob = peer(QStringLiteral("bob"));
        QVERIFY(bob);
        bob->presence();
        // bob's state has to be known first, because the "opens" line below carries it as the 2
        // after his name.
        QTRY_VERIFY(m_events->lines.contains(QStringLiteral("state %1|bob|2 from 1").arg(jid("bob"))));
        // Markup characters in the body check the escaping along the way.
        bob->message(jid(me), QStringLiteral("hi <there> & you"));
        QTRY_VERIFY2(!m_events->lines.filter(QStringLiteral("opens %1|bob|2 ").arg(jid("bob"))).isEmpty(),
                     qPrintable(m_events->lines.join(u'\n')));
        const QString session = m_events->lines.filter(QStringLiteral("opens ")).first().section(u' ', 2);
        // A further message belongs to the conversation that is already open and must not open
        // another.
        bob->message(jid(me), QStringLiteral("still there?"));
        bob->chatState(jid(me), QStringLiteral("gone"));
        QTRY_VERIFY(m_events->lines.contains(QStringLiteral("leaves %1|bob|2 %2").arg(jid("bob"), session)));
        // Counted after the "leaves" line has come, by which time a wrong second opening would
        // have been logged.
        QCOMPARE(m_events->lines.filter(QStringLiteral("opens ")).size(), 1);
    }

    void ownStateAndNameSeenByPeer()
    {
        auto bob = peer(QStringLiteral("bob"));
        QVERIFY(bob);
        // bob must be available himself, or the server would not send him the user's presence.
        bob->presence();
        struct Step {
            int state;
            QString show, status;
        };
        // The run ends with 2, the state that the refusal below must leave in place. An empty show
        // means plainly available.
        for (const Step& step : QList<Step>{{34, QStringLiteral("away"), {}},
                                            {14, QStringLiteral("away"), QStringLiteral("Be Right Back")},
                                            {50, QStringLiteral("dnd"), QStringLiteral("On The Phone")},
                                            {66, QStringLiteral("xa"), {}},
                                            {2, {}, {}}}) {
            m_link->SetLocalState(step.state);
            // Both sides are awaited: the bridge's own report, where 0 means no error, and the
            // presence as it reaches bob.
            QTRY_VERIFY(m_events->lines.contains(QStringLiteral("local 0 %1").arg(step.state)));
            QTRY_VERIFY(bob->seen.value(jid(me)).available && bob->seen.value(jid(me)).show == step.show
                        && bob->seen.value(jid(me)).status == step.status);
            QCOMPARE(m_link->LocalState(), step.state);
        }
        // prosody offers no invisibility: a clear refusal, and the state stays.
        QCOMPARE(errorNumberOf([&] { m_link->SetLocalState(6); }), 30);
        QCOMPARE(m_link->LocalState(), 2);
        // A refusal is reported as an event too, with the error number first and then the state
        // that still holds.
        QTRY_VERIFY(m_events->lines.contains(QStringLiteral("local 30 2")));

        m_link->Accounts().PrimaryAccount().SetFriendlyName(nbsp);
        // The old name is "me", the local part, as no nickname had been published for this
        // account.
        QTRY_VERIFY2(m_events->lines.contains(QStringLiteral("name 0 %1|%2|2 from me").arg(jid(me), nbsp)),
                     qPrintable(m_events->lines.join(u'\n')));
        QCOMPARE(m_link->Accounts().PrimaryAccount().FriendlyName(), nbsp);
        // bob asks the user's account for the nickname node directly, which shows that the name
        // reached the server and not just the bridge's own view.
        const QString published = bob->ask(QStringLiteral("get"), jid(me),
                                           QStringLiteral("<pubsub xmlns='http://jabber.org/protocol/pubsub'><items "
                                                          "node='http://jabber.org/protocol/nick'/></pubsub>"));
        QVERIFY2(published.contains(QStringLiteral(">%1</nick>").arg(nbsp)), qPrintable(published));
    }

    void launchConversation()
    {
        MessengerApp app;
        // dan has no session here, so the launch is refused with error 5.
        QCOMPARE(errorNumberOf([&] { app.LaunchConversation(jid("dan")); }), 5);
        auto eve = peer(QStringLiteral("eve"));
        QVERIFY(eve);
        eve->presence();
        // eve's presence has to reach the bridge before the launch, or she would look just as
        // absent as dan.
        QTRY_COMPARE(m_link->GetUser(jid("eve"), m_link->Accounts().PrimaryAccount()).State(), 2);
        app.LaunchConversation(jid("eve"));
        QFile opened(m_bin.filePath(QStringLiteral("opened")));
        // The launcher is a process of its own, so its file turns up some time after the call.
        // Waiting for a size above 0 avoids reading it before the line is written.
        QTRY_VERIFY(opened.exists() && opened.size() > 0);
        QVERIFY(opened.open(QIODevice::ReadOnly));
        QCOMPARE(opened.readAll(), QByteArray("xmpp:eve@corvello.test\n"));
        opened.close();

        // xdg-open would start and find nothing; the desktop says so beforehand.
        setXmppHandler({});
        QString description;
        // Should nothing be thrown, the description stays empty and the check below fails. The
        // handler is put back before that check.
        try {
            app.LaunchConversation(jid("eve"));
        } catch (const MessengerError& e) {
            QCOMPARE(e.number(), 32);
            description = e.description();
        }
        setXmppHandler("corvello-test-client.desktop");
        QVERIFY2(description.contains(QLatin1String("install a desktop XMPP client")), qPrintable(description));
        // The file still has the length of one line, so xdg-open was not run a second time.
        QCOMPARE(opened.size(), qint64(strlen("xmpp:eve@corvello.test\n")));
    }

    void blockList()
    {
        const MessengerUser dan = m_link->GetUser(jid("dan"), m_link->Accounts().PrimaryAccount());
        m_link->UserList(2).Add(dan);
        QCOMPARE(addresses(m_link->UserList(2)), QSet<QString>{jid("dan")});
        // Blocking takes dan off list 1 in the same step, and the next line shows that he cannot
        // be added there while blocked.
        QVERIFY(!addresses(m_link->UserList(1)).contains(jid("dan")));
        QCOMPARE(errorNumberOf([&] { m_link->UserList(1).Add(dan); }), 27);
        // The server keeps it: a new sign-in reads it back.
        m_link.reset();
        // The bridge is stopped altogether, so nothing of the list can come from its memory.
        m_bridge.stop();
        m_bridge.launch(m_server, me, myPassword);
        QVERIFY2(m_bridge.waitSignedIn(), qPrintable(m_bridge.lastError()));
        m_link = std::make_unique<MessengerLink>();
        // Retried, because the list may be read back only after the sign-in.
        QTRY_COMPARE(addresses(m_link->UserList(2)), QSet<QString>{jid("dan")});
        // Unblocking puts dan back on list 1 and leaves the server without a block for the tests
        // that follow.
        m_link->UserList(2).Remove(dan);
        QVERIFY(addresses(m_link->UserList(2)).isEmpty());
        QVERIFY(addresses(m_link->UserList(1)).contains(jid("dan")));
    }

    void removeTakesOffRoster()
    {
        const MessengerUser eve = m_link->GetUser(jid("eve"), m_link->Accounts().PrimaryAccount());
        m_link->UserList(0).Remove(eve);
        QVERIFY(!addresses(m_link->UserList(0)).contains(jid("eve")));
        // A second removal is an error, number 26, and not a silent success.
        QCOMPARE(errorNumberOf([&] { m_link->UserList(0).Remove(eve); }), 26);
        // The server's roster, as the user's other client reads it.
        auto desktop = peer(me, QStringLiteral("desktop"));
        QVERIFY(desktop);
        // Each retry sends the query anew, so this ends when the server's roster no longer names
        // eve. She stays removed for the rest of the run.
        QTRY_VERIFY(!desktop->ask(QStringLiteral("get"), {}, QStringLiteral("<query xmlns='jabber:iq:roster'/>"))
                         .contains(jid("eve")));
    }

    void messageToTheBridgesResource()
    {
        // Clients pick the bridge's full JID up from its presence; what they send there would
        // reach nobody, so the sender is told.
        auto bob = peer(QStringLiteral("bob"));
        QVERIFY(bob);
        bob->presence();
        const QString resource = jid(me) + QStringLiteral("/corvello");
        // A typing notice is sent first. It must get no error of its own, which is why exactly one
        // error is expected for the two stanzas.
        bob->chatState(resource, QStringLiteral("composing"));
        bob->message(resource, QStringLiteral("are you there?"));
        QTRY_COMPARE(bob->messages.filter(QStringLiteral("type=\"error\"")).size(), 1);
        const QString error = bob->messages.filter(QStringLiteral("type=\"error\"")).first();
        // The error has to tell the sender where to write instead: the bare JID, without the
        // resource.
        QVERIFY2(error.contains(QLatin1String("<service-unavailable")) && error.contains(QLatin1String("type=\"cancel\""))
                     && error.contains(QStringLiteral("write to %1").arg(jid(me))),
                 qPrintable(error));
        // Nothing opened here: the user never saw it.
        QVERIFY2(m_events->lines.filter(QStringLiteral("opens ")).isEmpty(), qPrintable(m_events->lines.join(u'\n')));
        // The account's bare JID reaches the user's own client, never the bridge (priority -1).
        auto desktop = peer(me, QStringLiteral("desktop"));
        QVERIFY(desktop);
        desktop->presence();
        // Answered once the server has taken the presence before it.
        QVERIFY(!desktop->ask(QStringLiteral("get"), ProsodyServer::domain, QStringLiteral("<ping xmlns='urn:xmpp:ping'/>")).isEmpty());
        bob->message(jid(me), QStringLiteral("and to you?"));
        QTRY_VERIFY(!desktop->messages.filter(QStringLiteral("and to you?")).isEmpty());
        // Still the one error from before: the message to the bare JID was delivered and did not
        // bounce.
        QCOMPARE(bob->messages.filter(QStringLiteral("type=\"error\"")).size(), 1);
    }

    void rosterCache()
    {
        // The bridge inherits this process's environment apart from PATH, so both work out the
        // same cache folder.
        const QString path = qEnvironmentVariable("XDG_CACHE_HOME") + QStringLiteral("/corvello-xmpp/") + jid(me)
                             + QStringLiteral(".roster.json");
        // A file that is absent or does not parse gives an empty object, so the lookups that
        // follow find nothing instead of failing.
        const auto readCache = [&] {
            QFile file(path);
            return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object() : QJsonObject();
        };
        const auto writeCache = [&](const QByteArray& data) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(data);
        };
        const auto stop = [&] {
            m_link.reset();
            m_bridge.stop(); // which keeps the cache once more
        };
        // Makes no new LinkEvents, as this test reads lists and the bridge's output but no events.
        const auto start = [&] {
            m_bridge.launch(m_server, me, myPassword);
            QVERIFY2(m_bridge.waitSignedIn(), qPrintable(m_bridge.lastError()));
            m_link = std::make_unique<MessengerLink>();
        };
        // The bridge must be down before the file is edited, since it writes the cache when it
        // stops and would undo the change.
        stop();
        QJsonObject cache = readCache();
        QVERIFY2(!cache.value(QLatin1String("version")).toString().isEmpty(), qPrintable(path));
        // An item is an array of JID, roster name and subscription. The name is the roster's "Ann
        // R", not the published nickname "Ann".
        QVERIFY(cache.value(QLatin1String("items")).toArray().contains(QJsonArray{jid("ann"), QStringLiteral("Ann R"), QStringLiteral("both")}));

        // Restarted, the server only confirms the version, so what the cache says is the roster:
        // a contact found only in the file shows that it was read.
        QJsonArray items = cache.value(QLatin1String("items")).toArray();
        // The version is left as it was. That is what makes the server take the cache for current
        // and send no roster that would wipe the extra contact out.
        items.append(QJsonArray{QStringLiteral("ghost@corvello.test"), QStringLiteral("Ghost"), QStringLiteral("both")});
        cache.insert(QStringLiteral("items"), items);
        writeCache(QJsonDocument(cache).toJson());
        start();
        // Told on its output as it finishes signing in, which may be a moment after the bus
        // already answers as signed in.
        QTRY_VERIFY2_WITH_TIMEOUT(m_bridge.output().contains(QLatin1String("roster from the cache")), qPrintable(m_bridge.output()), 60000);
        QVERIFY(addresses(m_link->UserList(0)).contains(QStringLiteral("ghost@corvello.test")));
        // dan has published no nickname in these tests, so his name shows that the names are taken
        // from the cache as well.
        QCOMPARE(nameOf(m_link->UserList(0), jid("dan")), QStringLiteral("Dan"));

        // A damaged cache is no roster: set aside, the whole roster fetched, the file mended.
        stop();
        // Cut off in the middle of a string, as a write that was interrupted would leave it, so it
        // cannot be parsed as JSON.
        writeCache(QByteArray("{\"format\": 1, \"account\": \"me@corvello.test\", \"items\": [[\"gho"));
        start();
        QVERIFY2(m_bridge.output().contains(QLatin1String("ignoring the roster cache")), qPrintable(m_bridge.output()));
        QTRY_VERIFY2_WITH_TIMEOUT(m_bridge.output().contains(QLatin1String("roster fetched")), qPrintable(m_bridge.output()), 60000);
        // The invented contact was known only to the file, so it is gone once the roster comes
        // from the server.
        QVERIFY(!addresses(m_link->UserList(0)).contains(QStringLiteral("ghost@corvello.test")));
        QVERIFY(addresses(m_link->UserList(0)).contains(jid("ann")));
        // Stopping writes the file again; the checks below look for a version and for the invented
        // contact being gone.
        stop();
        QVERIFY(!readCache().value(QLatin1String("version")).toString().isEmpty());
        QVERIFY(!readCache().value(QLatin1String("items")).toArray().contains(QJsonArray{QStringLiteral("ghost@corvello.test"), QStringLiteral("Ghost"), QStringLiteral("both")}));
    }

    void serverRestart()
    {
        QCOMPARE(m_link->LocalState(), 2);
        m_server.stop();
        // Losing the server is reported as state 1 with error 0, since nobody's request failed.
        QTRY_VERIFY(m_events->lines.contains(QStringLiteral("local 0 1")));
        QCOMPARE(m_link->LocalState(), 1);
        // Without a session the lists cannot be read: error 24 comes back instead of an empty list
        // that could pass for a roster.
        QCOMPARE(errorNumberOf([&] { m_link->UserList(0).Count(); }), 24);
        QVERIFY2(m_server.start(), qPrintable(m_server.lastError()));
        // Nobody tells the bridge to reconnect; it must do so by itself, and the longer timeout
        // leaves room for its wait between attempts.
        QTRY_COMPARE_WITH_TIMEOUT(m_link->LocalState(), 2, 20000);
        QTRY_VERIFY(m_events->lines.contains(QStringLiteral("local 0 2")));
        QVERIFY(addresses(m_link->UserList(0)).contains(jid("ann")));
    }

    void commandLine_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("message");
        QTest::newRow("serve, nothing set up") << QStringList{"serve"} << QStringLiteral("no account set up");
        // The "/x" is a resource, which makes this a full JID.
        QTest::newRow("serve, not a bare JID") << QStringList{"serve", "--jid", "me@corvello.test/x"}
                                               << QStringLiteral("is not a bare JID");
        QTest::newRow("serve, unreadable CA file")
            << QStringList{"serve", "--ca-file", QCoreApplication::applicationFilePath() + QStringLiteral("/ca.pem")}
            << QStringLiteral("cannot read the CA file"); // under a plain file: there for no one
        // Port numbers end at 65535, so 99999 has to be refused while the arguments are read.
        QTest::newRow("serve, bad port") << QStringList{"serve", "--server", "127.0.0.1:99999"}
                                         << QStringLiteral("is not HOST:PORT");
        // A password is asked for on a terminal only, never taken from an argument or a pipe.
        QTest::newRow("account set, no terminal") << QStringList{"account", "set", "me@corvello.test"}
                                                  << QStringLiteral("asked on a terminal");
        QTest::newRow("account set, extra argument") << QStringList{"account", "set", "me@corvello.test", "secret"}
                                                     << QStringLiteral("usage");
    }

    void commandLine()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, message);
        QProcess p;
        // Both output channels are merged, so the message is found whichever one it was written
        // to.
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(QStringLiteral(CORVELLO_XMPP_EXE), args);
        // Standard input is a pipe that is already at its end, so a program that tried to read a
        // password would not wait for one.
        p.closeWriteChannel();
        QVERIFY(p.waitForFinished(TestTime::bound(10000)));
        const QString output = QString::fromLocal8Bit(p.readAll());
        // Every row is a usage or set-up error and shares exit code 2, which sets them apart from
        // the 1 of a refused sign-in.
        QCOMPARE(p.exitCode(), 2);
        QVERIFY2(output.contains(message), qPrintable(output));
        QProcess show;
        show.start(QStringLiteral(CORVELLO_XMPP_EXE), {QStringLiteral("account"), QStringLiteral("show")});
        QVERIFY(show.waitForFinished(TestTime::bound(10000)));
        QCOMPARE(show.exitCode(), 1); // still nothing set up
    }

    // A secret store that asks the person on the screen before it answers (a keyring to unlock
    // or to make) leaves `account set` waiting as long as they take: it says so rather than
    // hang silently, keeps nothing meanwhile, and says what came of it when the store answers.
    void accountSetWhileTheStoreAsks()
    {
        // The store has to be on the session bus before the program starts and looks for it.
        auto store = std::make_unique<HeldSecretStore>(QDBusConnection::sessionBus());
        QVERIFY(store->start());
        QProcess p;
        p.start(QStringLiteral(CORVELLO_XMPP_EXE), {QStringLiteral("account"), QStringLiteral("set"), jid(me),
                                                    QStringLiteral("--password-stdin")});
        p.write(myPassword.toUtf8() + '\n');
        p.closeWriteChannel();
        QString err;
        // Each read returns only the bytes that are new, so they are gathered in err across the
        // retries; otherwise a message arriving in two pieces would never match.
        QTRY_VERIFY2_WITH_TIMEOUT((err += QString::fromUtf8(p.readAllStandardError())).contains(QLatin1String(
                                      "account: Still waiting for the secret store: it may be asking on the screen")),
                                  qPrintable(err), 20000);
        QCOMPARE(p.state(), QProcess::Running);
        // Shows that the request reached the store, so the wait is for its answer and not for
        // something earlier.
        QVERIFY(store->held() > 0);
        QProcess show;
        show.start(QStringLiteral(CORVELLO_XMPP_EXE), {QStringLiteral("account"), QStringLiteral("show")});
        QVERIFY(show.waitForFinished(10000));
        QCOMPARE(show.exitCode(), 1); // nothing kept while the store has not answered

        // The store refuses in the end: nothing changed, and it says so.
        store.reset();
        QTRY_COMPARE_WITH_TIMEOUT(p.state(), QProcess::NotRunning, 20000);
        err += QString::fromUtf8(p.readAllStandardError());
        QCOMPARE(p.exitCode(), 1);
        QVERIFY2(err.contains(QLatin1String("account: nothing changed")), qPrintable(err));
        // The password must turn up on neither channel, even when keeping it has failed.
        QVERIFY(!(err + QString::fromUtf8(p.readAllStandardOutput())).contains(myPassword));
        show.start(QStringLiteral(CORVELLO_XMPP_EXE), {QStringLiteral("account"), QStringLiteral("show")});
        QVERIFY(show.waitForFinished(10000));
        QCOMPARE(show.exitCode(), 1);
    }

    // One sign-in and out again, as the set-up window tests an account before keeping it.
    void accountCheck_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("trustTestCa");
        QTest::addColumn<bool>("listening");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("message");
        QTest::newRow("signs in") << myPassword << true << true << 0 << QStringLiteral("Signed in as me@corvello.test.");
        QTest::newRow("wrong password") << QStringLiteral("not it") << true << true << 1
                                        << QStringLiteral("wrong JID or password");
        // The certificate is the same in all rows; here the CA file is simply not passed, so the
        // program has no reason to trust it.
        QTest::newRow("untrusted certificate") << myPassword << false << true << 1
                                               << QStringLiteral("certificate is not trusted");
        QTest::newRow("nothing listening") << myPassword << true << false << 1 << QStringLiteral("Nothing is listening at 127.0.0.1:");
    }

    void accountCheck()
    {
        QFETCH(QString, password);
        QFETCH(bool, trustTestCa);
        QFETCH(bool, listening);
        QFETCH(int, exitCode);
        QFETCH(QString, message);
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        // The port is read while the helper still listens, as serverPort() gives 0 once it is
        // closed. Closing it then leaves a port that was free a moment ago, so a connection there
        // is refused at once.
        const quint16 port = listening ? m_server.port() : closed.serverPort();
        closed.close();
        QStringList args{QStringLiteral("account"), QStringLiteral("check"), jid(me), QStringLiteral("--server"),
                         QStringLiteral("127.0.0.1:%1").arg(port), QStringLiteral("--password-stdin")};
        if (trustTestCa)
            args << QStringLiteral("--ca-file") << m_server.caFile();
        QProcess p;
        p.start(QStringLiteral(CORVELLO_XMPP_EXE), args);
        p.write(password.toUtf8() + '\n');
        p.closeWriteChannel();
        QVERIFY(p.waitForFinished(60000));
        const QString out = QString::fromUtf8(p.readAllStandardOutput());
        const QString err = QString::fromUtf8(p.readAllStandardError());
        QCOMPARE(p.exitCode(), exitCode);
        // One sentence on its own line, and nothing else.
        QCOMPARE(out.count(u'\n'), 1);
        QVERIFY2(out.contains(message), qPrintable(out + err));
        // Shown as it is in the set-up window, where the password was just typed.
        QVERIFY2(!out.contains(QLatin1String("account set")), qPrintable(out));
        // This covers the wrong password of the second row too, as password is whatever the row
        // supplied.
        QVERIFY(!(out + err).contains(password));
    }

    void refusedSignIn_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("trustTestCa");
        QTest::addColumn<QString>("message");
        QTest::newRow("wrong password") << QStringLiteral("not it") << true << QStringLiteral("wrong JID or password");
        QTest::newRow("untrusted certificate") << myPassword << false << QStringLiteral("certificate is not trusted");
    }

    void refusedSignIn()
    {
        QFETCH(QString, password);
        QFETCH(bool, trustTestCa);
        QFETCH(QString, message);
        m_bridge.launch(m_server, me, password, trustTestCa);
        // A refused sign-in ends the program with 1. Unlike the lost connection in
        // serverRestart(), it is not tried again.
        QCOMPARE(m_bridge.waitForExit(), 1);
        const QString output = m_bridge.output();
        QVERIFY2(output.contains(message), qPrintable(output));
        // The password came on standard input, not from the secret store `account set` fills.
        QVERIFY2(!output.contains(QLatin1String("account set")), qPrintable(output));
        QVERIFY(!output.contains(myPassword));
    }
};

// Runs on a QCoreApplication, so no display is needed while the event loop for sockets, processes
// and the bus is still there.
QTEST_GUILESS_MAIN(TestXmpp)
#include "tst_xmpp.moc"
