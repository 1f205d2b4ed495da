// SPDX-License-Identifier: GPL-3.0-or-later
#include "ErrorNumber.h"
#include "MessengerApp.h"
#include "MessengerError.h"
#include "MessengerEvents.h"
#include "MessengerLink.h"
#include "MessengerPresence.h"
#include "MessengerUi.h"
#include "PackedFile.h"
#include "PackedList.h"
#include "StandinFixture.h"

#include <QDBusConnection>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

#include <fcntl.h>
#include <memory>
#include <sys/mman.h>
#include <unistd.h>

namespace {
// The demo account has Ann and then Bob on both list 0 and list 3, Ann with state 2 and Bob with
// state 1. Many expected values below count on this order and these states.
const QString me = StandinFixture::ownAddress;
const QString ann = QStringLiteral("ann@example.com");
const QString bob = QStringLiteral("bob@example.com");

// "number: description" of the failure, or an empty text when the call went through.
template <typename F>
QString failureOf(F&& f)
{
    // Only MessengerError is turned into text; any other exception passes through and fails the
    // test that called.
    try {
        f();
    } catch (const MessengerError& e) {
        return QStringLiteral("%1: %2").arg(e.number()).arg(e.description());
    }
    return QString();
}

// Every member as the walk sees it, name and state too.
QStringList members(const MessengerLink& link, int kind)
{
    QStringList out;
    // Asked once, ahead of the loop: Count() is what brings the list up to date, and tests that
    // compare the calls received expect those of a single update.
    const int n = link.UserList(kind).Count();
    for (int k = 0; k < n; ++k) {
        const MessengerUser u = link.UserList(kind).Item(k);
        out << QStringLiteral("%1 %2 %3").arg(u.EmailAddress(), u.FriendlyName()).arg(u.State());
    }
    return out;
}

// Addresses only, in list order. Unlike members() it asks for the count again before each member,
// so use members() where the messenger's calls are counted.
QStringList walk(const MessengerLink& link, int kind)
{
    QStringList out;
    for (int k = 0; k < link.UserList(kind).Count(); ++k)
        out << link.UserList(kind).Item(k).EmailAddress();
    return out;
}

// A messenger, served from this process, whose changes may not fit the list it sent.
class ToldChanges : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.corvello.Messenger")
public:
    // Stays at 1 as long as the link can apply the changes it is told; 2 means that it threw them
    // away and read the whole list again.
    int wholeLists = 0;
    // Filled by the test after the first read, and handed out unchecked by ListChanges.
    MessengerListChangeList changes;

public slots:
    // QtDBus sends the return value as the first result and each non-const reference after it, so
    // the reply is the version, here 1, followed by the members. There is no GetListPacked on this
    // object, so a whole list can only come from here.
    uint GetList(int, MessengerUserDataList& users)
    {
        ++wholeLists;
        users = {{ann, QStringLiteral("Ann"), 2}, {bob, QStringLiteral("Bob"), 1}};
        return 1;
    }
    // Claims with complete that the changes lead all the way from the version asked about to
    // version 2. The link therefore has to find out by itself that a step does not fit.
    uint ListChanges(int, uint, bool& complete, MessengerListChangeList& out)
    {
        complete = true;
        out = changes;
        return 2;
    }
};
} // namespace

// For the "operation" column of failuresCarryNumbers_data. The unnamed namespace is closed and
// opened again around it, because the macro belongs at global scope.
Q_DECLARE_METATYPE(std::function<void(MessengerLink&)>)

namespace {
// A structure of texts and numbers as a signal's argument, of whatever shape.
QVariant structure(const QVariantList& fields)
{
    QDBusArgument arg;
    arg.beginStructure();
    for (const QVariant& f : fields) {
        // An int goes out as a number and anything else as text, so structure({ann, "Ann", 34})
        // has the D-Bus signature (ssi). A bool would become a text here.
        if (f.metaType() == QMetaType::fromType<int>())
            arg << f.toInt();
        else
            arg << f.toString();
    }
    arg.endStructure();
    return QVariant::fromValue(arg);
}
} // namespace

class TestMessenger : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void creatingWithoutMessengerFails();
    void operationsAnswer();
    void failuresCarryNumbers_data();
    void failuresCarryNumbers();
    void everyLinkHearsEveryEvent_data();
    void everyLinkHearsEveryEvent();
    void releasedLinkHearsNothing();
    void linksOfASubscriptionMadeAheadHearLaterEvents();
    void malformedEventsAreDropped_data();
    void malformedEventsAreDropped();
    void walkSeesChangesRightAway();
    void walkTakesTheWholeListAfterMissedVersions();
    void packedListIsReadOnlyWhole_data();
    void packedListIsReadOnlyWhole();
    void packedFileIsReadOnlyAsAFile_data();
    void packedFileIsReadOnlyAsAFile();
    void changesThatDoNotFitCostTheWholeList_data();
    void changesThatDoNotFitCostTheWholeList();
    void survivesMessengerRestart();
    void stoppedMessengerFailsAtOnceUntilItAnswers_data();
    void stoppedMessengerFailsAtOnceUntilItAnswers();
    void refreshReadsAsCountDoes_data();
    void refreshReadsAsCountDoes();
    void refreshOfAStoppedMessengerTimesOut();

private:
    void act(const QStringList& args);
    std::unique_ptr<StandinFixture> m_standin;
};

void TestMessenger::act(const QStringList& args)
{
    QString out;
    const int rc = m_standin->control(args, &out);
    QVERIFY2(rc == 0, qPrintable(args.join(u' ') + QStringLiteral(": ") + out));
}

void TestMessenger::init()
{
    m_standin = std::make_unique<StandinFixture>();
    QVERIFY2(m_standin->startDemoAccount(), qPrintable(m_standin->lastError()));
}

void TestMessenger::cleanup()
{
    m_standin.reset();
}

// Each kind of object has to refuse in its constructor, with NotRunning. A link that already
// exists when the messenger goes away reports NotAvailable instead; see survivesMessengerRestart.
void TestMessenger::creatingWithoutMessengerFails()
{
    m_standin->stop();
    for (const auto& make : std::initializer_list<std::function<void()>>{
             [] { MessengerLink link; }, [] { MessengerApp app; }, [] { MessengerUi ui; }}) {
        try {
            make();
            QFAIL("created a messenger object without a messenger");
        } catch (const MessengerError& e) {
            QCOMPARE(e.number(), int(MessengerError::NotRunning));
            QCOMPARE(e.description(), QStringLiteral("The messenger is not running"));
        }
    }
}

void TestMessenger::operationsAnswer()
{
    MessengerLink link;
    // Connected before the state is set, so that the event cannot be missed.
    QSignalSpy result(&link, &MessengerLink::OnLocalStateChangeResult);
    QCOMPARE(link.LocalSigninName(), me);
    // Accounts are counted from 1, while the members of a list are counted from 0.
    QCOMPARE(link.Accounts().AccountAt(1).FriendlyName(), StandinFixture::ownName);
    QCOMPARE(link.LocalState(), 34);
    link.SetLocalState(10);
    // The new state can be read straight after the call. The event comes later, once the event
    // loop runs, hence the QTRY below.
    QCOMPARE(link.LocalState(), 10);
    QTRY_COMPARE(result.count(), 1);
    QCOMPARE(result.at(0).at(1).toInt(), 10);
    QCOMPARE(result.at(0).at(2).value<MessengerAccount>().SigninName(), me);

    const MessengerUser self = link.GetUser(me, link.Accounts().PrimaryAccount());
    // The own address can be looked up like a contact's, and the state is the one set above.
    QCOMPARE(self.EmailAddress(), me);
    QCOMPARE(self.State(), 10);
    QCOMPARE(link.GetUser(ann, link.Accounts().PrimaryAccount()).FriendlyName(), QStringLiteral("Ann"));

    // A no-break space looks blank but is not empty. It has to come back as set, neither trimmed
    // nor taken for a missing name.
    const QString blank(QChar(0x00A0));
    link.Accounts().PrimaryAccount().SetFriendlyName(blank);
    QCOMPARE(link.Accounts().AccountAt(1).FriendlyName(), blank);

    act({QStringLiteral("mail"), QStringLiteral("7")});
    QCOMPARE(link.UnreadMailCount(0), 7);
    QCOMPARE(walk(link, 0), (QStringList{ann, bob}));
}

void TestMessenger::failuresCarryNumbers_data()
{
    // Each operation gets a link made by the test. It must throw; the number column says with
    // which number.
    QTest::addColumn<std::function<void(MessengerLink&)>>("operation");
    QTest::addColumn<int>("number");
    using Op = std::function<void(MessengerLink&)>;
    // Bob starts with state 1, offline. The link is not used: the operation goes through a
    // MessengerApp of its own.
    QTest::newRow("offline conversation") << Op([](MessengerLink&) { MessengerApp().LaunchConversation(bob); }) << 5;
    QTest::newRow("malformed address") << Op([](MessengerLink& l) { l.GetUser(QStringLiteral("nobody"), l.Accounts().PrimaryAccount()); }) << 21;
    QTest::newRow("empty address") << Op([](MessengerLink& l) { l.GetUser(QString(), l.Accounts().PrimaryAccount()); }) << 21;
    QTest::newRow("unknown list") << Op([](MessengerLink& l) { l.UserList(7); }) << 22;
    QTest::newRow("state outside table") << Op([](MessengerLink& l) { l.SetLocalState(99); }) << 23;
    // There is one account, at index 1, so 2 is the first index outside.
    QTest::newRow("second account") << Op([](MessengerLink& l) { l.Accounts().AccountAt(2); }) << int(MessengerError::SubscriptOutOfRange);
    // Indexes run from 0 to Count() - 1; with two members this asks for Item(2).
    QTest::newRow("past the list") << Op([](MessengerLink& l) { l.UserList(0).Item(l.UserList(0).Count()); }) << int(MessengerError::SubscriptOutOfRange);
    // A default-made MessengerUser stands for nobody, which is another failure than a malformed
    // address.
    QTest::newRow("empty user") << Op([](MessengerLink& l) { l.UserList(0).Add(MessengerUser()); }) << int(MessengerError::ObjectNotSet);
}

// The description has to be there as well as the number, since both are what a caller can show.
void TestMessenger::failuresCarryNumbers()
{
    QFETCH(std::function<void(MessengerLink&)>, operation);
    QFETCH(int, number);
    MessengerLink link;
    try {
        operation(link);
        QFAIL("the operation did not fail");
    } catch (const MessengerError& e) {
        QCOMPARE(e.number(), number);
        QVERIFY(!e.description().isEmpty());
    }
}

void TestMessenger::everyLinkHearsEveryEvent_data()
{
    QTest::addColumn<QStringList>("command");
    // The text made by SIGNAL() lets a row choose which signal is watched. The columns after it
    // describe the user as the event has to carry it, after the change.
    QTest::addColumn<QByteArray>("signal");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("state");

    QTest::newRow("sign in") << QStringList{"sign-in", bob} << QByteArray(SIGNAL(OnUserStateChanged(MessengerUser, int, bool)))
                             << bob << "Bob" << 2;
    QTest::newRow("away") << QStringList{"state", ann, "34"} << QByteArray(SIGNAL(OnUserStateChanged(MessengerUser, int, bool)))
                          << ann << "Ann" << 34;
    // Opening a conversation leaves Ann's state as it was, so the event still carries 2.
    QTest::newRow("opens") << QStringList{"open", ann} << QByteArray(SIGNAL(OnNewSessionRequest(MessengerUser, QString, bool)))
                           << ann << "Ann" << 2;
    QTest::newRow("name") << QStringList{"name", ann, QStringLiteral("آن")}
                          << QByteArray(SIGNAL(OnUserFriendlyNameChangeResult(int, MessengerUser, QString)))
                          << ann << QStringLiteral("آن") << 2;
}

// One change at the messenger must reach each link in the process once. Both spies are set before
// the command is given, so neither can miss it.
void TestMessenger::everyLinkHearsEveryEvent()
{
    QFETCH(QStringList, command);
    QFETCH(QByteArray, signal);
    QFETCH(QString, address);
    QFETCH(QString, name);
    QFETCH(int, state);

    MessengerLink first;
    MessengerLink second;
    QSignalSpy a(&first, signal.constData());
    QSignalSpy b(&second, signal.constData());
    act(command);
    QTRY_COMPARE(a.count(), 1);
    QTRY_COMPARE(b.count(), 1);
    for (QSignalSpy* spy : {&a, &b}) {
        const QVariantList args = spy->takeFirst();
        // The user is the first argument of every event but the name change, where it is second.
        const auto user = args.at(args.at(0).canConvert<MessengerUser>() ? 0 : 1).value<MessengerUser>();
        QCOMPARE(user.EmailAddress(), address);
        QCOMPARE(user.FriendlyName(), name);
        QCOMPARE(user.State(), state);
    }
}

// The released link is gone before the change is made. That it heard nothing can be checked only
// once the event has surely been handed out, and the mail event is used to tell that.
void TestMessenger::releasedLinkHearsNothing()
{
    MessengerLink kept;
    auto released = std::make_unique<MessengerLink>();
    QSignalSpy keptSpy(&kept, &MessengerLink::OnUserStateChanged);
    QSignalSpy mail(&kept, &MessengerLink::OnUnreadEmailChanged);
    // A plain counter stays readable after the link it watched has been deleted.
    int releasedEvents = 0;
    connect(released.get(), &MessengerLink::OnUserStateChanged, this, [&] { ++releasedEvents; });
    released.reset();
    act({QStringLiteral("state"), ann, QStringLiteral("10")});
    // Sent after the state change, so once the kept link has heard it, the earlier event has been
    // through as well, and a count of 0 for the released link means something.
    act({QStringLiteral("mail"), QStringLiteral("3")});
    QTRY_COMPARE(keptSpy.count(), 1);
    // This argument is the state before the change: Ann goes from 2 to 10.
    QCOMPARE(keptSpy.at(0).at(1).toInt(), 2);
    QTRY_COMPARE(mail.count(), 1);
    QCOMPARE(mail.at(0).at(1).toInt(), 3);
    QCOMPARE(releasedEvents, 0);

    MessengerLink quiet(MessengerLink::Events::Off);
    QSignalSpy quietSpy(&quiet, &MessengerLink::OnUserStateChanged);
    act({QStringLiteral("state"), ann, QStringLiteral("2")});
    // The kept link hears the event and so shows that it arrived; only then does the 0 of the link
    // made with Events::Off prove anything.
    QTRY_COMPARE(keptSpy.count(), 2);
    QCOMPARE(quietSpy.count(), 0);
}

void TestMessenger::linksOfASubscriptionMadeAheadHearLaterEvents()
{
    // As the program starts: subscribed on a worker before any link is made.
    MessengerEvents::subscribeAhead();
    MessengerLink first;
    QSignalSpy firstSpy(&first, &MessengerLink::OnUserStateChanged);
    act({QStringLiteral("state"), ann, QStringLiteral("10")});
    QTRY_COMPARE(firstSpy.count(), 1);
    QCOMPARE(firstSpy.at(0).at(0).value<MessengerUser>().State(), 10);
    // One made after that event was heard hears only what comes after it.
    MessengerLink second;
    QSignalSpy secondSpy(&second, &MessengerLink::OnUserStateChanged);
    act({QStringLiteral("state"), ann, QStringLiteral("34")});
    QTRY_COMPARE(secondSpy.count(), 1);
    // The first event the second link hears is 34; the earlier 10 was not handed to it afterwards.
    QCOMPARE(secondSpy.at(0).at(0).value<MessengerUser>().State(), 34);
    // One for each change. An event delivered twice to the first link would show here as a larger
    // count.
    QCOMPARE(firstSpy.count(), 2);
}

// Each row pairs arguments that do not have the event's shape with ones that do. Nothing may be
// converted or filled in: a count sent as the text "3" is as wrong as a missing argument.
void TestMessenger::malformedEventsAreDropped_data()
{
    QTest::addColumn<QString>("event");
    QTest::addColumn<QVariantList>("malformed");
    QTest::addColumn<QVariantList>("wellFormed");
    QTest::addColumn<QByteArray>("signal");
    const QVariant user = structure({ann, QStringLiteral("Ann"), 34});
    const QByteArray stateChanged = SIGNAL(OnUserStateChanged(MessengerUser, int, bool));
    // The user now has state 34, and 2 is the state before.
    const QVariantList state{user, 2, false};
    QTest::newRow("address for a user") << "OnUserStateChanged" << QVariantList{ann, 2, false} << state << stateChanged;
    // The structure has the signature (ss) here, where (ssi) is expected.
    QTest::newRow("user without a state") << "OnUserStateChanged"
                                          << QVariantList{structure({ann, QStringLiteral("Ann")}), 2, false} << state
                                          << stateChanged;
    QTest::newRow("no previous state") << "OnUserStateChanged" << QVariantList{user, false} << state << stateChanged;
    QTest::newRow("one more") << "OnUserStateChanged" << QVariantList{user, 2, false, 1} << state << stateChanged;
    QTest::newRow("count as text") << "OnUnreadEmailChanged" << QVariantList{0, QStringLiteral("3"), false}
                                   << QVariantList{0, 3, false} << QByteArray(SIGNAL(OnUnreadEmailChanged(int, int, bool)));
    QTest::newRow("a session of none") << "OnUserLeave" << QVariantList{user} << QVariantList{user, QStringLiteral("session-1")}
                                       << QByteArray(SIGNAL(OnUserLeave(MessengerUser, QString)));
}

void TestMessenger::malformedEventsAreDropped()
{
    QFETCH(QString, event);
    QFETCH(QVariantList, malformed);
    QFETCH(QVariantList, wellFormed);
    QFETCH(QByteArray, signal);
    // Frees the bus name, which this process takes over below.
    m_standin->stop();
    // A messenger served from this process, its events sent as they are built here.
    QObject messenger;
    QDBusConnection bus = QDBusConnection::sessionBus();
    // The object has none of the messenger's methods, so the test may only listen on the link and
    // not call operations on it.
    QVERIFY(bus.registerObject(QString::fromLatin1(MessengerBus::path), &messenger));
    QVERIFY(bus.registerService(QString::fromLatin1(MessengerBus::service)));
    {
        // Lives in a block of its own, so the link is gone before the name and the object are
        // withdrawn.
        MessengerLink link;
        QSignalSpy spy(&link, signal.constData());
        const auto send = [&](const QVariantList& arguments) {
            QDBusMessage m = QDBusMessage::createSignal(QString::fromLatin1(MessengerBus::path),
                                                        QString::fromLatin1(MessengerBus::interface), event);
            m.setArguments(arguments);
            // Inside the lambda QVERIFY returns from the lambda only; the test itself goes on.
            QVERIFY(bus.send(m));
        };
        // In order: had the first come through, it would be the first one heard.
        send(malformed);
        // The bus keeps the order of messages from one sender, so one event in the spy, and this
        // one, shows that the malformed one was dropped.
        send(wellFormed);
        QTRY_COMPARE(spy.count(), 1);
        const QVariantList heard = spy.takeFirst();
        // A heard user is a MessengerUser while the sent one is a raw structure, so the two cannot
        // be compared directly and its fields are checked one by one. The second argument is the
        // previous state or the session, depending on the row.
        if (heard.at(0).canConvert<MessengerUser>()) {
            QCOMPARE(heard.at(0).value<MessengerUser>().EmailAddress(), ann);
            QCOMPARE(heard.at(0).value<MessengerUser>().State(), 34);
            QCOMPARE(heard.at(1), wellFormed.at(1));
        } else {
            QCOMPARE(heard, wellFormed);
        }
    }
    bus.unregisterService(QString::fromLatin1(MessengerBus::service));
    bus.unregisterObject(QString::fromLatin1(MessengerBus::path));
}

// Every walk has to show the list as it is now, without help from events: the link has them off,
// and no event loop runs between a change and the walk that follows it.
void TestMessenger::walkSeesChangesRightAway()
{
    MessengerLink link(MessengerLink::Events::Off);
    QCOMPARE(walk(link, 0), (QStringList{ann, bob}));
    QCOMPARE(walk(link, 3), (QStringList{ann, bob}));

    // Changed by someone else, with no event loop run in between.
    act({QStringLiteral("join"), QStringLiteral("cy@example.com"), QStringLiteral("Cy")});
    // Takes Ann off list 3 only; on list 0 she stays.
    act({QStringLiteral("lists-user"), ann, QStringLiteral("no")});
    QCOMPARE(walk(link, 0), (QStringList{ann, bob, QStringLiteral("cy@example.com")}));
    QCOMPARE(walk(link, 3), (QStringList{bob, QStringLiteral("cy@example.com")}));

    // Changed through this very link.
    const MessengerUser self = link.GetUser(me, link.Accounts().PrimaryAccount());
    // A member that is added goes to the end: after Ann, Bob and Cy it has index 3.
    link.UserList(0).Add(self);
    QCOMPARE(walk(link, 0).last(), me);
    QCOMPARE(link.UserList(0).Item(3).FriendlyName(), StandinFixture::ownName);
    link.UserList(0).Remove(self);
    QCOMPARE(walk(link, 0).size(), 3);

    // A member's new state is part of the list it is read from.
    act({QStringLiteral("state"), ann, QStringLiteral("50")});
    // Count() fetches what changed, and Item() then reads from the updated list.
    QCOMPARE(link.UserList(0).Count(), 3);
    QCOMPARE(link.UserList(0).Item(0).State(), 50);
}

void TestMessenger::walkTakesTheWholeListAfterMissedVersions()
{
    MessengerLink link(MessengerLink::Events::Off);
    // This first read leaves the link with version 1 of the list, the version it names when it
    // asks for changes later.
    QCOMPARE(members(link, 0).size(), 2);
    // More changes than the messenger keeps, made by someone else meanwhile.
    act({QStringLiteral("burst"), ann, QStringLiteral("10001")});
    // Drops the calls made so far, so that received() holds only those of the next read.
    m_standin->clearReceived();
    const QStringList after = members(link, 0);
    // The link first asks what changed since version 1, learns that the messenger cannot tell all
    // of it any more, and then fetches the whole list.
    QCOMPARE(m_standin->received(), (QStringList{QStringLiteral("ListChanges(0, 1)"), QStringLiteral("GetListPacked(0)")}));
    // A link that has read nothing yet has no old list to build on, so its view is the yardstick
    // for the updated one.
    MessengerLink fresh(MessengerLink::Events::Off);
    QCOMPARE(after, members(fresh, 0));
    QCOMPARE(link.UserList(0).Item(0).State(), 34);
}

// Either all bytes make up a list exactly, or nothing is read. The rows cut the bytes short, add
// to them, or make an inner number claim more than there is.
void TestMessenger::packedListIsReadOnlyWhole_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("whole");
    // What a whole list reads as: its addresses, then its names.
    QTest::addColumn<QStringList>("texts");
    // The texts cover an empty name, letters outside ASCII and a character that takes two QChars,
    // so a length counted in the wrong unit would show.
    const QStringList addresses{ann, QStringLiteral("\u0633@example.com"), QStringLiteral("zo\u00eb@example.com")};
    const QStringList names{QStringLiteral("Ann \U0001F600"), QString(), QStringLiteral("Zo\u00eb \u0633\u0627\u0645\u064a")};
    const QByteArray packed = PackedList::pack(addresses, names, {2, 34, 1});
    QTest::newRow("as packed") << packed << true << addresses + names;
    // A list without members is whole and still has bytes of its own; no bytes at all, in the next
    // row, is not a list.
    QTest::newRow("no member") << PackedList::pack({}, {}, {}) << true << QStringList();
    QTest::newRow("empty") << QByteArray() << false << QStringList();
    QTest::newRow("cut short") << packed.left(packed.size() - 1) << false << QStringList();
    QTest::newRow("cut in a text") << packed.left(10) << false << QStringList();
    QTest::newRow("bytes left over") << packed + QByteArray(1, '\0') << false << QStringList();
    QByteArray lying = packed;
    // Only bytes 0 and 3 change. The size and all other bytes stay as packed, so it is the count
    // alone that no longer fits.
    lying[0] = '\xff';
    lying[3] = '\x7f';
    QTest::newRow("count beyond the bytes") << lying << false << QStringList();
    QByteArray longText = packed;
    // One byte is enough to make the length of a text reach past the end, while the count stays
    // right.
    longText[7] = '\x7f';
    QTest::newRow("text longer than the bytes") << longText << false << QStringList();
}

void TestMessenger::packedListIsReadOnlyWhole()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, whole);
    QFETCH(QStringList, texts);
    // Not empty to begin with, so a refused unpack has to clear it and not just leave it
    // untouched.
    QStringList addresses{QStringLiteral("left over")};
    QStringList names;
    QList<int> states;
    QCOMPARE(PackedList::unpack(bytes, &addresses, &names, &states), whole);
    if (!whole) {
        // All three lists end up empty, so no caller can go on with addresses that lack names or
        // states.
        QVERIFY(addresses.isEmpty() && names.isEmpty() && states.isEmpty());
        return;
    }
    QCOMPARE(addresses + names, texts);
    // Packing again has to give the same bytes. This is also what checks the states, which are not
    // compared by themselves.
    QCOMPARE(PackedList::pack(addresses, names, states), bytes);
    // Joined together, addresses and names do not show where one ends and the other begins; the
    // sizes do.
    QCOMPARE(names.size(), addresses.size());
    QCOMPARE(states.size(), addresses.size());
}

void TestMessenger::packedFileIsReadOnlyAsAFile_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("read");
    QTest::newRow("sealed memory file") << "sealed" << true;
    QTest::newRow("memory file that can still change") << "unsealed" << true;
    QTest::newRow("empty list") << "empty" << true;
    QTest::newRow("pipe") << "pipe" << false;
    QTest::newRow("larger than a list can be") << "huge" << false;
    QTest::newRow("closed") << "closed" << false;
}

// Builds one kind of descriptor per row and hands it to PackedFile::read, which must give the
// exact bytes or nothing. The test owns the descriptors and closes them itself at the end.
void TestMessenger::packedFileIsReadOnlyAsAFile()
{
    QFETCH(QString, kind);
    QFETCH(bool, read);
    const QByteArray bytes = PackedList::pack({ann, bob}, {QStringLiteral("Ann"), QStringLiteral("Bob")}, {2, 1});
    int fd = -1;
    int other = -1;
    if (kind == QLatin1String("sealed")) {
        fd = PackedFile::make(bytes);
        // Sealed: nobody can change what a reader maps.
        QCOMPARE(::write(fd, "x", 1), ssize_t(-1));
        // Shrinking matters as much as writing: a reader that touches mapped pages past a file's
        // new end is killed by SIGBUS.
        QCOMPARE(ftruncate(fd, 1), -1);
    } else if (kind == QLatin1String("unsealed") || kind == QLatin1String("huge")) {
        // Made without PackedFile::make and so without seals; it still has to be read, with the
        // same bytes as a sealed one.
        fd = memfd_create("test-list", MFD_CLOEXEC);
        QCOMPARE(::write(fd, bytes.constData(), size_t(bytes.size())), ssize_t(bytes.size()));
        if (kind == QLatin1String("huge"))
            QCOMPARE(ftruncate(fd, PackedFile::largest + 1), 0);
    } else if (kind == QLatin1String("empty")) {
        // A file of size 0 cannot be mapped, as mmap refuses a length of 0, yet it has to read as
        // empty bytes and not as a failure.
        fd = PackedFile::make({});
    } else if (kind == QLatin1String("pipe")) {
        int ends[2];
        QCOMPARE(pipe(ends), 0);
        // Valid bytes wait in the pipe, so it is refused for what it is and not for what it holds.
        QCOMPARE(::write(ends[1], bytes.constData(), size_t(bytes.size())), ssize_t(bytes.size()));
        fd = ends[0];
        // The writing end stays open during the read. Code that read the pipe to its end would
        // block here.
        other = ends[1];
    } else {
        // The number was valid once but no longer names an open file.
        fd = PackedFile::make(bytes);
        ::close(fd);
    }
    QVERIFY(kind == QLatin1String("closed") || fd >= 0);
    {
        // In a block of its own, so that the contents are given up before the descriptor is
        // closed.
        const std::optional<PackedFile::Contents> contents = PackedFile::read(fd);
        QCOMPARE(contents.has_value(), read);
        if (read)
            QCOMPARE(contents->bytes().toByteArray(), kind == QLatin1String("empty") ? QByteArray() : bytes);
    }
    // Closing it a second time could hit another file that has been given the same number since.
    if (kind != QLatin1String("closed"))
        ::close(fd);
    if (other >= 0)
        ::close(other);
}

void TestMessenger::changesThatDoNotFitCostTheWholeList_data()
{
    QTest::addColumn<MessengerListChangeList>("changes");
    QTest::addColumn<QStringList>("walk");
    QTest::addColumn<int>("wholeLists");
    using C = MessengerListChange;
    // What GetList of ToldChanges sends, in the form of members(). Rows whose changes do not fit
    // must end with exactly this again, read as a second whole list.
    const QStringList sent{QStringLiteral("ann@example.com Ann 2"), QStringLiteral("bob@example.com Bob 1")};
    // From Ann 2, Bob 1: setting index 1 gives Bob 2, removing index 0 leaves Bob alone, and
    // inserting at index 1, equal to the length, appends Cy. Each index refers to the list as the
    // steps before it left it.
    QTest::newRow("fitting")
        << MessengerListChangeList{{C::Set, 1, {bob, QStringLiteral("Bob"), 2}}, {C::Remove, 0, {ann, QStringLiteral("Ann"), 2}},
                                   {C::Insert, 1, {QStringLiteral("cy@example.com"), QStringLiteral("Cy"), 1}}}
        << QStringList{QStringLiteral("bob@example.com Bob 2"), QStringLiteral("cy@example.com Cy 1")} << 1;
    QTest::newRow("set past the end") << MessengerListChangeList{{C::Set, 2, {bob, QStringLiteral("B"), 2}}} << sent << 2;
    // Index 0 exists but holds Ann, so the address in a change is checked against the member at
    // that place.
    QTest::newRow("set of another") << MessengerListChangeList{{C::Set, 0, {bob, QStringLiteral("B"), 2}}} << sent << 2;
    QTest::newRow("removal of another") << MessengerListChangeList{{C::Remove, 1, {ann, QStringLiteral("Ann"), 2}}} << sent << 2;
    // With two members, 2 would still append; 3 is the first index that leaves a gap.
    QTest::newRow("insert past the end") << MessengerListChangeList{{C::Insert, 3, {bob, QStringLiteral("B"), 2}}} << sent << 2;
    QTest::newRow("negative index") << MessengerListChangeList{{C::Remove, -1, {bob, QStringLiteral("Bob"), 1}}} << sent << 2;
    QTest::newRow("unknown step") << MessengerListChangeList{{7, 0, {ann, QStringLiteral("Ann"), 2}}} << sent << 2;
}

void TestMessenger::changesThatDoNotFitCostTheWholeList()
{
    QFETCH(MessengerListChangeList, changes);
    QFETCH(QStringList, walk);
    QFETCH(int, wholeLists);
    m_standin->stop();
    ToldChanges told;
    QDBusConnection bus = QDBusConnection::sessionBus();
    // ExportAllSlots is what makes GetList and ListChanges callable over the bus.
    QVERIFY(bus.registerObject(QString::fromLatin1(MessengerBus::path), &told, QDBusConnection::ExportAllSlots));
    QVERIFY(bus.registerService(QString::fromLatin1(MessengerBus::service)));
    {
        MessengerLink link(MessengerLink::Events::Off);
        // The first read: it fetches the whole list as version 1 and brings wholeLists to 1.
        QCOMPARE(link.UserList(0).Count(), 2);
        // Set only now, so the changes are met by a link that already has a list to apply them to.
        told.changes = changes;
        QCOMPARE(members(link, 0), walk);
        QCOMPARE(told.wholeLists, wholeLists);
    }
    bus.unregisterService(QString::fromLatin1(MessengerBus::service));
    bus.unregisterObject(QString::fromLatin1(MessengerBus::path));
}

// The link made before the messenger stopped is used throughout. It has to fail while there is no
// messenger, then work and hear events again without being made anew.
void TestMessenger::survivesMessengerRestart()
{
    MessengerLink link;
    QSignalSpy events(&link, &MessengerLink::OnUserStateChanged);
    QCOMPARE(walk(link, 0).size(), 2);

    // Kept to make sure that start() comes back with the same profile, and so with the same
    // account and contacts.
    const QString profile = m_standin->profilePath();
    m_standin->stop();
    QCOMPARE(errorNumberOf([&] { link.LocalState(); }), int(MessengerError::NotAvailable));
    QCOMPARE(errorNumberOf([&] { link.UserList(0).Count(); }), int(MessengerError::NotAvailable));

    // Back with the same profile: the same link works and hears events again.
    QVERIFY2(m_standin->start(), qPrintable(m_standin->lastError()));
    QCOMPARE(m_standin->profilePath(), profile);
    QCOMPARE(link.LocalSigninName(), me);
    QCOMPARE(walk(link, 0), (QStringList{ann, bob}));
    act({QStringLiteral("state"), ann, QStringLiteral("14")});
    // The spy was connected before the restart, so the event comes through a subscription that
    // outlived the old process.
    QTRY_COMPARE(events.count(), 1);
    QCOMPARE(events.at(0).at(0).value<MessengerUser>().State(), 14);
}

void TestMessenger::stoppedMessengerFailsAtOnceUntilItAnswers_data()
{
    QTest::addColumn<bool>("replaced");
    QTest::addColumn<int>("stateAfter");
    // Resumed, it carries out the one call that timed out; killed, it never does.
    QTest::newRow("answers again") << false << 10;
    QTest::newRow("killed and started anew") << true << 34;
}

// A paused messenger keeps its bus name but answers nothing. The first call has to find that out
// by timing out; from then on calls from any object fail at once, until the messenger answers
// again.
void TestMessenger::stoppedMessengerFailsAtOnceUntilItAnswers()
{
    QFETCH(bool, replaced);
    QFETCH(int, stateAfter);
    MessengerLink link;
    MessengerLink other(MessengerLink::Events::Off);
    QSignalSpy events(&link, &MessengerLink::OnUserStateChanged);
    QCOMPARE(walk(link, 0).size(), 2);
    // From here on received() tells which calls made during the pause ever reached the messenger.
    m_standin->clearReceived();
    QVERIFY(m_standin->pause());

    const QString notAnswering = QStringLiteral("%1: The messenger is not answering").arg(MessengerError::NotAvailable);
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(failureOf([&] { link.SetLocalState(10); }), notAnswering);
    // One time-out, not two: a busy machine may add to it, but never a whole second one.
    QVERIFY2(clock.elapsed() < 2 * MessengerPresence::callTimeoutMs, qPrintable(QString::number(clock.elapsed())));

    // Every object, old or made now, fails the same way without sending anything.
    const std::function<void()> further[] = {
        [&] { link.SetLocalState(10); },
        [&] { other.LocalSigninName(); },
        [&] { other.UserList(0).Count(); },
        [&] { link.Accounts().PrimaryAccount().SetFriendlyName(QStringLiteral("x")); },
        [&] { MessengerLink().UnreadMailCount(0); },
        [] { MessengerApp().LaunchConversation(ann); },
        [] { MessengerUi().ShowInbox(); },
    };
    // All give the same text as the call that timed out. That nothing was sent shows after the
    // resume: received() has one SetLocalState(10), though two were asked for.
    for (const auto& call : further)
        QCOMPARE(failureOf(call), notAnswering);

    if (replaced) {
        m_standin->stop();
        QVERIFY2(m_standin->start(), qPrintable(m_standin->lastError()));
    } else {
        QVERIFY(m_standin->resume());
    }
    // No call is made to find this out; it turns true while the event loop runs.
    QTRY_VERIFY(MessengerPresence::instance().isAnswering());
    if (!replaced)
        QCOMPARE(m_standin->received(), QStringList{QStringLiteral("SetLocalState(10)")});
    QCOMPARE(other.LocalState(), stateAfter);
    QCOMPARE(walk(other, 0), (QStringList{ann, bob}));
    act({QStringLiteral("state"), bob, QStringLiteral("2")});
    // Bob's change arrives as a single event, so the subscription still works after the pause or
    // restart.
    QTRY_COMPARE(events.count(), 1);
}

void TestMessenger::refreshReadsAsCountDoes_data()
{
    // Columns: the list to refresh, whether the link has read it before, what changes in between,
    // and the exact calls the refresh may make.
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("readBefore");
    QTest::addColumn<QStringList>("change");
    QTest::addColumn<QStringList>("calls");
    const QStringList none;
    QTest::newRow("contact list") << 0 << false << none << QStringList{QStringLiteral("GetListPacked(0)")};
    QTest::newRow("reverse list") << 3 << false << none << QStringList{QStringLiteral("GetListPacked(3)")};
    // Once read, a list is brought up to date with what changed since, in one call.
    const QStringList since0{QStringLiteral("ListChanges(0, 1)")};
    // Even with nothing changed the link has to ask. The arguments are the list and the version
    // the link holds.
    QTest::newRow("unchanged since read") << 0 << true << none << since0;
    QTest::newRow("state changed since read") << 0 << true << QStringList{QStringLiteral("state"), ann, QStringLiteral("14")}
                                              << since0;
    QTest::newRow("name changed since read") << 3 << true << QStringList{QStringLiteral("name"), bob, QStringLiteral("Robert")}
                                             << QStringList{QStringLiteral("ListChanges(3, 1)")};
    QTest::newRow("joined since read") << 0 << true << QStringList{QStringLiteral("join"), QStringLiteral("cy@example.com"), QStringLiteral("Cy")}
                                       << since0;
    QTest::newRow("left since read") << 3 << true << QStringList{QStringLiteral("lists-user"), ann, QStringLiteral("no")}
                                     << QStringList{QStringLiteral("ListChanges(3, 1)")};
    // More changes than the messenger keeps: only the whole list can bring it up to date.
    QTest::newRow("versions missed since read") << 0 << true << QStringList{QStringLiteral("burst"), ann, QStringLiteral("10001")}
                                                << QStringList{QStringLiteral("ListChanges(0, 1)"), QStringLiteral("GetListPacked(0)")};
    QTest::newRow("unknown list") << 7 << false << none << QStringList{QStringLiteral("GetListPacked(7)")};
    // "signout" is no command for act(): the test turns it into a call on the link.
    QTest::newRow("signed out") << 0 << false << QStringList{QStringLiteral("signout")}
                                << QStringList{QStringLiteral("GetListPacked(0)")};
}

// A refresh works without blocking and has to do what a blocking Count() does: the same calls, the
// same failures, the same list. A second link that reads by blocking gives the values to compare
// with.
void TestMessenger::refreshReadsAsCountDoes()
{
    QFETCH(int, kind);
    QFETCH(bool, readBefore);
    QFETCH(QStringList, change);
    QFETCH(QStringList, calls);
    MessengerLink link(MessengerLink::Events::Off);
    // News of this stand-in's start, queued before the link's first answer, would void the cache.
    QCoreApplication::processEvents();
    if (readBefore)
        members(link, kind);
    // Signing out is done by setting the own state to 1 through the link.
    if (change == QStringList{QStringLiteral("signout")})
        link.SetLocalState(1);
    else if (!change.isEmpty())
        act(change);
    m_standin->clearReceived();
    const MessengerListRefresh refresh = link.RefreshUserList(kind);
    // The answer is taken in by the event loop, which the QTRY macro runs while it waits.
    QTRY_VERIFY(refresh.isDone());
    QCOMPARE(m_standin->received(), calls);

    MessengerLink blocking(MessengerLink::Events::Off);
    const QString error = failureOf([&] { refresh.check(); });
    // Either both texts are empty or both name the same failure, as for the unknown list and after
    // signing out; those rows end here.
    QCOMPARE(error, failureOf([&] { blocking.UserList(kind).Count(); }));
    if (!error.isEmpty())
        return;
    // The walk after it takes the list from what the refresh brought in.
    m_standin->clearReceived();
    const QStringList refreshed = members(link, kind);
    // "GetList" also matches GetListPacked. A ListChanges call is allowed, since the walk may
    // still ask what is new.
    QVERIFY2(!m_standin->received().join(u' ').contains(QLatin1String("GetList")),
             qPrintable(m_standin->received().join(u' ')));
    QCOMPARE(refreshed, members(blocking, kind));
    // Two empty lists would be equal as well, so the comparison above counts only if there are
    // members.
    QVERIFY(!refreshed.isEmpty());
}

// The time-out is met here by a refresh and not by a blocking call, and it must have the same
// effect: one wait, then failure at once for every link.
void TestMessenger::refreshOfAStoppedMessengerTimesOut()
{
    MessengerLink link(MessengerLink::Events::Off);
    // Paused after the link is made, so that making it still succeeds.
    QVERIFY(m_standin->pause());
    QElapsedTimer clock;
    clock.start();
    const MessengerListRefresh refresh = link.RefreshUserList(0);
    QTRY_VERIFY_WITH_TIMEOUT(refresh.isDone(), 5000);
    QVERIFY2(clock.elapsed() < 2 * MessengerPresence::callTimeoutMs, qPrintable(QString::number(clock.elapsed())));
    const QString notAnswering = QStringLiteral("%1: The messenger is not answering").arg(MessengerError::NotAvailable);
    QCOMPARE(failureOf([&] { refresh.check(); }), notAnswering);
    // The verdict holds for every link, as after a blocking call that timed out.
    clock.restart();
    QCOMPARE(failureOf([] { MessengerLink().UserList(3).Count(); }), notAnswering);
    // check() is called straight after the refresh is started, with no event loop in between, so
    // the failure must be known by the time RefreshUserList returns.
    QCOMPARE(failureOf([&] { link.RefreshUserList(3).check(); }), notAnswering);
    // At once: not one more time-out.
    QVERIFY2(clock.elapsed() < MessengerPresence::callTimeoutMs, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(m_standin->resume());
    // MessengerPresence is one object for the whole process. Waiting until it sees the messenger
    // answer keeps the verdict from reaching the next test.
    QTRY_VERIFY(MessengerPresence::instance().isAnswering());
}

// Creates the application object before any test runs; D-Bus signals and finished refreshes are
// delivered by its event loop. The moc output below is needed because TestMessenger and
// ToldChanges, both with Q_OBJECT, are defined in a .cpp file.
QTEST_MAIN(TestMessenger)
#include "tst_messenger.moc"
