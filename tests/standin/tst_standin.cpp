// SPDX-License-Identifier: GPL-3.0-or-later
#include "MessengerModel.h"
#include "MessengerUserData.h"
#include "OperationLog.h"
#include "Profile.h"
#include "ProfileFile.h"
#include "StandinProcess.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusServiceWatcher>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>

#include <csignal>
#include <cstring>

#include <unistd.h>

namespace {

const QString me = QStringLiteral("me@example.com");
const QString ann = QStringLiteral("ann@example.com");
const QString bob = QStringLiteral("bob@example.com");
const QString cy = QStringLiteral("cy@example.com");
const QString dan = QStringLiteral("dan@example.com");
// A no-break space is a name that looks blank without being empty. An empty name is refused, so
// the two must not be treated alike.
const QString nbsp(QChar(0x00A0));

// Ann and Bob list each other with the user; Cy dropped the user; Dan lists the user only.
const char fixtureProfile[] = R"({
  "account": {"address": "me@example.com", "name": "Me", "state": 2},
  "people": [
    {"address": "ann@example.com", "name": "Ann", "state": 2},
    {"address": "bob@example.com", "name": "Bob", "state": 1},
    {"address": "cy@example.com", "name": "Cy", "state": 34},
    {"address": "dan@example.com", "name": "Dan", "state": 2}
  ],
  "contactList": ["ann@example.com", "bob@example.com", "cy@example.com"],
  "reverseList": ["ann@example.com", "bob@example.com", "dan@example.com"],
  "unreadMail": {"0": 2}
})";

// Parsed anew at each call, so a test can alter its copy without touching the next test's.
QJsonObject fixture()
{
    return QJsonDocument::fromJson(fixtureProfile).object();
}

// Blocks for the reply and hands back the whole message, errors included, so that a test can look
// at the refusal itself.
QDBusMessage busCall(const char* interface, const QString& method, const QVariantList& args = {})
{
    return QDBusConnection::sessionBus().call(MessengerBus::call(interface, method, args));
}

QDBusMessage messenger(const QString& method, const QVariantList& args = {})
{
    return busCall(MessengerBus::interface, method, args);
}

// Goes to the control interface, which plays the part of the other people and of the server.
QDBusMessage control(const QString& method, const QVariantList& args = {})
{
    return busCall(MessengerBus::controlInterface, method, args);
}

// The number of a refusal, 0 for a plain answer, -1 for any other error.
int errorNumber(const QDBusMessage& reply)
{
    if (reply.type() != QDBusMessage::ErrorMessage)
        return 0;
    // The number is the tail of the error's name: the prefix followed by 24 gives 24. Errors
    // without the prefix, such as the bus's own when nobody serves, become -1 and so cannot pass
    // for a refusal.
    const QString prefix = QString::fromLatin1(MessengerBus::errorPrefix);
    return reply.errorName().startsWith(prefix) ? reply.errorName().mid(prefix.size()).toInt() : -1;
}

QString profileNow()
{
    return control(QStringLiteral("Profile")).arguments().value(0).toString();
}

QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    // A file that cannot be opened gives a marker that is not JSON, so it cannot be taken for an
    // empty file or a profile.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

// Replaces the whole file. Its destructor closes it, so the bytes are there for another process
// once this returns.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// The profile as the next start reads it: the file with its journal replayed.
QByteArray onDisk(const QString& path)
{
    Profile p;
    QString fault;
    ProfileFile file(path);
    // A file that cannot be read gives its fault as the text, which then shows up in the failed
    // comparison.
    return file.load(&p, &fault) == ProfileFile::Load::Read ? p.toJson() : fault.toUtf8();
}

// A bare string goes into an array of one, since a JSON document holds an array or an object.
// Cutting off the brackets leaves the literal: ["a"] has 5 bytes, and the 3 from index 1 are "a"
// with its quotes.
QString quote(const QString& s)
{
    const QByteArray a = QJsonDocument(QJsonArray{s}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(a.mid(1, a.size() - 2));
}

QString render(const QVariant& v)
{
    // Signals are taken as raw messages, so a structure arrives still packed. It is unpacked here
    // as a user, the one structure that the signals in these tests carry.
    if (v.canConvert<QDBusArgument>()) {
        MessengerUserData u;
        v.value<QDBusArgument>() >> u;
        return QStringLiteral("(%1, %2, %3)").arg(quote(u.address), quote(u.friendlyName)).arg(u.state);
    }
    if (v.typeId() == QMetaType::QString)
        return quote(v.toString());
    if (v.typeId() == QMetaType::Bool)
        return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    // Numbers end up here and are written without quotes, which keeps 1 and "1" apart in the
    // expected texts.
    return v.toString();
}

// The code stays -1 when the program did not finish in time or crashed, so it differs from every
// exit code the tests expect.
struct Cli {
    int code = -1;
    QString out;
    QString err;
};

Cli cli(const QStringList& args)
{
    QProcess p;
    p.start(StandinProcess::executable(), args);
    Cli r;
    // A program still running at this point is killed as the QProcess goes out of scope, so a hang
    // costs the test its time limit and no more.
    if (!p.waitForFinished(TestTime::bound(30000)))
        return r;
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

} // namespace

// Every signal of the messenger interface, rendered as `Name(arg, arg)` in arrival order. The
// version of ListsChanged is left out: what matters here is that it comes, and before the event.
class BusRecorder : public QObject {
    Q_OBJECT
public:
    // An empty signal name subscribes to every signal of the interface. One that a test does not
    // expect is therefore recorded too, and fails the comparison.
    BusRecorder()
    {
        QDBusConnection::sessionBus().connect(QString::fromLatin1(MessengerBus::service),
                                              QString::fromLatin1(MessengerBus::path),
                                              QString::fromLatin1(MessengerBus::interface), QString(), this,
                                              SLOT(onSignal(QDBusMessage)));
    }
    QStringList events;
    // The versions that the recorded text leaves out, in order of arrival.
    QList<uint> versions;

    // Everything the stand-in sent before answering this call has been delivered afterwards.
    void sync()
    {
        // The bus keeps the order of messages from one sender, so the reply to this call comes
        // behind all signals sent before it. They wait in the event queue during the blocking
        // call, and processEvents() hands them to onSignal().
        profileNow();
        QCoreApplication::processEvents();
    }

public slots:
    void onSignal(const QDBusMessage& m)
    {
        if (m.member() == QLatin1String("ListsChanged")) {
            versions << m.arguments().value(0).toUInt();
            events << QStringLiteral("ListsChanged(*)");
            return;
        }
        // Every other signal is written out with all its arguments, strings quoted as in JSON, so
        // an expected event can be given as one line of text.
        QStringList args;
        for (const QVariant& v : m.arguments())
            args << render(v);
        events << m.member() + u'(' + args.join(QStringLiteral(", ")) + u')';
    }
};

class TestStandin : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();

    void profileRoundTrip();
    void logKeepsNewest();
    void logCutsLongArguments_data();
    void logCutsLongArguments();
    void logIsBoundedInBytes();
    void changeIsAnnouncedInOrder();
    void burstWritesOnce();
    void changeNotKeptIsNotMade();
    void listChangesLeadToTheList();

    void refusedProfile_data();
    void refusedProfile();
    void refusedPlace_data();
    void refusedPlace();
    void journal();
    void answeredChangeSurvivesKill();
    void fullDiskRefusesChanges();
    void argumentNotText();
    void secondServeLeavesProfile();
    void controlRaisesEvent_data();
    void controlRaisesEvent();
    void errorNumbers_data();
    void errorNumbers();
    void signedOut();
    void listsAndVersions();
    void conversationAndInbox();
    void receivedOperations();
    void badCommandLine_data();
    void badCommandLine();
    void notRunning();
    void endsWithItsBus();

private:
    void up(const QJsonObject& profile = fixture());
    // Null in the tests that do not call up(), among them those that work on the profile file or
    // the model directly.
    std::unique_ptr<StandinProcess> m_standin;
};

void TestStandin::initTestCase()
{
    // Has to come before the first reply that holds a user or a list of them, since Qt cannot
    // unpack these types until they are registered.
    registerMessengerBusTypes();
    // Qt insists on a private runtime folder and complains on stderr otherwise, which would
    // spoil the one-line checks of the stand-ins started from here.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // Leaves the folder open to its owner alone, which is what Qt checks for.
    if (!runtime.isEmpty())
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

void TestStandin::cleanup()
{
    // Destroying the process object here, and not in each test, also frees the bus name after a
    // test that failed half-way.
    m_standin.reset();
}

void TestStandin::up(const QJsonObject& profile)
{
    m_standin = std::make_unique<StandinProcess>();
    // The check returns from this function alone, so a failed start marks the test as failed and
    // gives the reason here.
    QVERIFY2(m_standin->start(profile), qPrintable(m_standin->lastError()));
}

// The values are picked for what a file format can lose: a blank name, a line break, text from
// right to left, quotes and brackets, a contact list out of alphabetical order and the account on
// its own list.
void TestStandin::profileRoundTrip()
{
    Profile p;
    p.accountAddress = me;
    p.accountName = nbsp;
    p.accountState = 6;
    p.people.insert(ann, {ann, QStringLiteral("ليلى\nline two"), 34});
    p.people.insert(bob, {bob, QStringLiteral("Bob \"the\" [*] <b>"), 1});
    p.contactList.add(bob);
    p.contactList.add(ann);
    p.contactList.add(me);
    p.reverseList.add(ann);
    p.unreadMail.insert(0, 4);
    p.unreadMail.insert(7, 1);

    QString fault;
    const std::optional<Profile> back = Profile::fromJson(p.toJson(), &fault);
    QVERIFY2(back, qPrintable(fault));
    QVERIFY(*back == p);

    QTemporaryDir dir;
    // The folder "new" does not exist yet. Loading reports the file as missing and leaves an empty
    // profile, and the first fold has to make the folder.
    ProfileFile file(dir.filePath(QStringLiteral("new/profile.json")));
    Profile loaded;
    QCOMPARE(file.load(&loaded, &fault), ProfileFile::Load::Missing);
    QVERIFY(loaded == Profile());
    QString error;
    QVERIFY2(file.fold(p, &error), qPrintable(error));
    // Twice on purpose: the first fold creates the file, the second has to replace one that is
    // there.
    QVERIFY2(file.fold(p, &error), qPrintable(error));
    QCOMPARE(file.load(&loaded, &fault), ProfileFile::Load::Read);
    QVERIFY(loaded == p);
    // Replaced in one step: nothing but the profile is left behind.
    QCOMPARE(QDir(dir.filePath(QStringLiteral("new"))).entryList(QDir::Files | QDir::Hidden),
             QStringList{QStringLiteral("profile.json")});

    // Addresses are taken in any case and kept in lower case.
    const std::optional<Profile> upper = Profile::fromJson(
        R"({"account": {"address": "Me@Example.COM"}, "people": [{"address": "ANN@example.com"}],
            "contactList": ["Ann@Example.com"]})", &fault);
    QVERIFY2(upper, qPrintable(fault));
    QCOMPARE(upper->accountAddress, me);
    // No name was given, so the address in lower case takes its place.
    QCOMPARE(upper->accountName, me);
    QCOMPARE(upper->contactList.members(), QStringList{ann});
    // Ann's entry has neither a name nor a state: she gets her address as the name and state 1.
    QCOMPARE(upper->people.value(ann), (Person{ann, ann, 1}));
}

// The calls are numbered 0 to capacity + 2, three more than fit. Numbers 0, 1 and 2 fall out, so
// the oldest left is 3.
void TestStandin::logKeepsNewest()
{
    OperationLog log;
    for (qsizetype i = 0; i < OperationLog::capacity + 3; ++i)
        log.record(QStringLiteral("SetLocalState"), {int(i)});
    QCOMPARE(log.entries().size(), OperationLog::capacity);
    QCOMPARE(log.entries().first(), QStringLiteral("SetLocalState(3)"));
    QCOMPARE(log.entries().last(), QStringLiteral("SetLocalState(%1)").arg(OperationLog::capacity + 2));
}

void TestStandin::logCutsLongArguments_data()
{
    QTest::addColumn<QString>("argument");
    QTest::addColumn<QString>("entry");
    const qsizetype most = OperationLog::argumentChars;
    // Exactly as long as an argument may be and still be kept whole.
    const QString x(most, u'x');
    QTest::newRow("short") << QStringLiteral("ann@example.com") << QStringLiteral(R"(GetUser("ann@example.com", 1))");
    QTest::newRow("as long as is kept") << x << QStringLiteral(R"(GetUser("%1", 1))").arg(x);
    // One character over the limit: the first characters up to the limit stay, and the full length
    // is given behind them.
    QTest::newRow("one more") << x + u'y' << QStringLiteral(R"(GetUser("%1"... (%2 characters), 1))").arg(x).arg(most + 1);
    QTest::newRow("a megabyte") << QString(1 << 20, u'x')
                                << QStringLiteral(R"(GetUser("%1"... (1048576 characters), 1))").arg(x);
    // A character is never cut in two.
    const QString pair = QString(most - 1, u'x') + QStringLiteral("\U0001F600") + u'z';
    QTest::newRow("a pair at the cut") << pair
                                       << QStringLiteral(R"(GetUser("%1"... (%2 characters), 1))")
                                              .arg(QString(most - 1, u'x'))
                                              .arg(most + 2);
}

void TestStandin::logCutsLongArguments()
{
    QFETCH(QString, argument);
    QFETCH(QString, entry);
    OperationLog log;
    log.record(QStringLiteral("GetUser"), {argument, 1});
    QCOMPARE(log.entries(), QStringList{entry});
}

// However large and many the calls, the record stays within its budget, and keeps the newest.
void TestStandin::logIsBoundedInBytes()
{
    OperationLog log;
    const QString huge(1 << 20, u'x');
    // Each argument ends in its own number, so the last entry can be told from the others by its
    // length.
    for (int i = 0; i < 2000; ++i)
        log.record(QStringLiteral("GetUser"), {huge + QString::number(i), me});
    // Added up from the entries themselves, so the bound does not rest on the log's own account of
    // its size.
    qsizetype chars = 0;
    for (const QString& e : log.entries())
        chars += e.size();
    QVERIFY2(chars * qsizetype(sizeof(QChar)) <= OperationLog::budgetBytes && log.bytes() <= OperationLog::budgetBytes,
             qPrintable(QString::number(log.bytes())));
    QVERIFY(log.entries().size() > 100);
    // The last number is 1999, with four digits: 1048576 + 4 = 1048580. The cut removes the digits
    // from the text, but the length still shows them.
    QVERIFY(log.entries().last().endsWith(QStringLiteral(R"(... (1048580 characters), "me@example.com"))")));
    log.clear();
    // Clearing has to reset the byte count together with the entries, or the budget would stay
    // used up for the calls that follow.
    QCOMPARE(log.bytes(), 0);
    // Short calls are kept by the hundred thousand.
    for (qsizetype i = 0; i < OperationLog::capacity; ++i)
        log.record(QStringLiteral("LocalState"));
    QCOMPARE(log.entries().size(), OperationLog::capacity);
}

void TestStandin::changeIsAnnouncedInOrder()
{
    QString fault;
    MessengerModel model(*Profile::fromJson(fixtureProfile, &fault));
    QStringList order;
    // The lambdas run directly inside the model's call, so the order in which they append is the
    // order of the signals. The profile comes first, so a change can be stored before anyone hears
    // of it.
    connect(&model, &MessengerModel::profileChanged, this, [&] { order << QStringLiteral("profile"); });
    connect(&model, &MessengerModel::listsChanged, this, [&] { order << QStringLiteral("lists"); });
    connect(&model, &MessengerModel::userStateChanged, this, [&] { order << QStringLiteral("event"); });
    const QByteArray before = model.profileJson();
    // The model's calls return a status that holds a fault when something went wrong, so the
    // negation reads as success.
    QVERIFY(!model.setContactState(ann, 34));
    QCOMPARE(order, (QStringList{QStringLiteral("profile"), QStringLiteral("lists"), QStringLiteral("event")}));
    QVERIFY(model.profileJson() != before);

    // Reading changes nothing and writes nothing.
    order.clear();
    QVERIFY(!model.list(0).fault);
    // Dan is not on the contact list, so this also looks up somebody beyond that list.
    QVERIFY(!model.user(dan, me).fault);
    QVERIFY(order.isEmpty());
}

void TestStandin::burstWritesOnce()
{
    QString fault;
    MessengerModel model(*Profile::fromJson(fixtureProfile, &fault));
    QSignalSpy saved(&model, &MessengerModel::profileChanged);
    QSignalSpy events(&model, &MessengerModel::userStateChanged);
    QSignalSpy lists(&model, &MessengerModel::listsChanged);
    QVERIFY(!model.burst(ann, 5));
    // Five changes lead to one saved change, at the end of the burst, while lists and events are
    // signalled for each step.
    QCOMPARE(saved.count(), 1);
    QCOMPARE(lists.count(), 5);
    QCOMPARE(events.count(), 5);
    // Ann starts at 2 and alternates between 34 and 2, so the steps are 2 to 34, 34 to 2, and so
    // on. Each event must name the state before it, and after five steps she is at 34.
    int expectedPrevious = 2;
    for (const QList<QVariant>& e : events) {
        const Person user = e.at(0).value<Person>();
        QCOMPARE(e.at(1).toInt(), expectedPrevious);
        QCOMPARE(user.state, expectedPrevious == 2 ? 34 : 2);
        expectedPrevious = user.state;
    }
    QCOMPARE(model.member(ann).state, 34);
    // The saved change carries where the burst ended and not the steps on the way.
    QCOMPARE(saved.at(0).at(0).value<ProfileChange>().person, (Person{ann, QStringLiteral("Ann"), 34}));
}

void TestStandin::changeNotKeptIsNotMade()
{
    QString fault;
    MessengerModel model(*Profile::fromJson(fixtureProfile, &fault));
    // Takes the place of the journal and refuses every change. The text it leaves in why has to
    // come back inside the refusal.
    model.setKeeper([](const ProfileChange&, QString* why) {
        *why = QStringLiteral("no room");
        return false;
    });
    QSignalSpy saved(&model, &MessengerModel::profileChanged);
    QSignalSpy lists(&model, &MessengerModel::listsChanged);
    QSignalSpy events(&model, &MessengerModel::userStateChanged);
    // A copy of the whole profile, so that the comparisons below cover every field and not just
    // the ones a call is about.
    const Profile before = model.profile();
    const Status refused = model.listRemove(0, bob);
    QVERIFY(refused && refused->number == 31);
    QCOMPARE(refused->description, QStringLiteral("the messenger could not store the change: no room"));
    // Every one of the calls has to return a fault for this to hold, since a success would be an
    // empty status and end the chain as false.
    QVERIFY(model.setContactState(ann, 34) && model.addContact(dan, QString(), 0) && model.signOut());
    QVERIFY(model.profile() == before);
    // Counts cannot be negative, so a sum of 0 means that none of the three signals was sent.
    QCOMPARE(saved.count() + lists.count() + events.count(), 0);

    // A burst is kept only at its end: what went out is taken back, and said so.
    const Status burst = model.burst(ann, 3);
    QVERIFY(burst && burst->number == 31);
    QVERIFY(model.profile() == before);
    // Three steps went out, 2 to 34, 34 to 2 and 2 to 34, before the keeper refused. The fourth
    // event takes Ann back from 34 to 2, so that listeners end with the state the model holds.
    QCOMPARE(events.count(), 4);
    QCOMPARE(lists.count(), 4);
    QCOMPARE(events.last().at(0).value<Person>().state, 2);
    QCOMPARE(events.last().at(1).toInt(), 34);
}

// A client that holds an old copy of a list can ask for the changes since its version. This takes
// a copy before each step and checks at the end that the changes lead from every copy to the
// present list.
void TestStandin::listChangesLeadToTheList()
{
    QString fault;
    MessengerModel model(*Profile::fromJson(fixtureProfile, &fault));
    // Each list as the profile holds it, every member looked up.
    const auto whole = [&](int kind) {
        QList<Person> out;
        for (const QString& key : (kind == 0 ? model.profile().contactList : model.profile().reverseList).members())
            out.append(model.member(key));
        return out;
    };
    const QString eve = QStringLiteral("eve@example.com");
    // The steps cover changes of state, of name and of membership, the account's own entry, and
    // time spent signed out.
    const std::function<Status()> steps[] = {
        [&] { return model.listAdd(0, me); }, // the account shows on its own list
        [&] { return model.setContactState(bob, 10); },
        [&] { return model.setContactName(ann, QStringLiteral("Annie")); },
        [&] { return model.setLocalState(34); },
        [&] { return model.setAccountName(me, QStringLiteral("Me Too")); },
        [&] { return model.listRemove(0, bob); },
        [&] { return model.setListsUser(ann, false); },
        [&] { return model.setListsUser(cy, true); },
        [&] { return model.addContact(eve, QStringLiteral("Eve"), 2); },
        [&] { return model.setContactState(dan, 50); }, // on the reverse list only
        [&] { return model.burst(cy, 3); },
        [&] { return model.signOut(); },
        [&] { return model.setContactName(eve, QStringLiteral("Eva")); }, // signed out: no event, still a change
        [&] { return model.signIn(); },
        [&] { return model.listRemove(0, me); },
    };
    // The first list is kind 0 and the second kind 3, both taken at the same version.
    struct Seen {
        quint32 version;
        QList<Person> lists[2];
    };
    QList<Seen> seen;
    for (const auto& step : steps) {
        // Lists are refused while signed out, so no copy is taken then. The changes made meanwhile
        // must still be among those reported from the older copies.
        if (model.isSignedIn())
            seen.append({model.listVersion(0).value, {model.list(0).value.users, model.list(3).value.users}});
        QVERIFY(!step());
        for (int kind : {0, 3}) {
            if (model.isSignedIn())
                QCOMPARE(model.list(kind).value.users, whole(kind));
        }
    }
    // From every version seen, the changes since lead to the lists as they are now.
    for (const Seen& then : seen) {
        for (int kind : {0, 3}) {
            // Kinds 0 and 3 sit at 0 and 1 in the copy.
            QList<Person> list = then.lists[kind == 0 ? 0 : 1];
            const auto changes = model.listChanges(kind, then.version);
            QVERIFY(changes);
            // The changes are applied in order, and each index refers to the list as the changes
            // before it have left it.
            for (const ShownLists::Change& c : *changes) {
                if (c.step == ShownLists::Change::Insert) {
                    list.insert(c.index, c.entry);
                    continue;
                }
                // The entry at the index must be the person the change is about, for a set as for
                // a removal. value() gives an empty entry for an index beyond the end, so a wrong
                // index fails here and does not read outside the list.
                QCOMPARE(list.value(c.index).address, c.entry.address);
                if (c.step == ShownLists::Change::Set)
                    list[c.index] = c.entry;
                else
                    list.removeAt(c.index);
            }
            QCOMPARE(list, model.list(kind).value.users);
        }
    }
    // Nothing has changed since the current version: the answer is there and empty, which differs
    // from no answer at all.
    QVERIFY(model.listChanges(0, model.listVersion(0).value)->isEmpty());
    // Further back than the changes kept, or from another run's future: only the whole list.
    QVERIFY(!model.burst(cy, int(ShownLists::capacity)));
    // The last copy was taken before the final step, and the burst has added as many changes as
    // are kept, so the first ones after that copy are gone.
    QVERIFY(!model.listChanges(0, seen.last().version));
    QVERIFY(!model.listChanges(0, model.listVersion(0).value + 1));
}

void TestStandin::refusedProfile_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("fault");
    // A valid account to put in front, so that the part added in a row is the one thing wrong with
    // it.
    const QByteArray account = R"("account": {"address": "me@example.com"})";
    QTest::newRow("not JSON") << QByteArray(R"({"account": )") << "not JSON";
    QTest::newRow("empty file") << QByteArray() << "not JSON";
    QTest::newRow("wrong shape") << QByteArray("[]") << "not a JSON object";
    QTest::newRow("no account") << QByteArray("{}") << "the account is missing";
    QTest::newRow("missing address") << QByteArray(R"({"account": {"name": "Me"}})")
                                     << "account.address: the address is missing";
    QTest::newRow("malformed address") << QByteArray(R"({"account": {"address": "me"}})")
                                       << R"(account.address: "me" is not a well-formed address)";
    QTest::newRow("space in address") << QByteArray(R"({"account": {"address": "m e@example.com"}})")
                                      << "is not a well-formed address";
    QTest::newRow("unknown own state") << QByteArray(R"({"account": {"address": "me@example.com", "state": 3}})")
                                       << "account.state: 3 is not a state code";
    QTest::newRow("unknown contact state")
        << "{" + account + R"(, "people": [{"address": "a@example.com", "state": 7}]})" << "people[0].state: 7 is not a state code";
    QTest::newRow("state as text")
        << "{" + account + R"(, "people": [{"address": "a@example.com", "state": "2"}]})" << R"(people[0].state: "2" is not a whole number)";
    // The two addresses differ in case alone. They are the same person, because addresses are kept
    // in lower case.
    QTest::newRow("duplicate person")
        << "{" + account + R"(, "people": [{"address": "a@example.com"}, {"address": "A@example.com"}]})" << "people[1]";
    QTest::newRow("duplicate in a list")
        << "{" + account + R"(, "people": [{"address": "a@example.com"}], "contactList": ["a@example.com", "A@Example.com"]})"
        << R"(contactList[1]: "a@example.com" is on the list twice)";
    QTest::newRow("stranger on a list") << "{" + account + R"(, "reverseList": ["zed@example.com"]})"
                                        << R"(reverseList[0]: "zed@example.com" is not among the people)";
    QTest::newRow("unknown key") << "{" + account + R"(, "contactlist": []})" << R"(unknown key "contactlist")";
    QTest::newRow("negative mail") << "{" + account + R"(, "unreadMail": {"0": -1}})" << "unreadMail.0: -1 is not a count";
    // The file holds the escape and not the byte, so it is valid JSON, and the name is refused for
    // what it decodes to.
    QTest::newRow("NUL in a name") << QByteArray(R"({"account": {"address": "me@example.com", "name": "M\u0000e"}})")
                                   << "account.name: \"M\\u0000e\" is not a name: it holds a NUL character";
    // U+D800 is the first half of a pair without its second half, which is not a character on its
    // own and has no UTF-8 form.
    QTest::newRow("lone surrogate in a name")
        << "{" + account + R"(, "people": [{"address": "a@example.com", "name": "A\ud800"}]})" << "it holds a lone surrogate U+D800";
    // A value of a megabyte. The message shows its beginning, and refusedProfile() checks that the
    // whole line stays short.
    QTest::newRow("huge bad value") << "{" + account + R"(, "people": [{"address": ")" + QByteArray(1 << 20, 'x') + R"("}]})"
                                    << "people[0].address: \"xxxx";
}

void TestStandin::refusedProfile()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, fault);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("profile.json"));
    QVERIFY(writeFile(path, bytes));

    // Watches for the name being taken even for a moment, which a look at the end would miss.
    QDBusServiceWatcher watcher(QString::fromLatin1(MessengerBus::service), QDBusConnection::sessionBus(),
                                QDBusServiceWatcher::WatchForRegistration);
    QSignalSpy registered(&watcher, &QDBusServiceWatcher::serviceRegistered);
    QDBusConnection::sessionBus().interface()->isServiceRegistered(QString::fromLatin1(MessengerBus::service));

    const Cli r = cli({QStringLiteral("serve"), QStringLiteral("--profile"), path});
    // Greater than 0, and not merely different from it, because cli() gives -1 for a crash or a
    // timeout.
    QVERIFY(r.code > 0);
    // One line, ended by a line break and short enough to read, whatever the profile held.
    QVERIFY2(r.err.endsWith(u'\n') && r.err.count(u'\n') == 1 && r.err.size() < 400, qPrintable(r.err.left(400)));
    QVERIFY2(r.err.contains(path) && r.err.contains(fault), qPrintable(r.err));
    QCOMPARE(fileBytes(path), bytes);
    // No journal or half-written copy may be left beside the refused file.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("profile.json")});

    QVERIFY(!QDBusConnection::sessionBus().interface()->isServiceRegistered(QString::fromLatin1(MessengerBus::service)).value());
    // Lets a registration signal that is already here reach the spy before it is counted.
    QCoreApplication::processEvents();
    QCOMPARE(registered.count(), 0);
}

// The column "setup" is a word for what refusedPlace() builds at the path, or the path itself
// where it begins with a slash or with "file/".
void TestStandin::refusedPlace_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("fault");
    QTest::newRow("folder under a plain file") << "file/profile.json" << "is a file, not a folder";
    QTest::newRow("deeper under a plain file") << "file/new/profile.json" << "is a file, not a folder";
    QTest::newRow("a directory") << "dir" << "it is a directory";
    QTest::newRow("a FIFO") << "fifo" << "it is a FIFO";
    // The kind is told before the folder is looked at: /dev is a folder only root may write in.
    QTest::newRow("a device") << "/dev/zero" << "it is a character device";
    QTest::newRow("a link to a device") << "device link" << "it is a link to a character device";
    QTest::newRow("larger than any profile") << "huge" << "larger than 256 MB";
    QTest::newRow("a FIFO for a journal") << "fifo journal" << "journal";
}

void TestStandin::refusedPlace()
{
    QFETCH(QString, setup);
    QFETCH(QString, fault);
    QTemporaryDir dir;
    // A plain file with the name of a folder: the rows under "file/" ask for a profile inside it.
    QVERIFY(writeFile(dir.filePath(QStringLiteral("file")), "{}"));
    QString path = dir.filePath(QStringLiteral("profile.json"));
    // Comes first, since an absolute path is used as it stands and nothing is made for it.
    if (setup.startsWith(u'/')) {
        path = setup;
    } else if (setup == QLatin1String("device link")) {
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path));
    } else if (setup.startsWith(QLatin1String("file/"))) {
        path = dir.filePath(setup);
    } else if (setup == QLatin1String("dir")) {
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("profile.json")));
    } else if (setup == QLatin1String("fifo")) {
        QCOMPARE(QProcess::execute(QStringLiteral("mkfifo"), {path}), 0);
    } else if (setup == QLatin1String("huge")) {
        QFile f(path);
        // Growing an empty file by resize() leaves a hole and writes no data, so a size one byte
        // over the limit takes next to no room.
        QVERIFY(f.open(QIODevice::WriteOnly) && f.resize(ProfileFile::maxBytes + 1));
    } else if (setup == QLatin1String("fifo journal")) {
        QVERIFY(writeFile(path, fixtureProfile));
        // The profile itself is good in this row, so the refusal has to come from the look at the
        // journal.
        QCOMPARE(QProcess::execute(QStringLiteral("mkfifo"), {path + QStringLiteral(".journal")}), 0);
    }

    const Cli r = cli({QStringLiteral("serve"), QStringLiteral("--profile"), path});
    // Opening a FIFO can wait for the other end without limit. A serve that got stuck there would
    // come back from cli() as -1 and not as 1.
    QCOMPARE(r.code, 1);
    QVERIFY2(r.err.count(u'\n') == 1 && r.err.contains(path) && r.err.contains(fault), qPrintable(r.err));
    QVERIFY(!QDBusConnection::sessionBus().interface()->isServiceRegistered(QString::fromLatin1(MessengerBus::service)).value());
}

void TestStandin::journal()
{
    QString fault;
    Profile p = *Profile::fromJson(fixtureProfile, &fault);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("profile.json"));
    const QString journal = path + QStringLiteral(".journal");
    ProfileFile file(path);
    QString error;
    QVERIFY2(file.fold(p, &error), qPrintable(error));
    // The file right after folding, against which the test shows that recording does not write to
    // it.
    const QByteArray folded = fileBytes(path);

    // Each change is made in p first and recorded then, since record() takes the profile as it is
    // after the change.
    const auto keep = [&](const ProfileChange& change) { QVERIFY2(file.record(change, p, &error), qPrintable(error)); };
    p.people[ann].state = 34;
    keep(ProfileChange::ofPerson(p.people[ann]));
    p.contactList.remove(bob);
    // A change may hold no person at all: here it is a single step on the contact list.
    ProfileChange removed;
    removed.contactList = {ProfileChange::Step::Remove, bob};
    keep(removed);
    const QString eve = QStringLiteral("eve@example.com");
    p.people.insert(eve, {eve, QStringLiteral("Eve \"E\"\n"), 2});
    p.contactList.add(eve);
    p.reverseList.add(eve);
    // A person and a step on each list in one change, so a crash cannot keep the one and lose the
    // others.
    ProfileChange joined = ProfileChange::ofPerson(p.people[eve]);
    joined.contactList = {ProfileChange::Step::Add, eve};
    joined.reverseList = {ProfileChange::Step::Add, eve};
    keep(joined);
    p.unreadMail.remove(0);
    ProfileChange mail;
    // Folder 0 with a count of 0. In the profile this is a missing entry, so replaying it has to
    // remove the folder and not store a zero.
    mail.mail = std::pair{0, 0};
    keep(mail);
    p.accountName = QStringLiteral("Me again");
    p.accountState = 10;
    keep(ProfileChange::ofAccount(p));
    // The file is left as it was; the changes are in the journal beside it.
    QCOMPARE(fileBytes(path), folded);

    // Uses a new ProfileFile each time, as a new start would, so nothing remembered by the one
    // that wrote can help the reading.
    const auto reload = [&](QStringList* notes) {
        ProfileFile again(path);
        Profile loaded;
        QString loadFault;
        notes->clear();
        return again.load(&loaded, &loadFault, notes) == ProfileFile::Load::Read ? loaded.toJson() : loadFault.toUtf8();
    };
    QStringList notes;
    QCOMPARE(reload(&notes), p.toJson());
    QCOMPARE(notes, QStringList{});

    // A change cut off by a crash is set aside with a word, and the next change does not join it.
    QFile torn(journal);
    // The start of a change without its line break, as a write that was interrupted leaves it.
    QVERIFY(torn.open(QIODevice::Append) && torn.write(R"({"person": {"address": "ann@exa)") > 0);
    torn.close();
    {
        ProfileFile again(path);
        Profile loaded;
        QCOMPARE(again.load(&loaded, &fault, &notes), ProfileFile::Load::Read);
        QVERIFY(loaded == p);
        QVERIFY2(notes.size() == 1 && notes.at(0).contains(QLatin1String("unfinished last line")), qPrintable(notes.join(u'|')));
        // The change is made in both copies: in the one recorded from and in p, which stays the
        // measure for later comparisons.
        loaded.people[cy].state = 2;
        p.people[cy].state = 2;
        QVERIFY(again.record(ProfileChange::ofPerson(loaded.people[cy]), loaded, &error));
    }
    // The note is gone on the next reading, so the torn piece was removed and not just skipped.
    QCOMPARE(reload(&notes), p.toJson());
    QCOMPARE(notes, QStringList{});

    // Stopped after the file was written but before the journal was removed: the journal is
    // set aside, since its changes are in the file already.
    const QByteArray kept = fileBytes(journal);
    QVERIFY(file.fold(p, &error));
    QVERIFY(!QFile::exists(journal));
    QVERIFY(writeFile(journal, kept));
    QCOMPARE(reload(&notes), p.toJson());
    QVERIFY2(notes.size() == 1 && notes.at(0).contains(QLatin1String("in the profile already")), qPrintable(notes.join(u'|')));

    // Due to be folded into the file once the journal outgrows it.
    int changes = 0;
    // The limit ends the loop should folding never fall due; the check below then fails.
    while (!file.foldDue() && changes < 100000) {
        // Ann is at 34 before the loop. Odd rounds set 2 and even ones 34, so every round is a
        // real change.
        p.people[ann].state = ++changes % 2 ? 2 : 34;
        QVERIFY(file.record(ProfileChange::ofPerson(p.people[ann]), p, &error));
    }
    QVERIFY(file.fold(p, &error));
    QVERIFY(!QFile::exists(journal) && fileBytes(path) == p.toJson());
    // Bounds how often the file is rewritten: not within the first thousand small changes, and yet
    // before the limit of the loop.
    QVERIFY2(changes > 1000 && changes < 100000, qPrintable(QString::number(changes)));

    // A whole line that makes no sense is a fault, named by its line.
    QVERIFY(file.fold(Profile(), &error));
    QVERIFY(file.record(ProfileChange::ofAccount(Profile()), Profile(), &error));
    QFile bad(journal);
    // Ends with a line break, so it counts as a finished line and cannot be set aside like a torn
    // one.
    QVERIFY(bad.open(QIODevice::Append) && bad.write("{\"person\": {\"address\": \"x@example.com\", \"state\": 3}}\n") > 0);
    bad.close();
    QVERIFY2(reload(&notes).contains("line 3: person.state: 3 is not a state code"), reload(&notes).constData());
}

void TestStandin::answeredChangeSurvivesKill()
{
    up();
    const QString path = m_standin->profilePath();
    // The file before the changes. It has to be the same after the kill, as the changes are in the
    // journal alone.
    const QByteArray before = fileBytes(path);
    QCOMPARE(errorNumber(control(QStringLiteral("SetContactState"), {ann, 50})), 0);
    QCOMPARE(errorNumber(messenger(QStringLiteral("ListRemove"), {0, bob})), 0);
    const QString answered = profileNow();
    const uint pid = QDBusConnection::sessionBus().interface()->servicePid(QString::fromLatin1(MessengerBus::service));
    QVERIFY(pid > 0 && ::kill(pid_t(pid), SIGKILL) == 0);
    m_standin->stop();
    QCOMPARE(fileBytes(path), before);
    // As a crash in the middle of the next change leaves it.
    QFile journal(path + QStringLiteral(".journal"));
    QVERIFY(journal.open(QIODevice::Append) && journal.write(R"({"person": {"addr)") > 0);
    journal.close();

    // Started without a profile, so it takes up the files that the killed one left.
    QVERIFY2(m_standin->start(), qPrintable(m_standin->lastError()));
    QCOMPARE(profileNow(), answered);
    // A change made after the torn line was found: it has to be kept as a line of its own.
    QCOMPARE(errorNumber(control(QStringLiteral("SetContactName"), {cy, QStringLiteral("Cy Two")})), 0);
    const QString last = profileNow();
    // A clean stop leaves the profile alone in its documented format.
    m_standin->stop();
    QVERIFY(!QFile::exists(path + QStringLiteral(".journal")));
    QCOMPARE(QString::fromUtf8(fileBytes(path)), last);
    QString fault;
    QVERIFY2(Profile::fromJson(fileBytes(path), &fault), qPrintable(fault));
}

// A disk of 64 KB that fills: changes are refused with the system's reason and nothing of them
// is made, the profile and the journal are never touched by a refused change or a fold that
// fails, and once there is room again everything answered is there.
void TestStandin::fullDiskRefusesChanges()
{
    // Mounting is a root's right, so the test is skipped elsewhere and does not fail.
    if (::geteuid() != 0)
        QSKIP("mounting a small tmpfs for a disk that fills needs root (as CI runs the tests)");
    QTemporaryDir dir;
    const QString disk = dir.filePath(QStringLiteral("disk"));
    QVERIFY(QDir().mkpath(disk));
    if (QProcess::execute(QStringLiteral("mount"), {"-t", "tmpfs", "-o", "size=64k", "tmpfs", disk}) != 0)
        QSKIP("this machine does not let even root mount a tmpfs");
    const auto unmount = qScopeGuard([&] {
        m_standin.reset();
        QProcess::execute(QStringLiteral("umount"), {disk});
    });
    const QString path = disk + QStringLiteral("/profile.json");
    const QString journal = path + QStringLiteral(".journal");
    QVERIFY(writeFile(path, fixtureProfile));
    m_standin = std::make_unique<StandinProcess>();
    // The path has to be set before the start, which is why up() is not used here.
    m_standin->setProfilePath(path);
    QVERIFY2(m_standin->start(), qPrintable(m_standin->lastError()));

    // Long names fill the disk a page at a time, short changes what is left of the last page.
    const auto longName = [](int i) { return QString(2000, u'a') + QString::number(i); };
    QDBusMessage refused;
    int kept = 0;
    // Counts the accepted names, so longName(kept - 1) is the last one stored. Two hundred of them
    // would need about 400 KB, far beyond the disk, so the loop ends with a refusal.
    while (kept < 200 && errorNumber(refused = control(QStringLiteral("SetContactName"), {ann, longName(kept)})) == 0)
        ++kept;
    QVERIFY2(kept > 5 && errorNumber(refused) == 31, qPrintable(refused.errorMessage()));
    // The refusal names the file and gives the system's own text for a full disk, in the language
    // of this process.
    QCOMPARE(refused.errorMessage(),
             QStringLiteral("the messenger could not store the change: cannot write the journal %1 (%2)")
                 .arg(journal, QString::fromLocal8Bit(std::strerror(ENOSPC))));
    // The count differs in each round, so every call is a change that has to be written. The loop
    // has no body: its condition does the work.
    for (int i = 100; i < 400 && errorNumber(refused = control(QStringLiteral("SetUnreadMail"), {0, i})) == 0; ++i) {
    }
    QCOMPARE(errorNumber(refused), 31);

    // Memory and both files as they stand at the first refusal of a small change. Everything below
    // is compared with these.
    const QString answered = profileNow();
    const QByteArray file = fileBytes(path), lines = fileBytes(journal);
    BusRecorder recorder;
    recorder.sync();
    // Calls from both interfaces, so that neither has a way around the refusal.
    const QList<std::pair<const char*, std::pair<QString, QVariantList>>> changes{
        {MessengerBus::controlInterface, {QStringLiteral("SetContactState"), {bob, 10}}},
        {MessengerBus::controlInterface, {QStringLiteral("SetUnreadMail"), {0, 1}}},
        {MessengerBus::interface, {QStringLiteral("ListRemove"), {0, bob}}},
        {MessengerBus::interface, {QStringLiteral("SetLocalState"), {34}}},
        {MessengerBus::controlInterface, {QStringLiteral("SignOut"), {}}},
    };
    for (const auto& [interface, call] : changes) {
        const QDBusMessage reply = busCall(interface, call.first, call.second);
        QVERIFY2(errorNumber(reply) == 31 && reply.errorMessage().contains(QLatin1String("could not store the change")),
                 qPrintable(call.first + u' ' + reply.errorMessage()));
    }
    // Nothing was made or announced, and reading goes on as before.
    recorder.sync();
    QCOMPARE(recorder.events, QStringList{});
    QCOMPARE(profileNow(), answered);
    // The refused SetLocalState and SignOut have left the account at 2.
    QCOMPARE(messenger(QStringLiteral("LocalState")).arguments().value(0).toInt(), 2);
    QCOMPARE(fileBytes(path), file);
    QCOMPARE(fileBytes(journal), lines);

    // A first change with no profile to continue writes it whole, or nothing.
    {
        // A path without a profile has nothing for a journal to build on, so recording has to
        // write a whole file, for which there is no room.
        ProfileFile fresh(disk + QStringLiteral("/fresh.json"));
        Profile empty;
        QString fault, error;
        QCOMPARE(fresh.load(&empty, &fault), ProfileFile::Load::Missing);
        QVERIFY(!fresh.record(ProfileChange::ofAccount(empty), empty, &error));
        QVERIFY2(error.contains(QString::fromLocal8Bit(std::strerror(ENOSPC))), qPrintable(error));
    }

    // A clean stop cannot fold the journal: it says so, and leaves both as they were.
    m_standin->stop();
    QCOMPARE(m_standin->exitCode(), 1);
    QCOMPARE(fileBytes(path), file);
    QCOMPARE(fileBytes(journal), lines);
    // No temporary copy from the failed folding may stay, least of all on a full disk.
    QCOMPARE(QDir(disk).entryList(QDir::Files | QDir::Hidden), (QStringList{"profile.json", "profile.json.journal"}));

    // Started again on the full disk it serves what was answered; once there is room, the next
    // change is kept, and the stop folds everything into the profile.
    QVERIFY2(m_standin->start(), qPrintable(m_standin->lastError()));
    QCOMPARE(profileNow(), answered);
    QCOMPARE(errorNumber(control(QStringLiteral("SetContactState"), {bob, 10})), 31);
    QCOMPARE(QProcess::execute(QStringLiteral("mount"), {"-o", "remount,size=1m", disk}), 0);
    QCOMPARE(errorNumber(control(QStringLiteral("SetContactState"), {bob, 10})), 0);
    const QString last = profileNow();
    // The last long name that was answered with success has come through the refusals and the
    // restart.
    QVERIFY(last.contains(longName(kept - 1)));
    m_standin->stop();
    // The same stop that ended with 1 on the full disk ends with 0 now, after folding.
    QCOMPARE(m_standin->exitCode(), 0);
    QVERIFY(!QFile::exists(journal));
    QCOMPARE(QString::fromUtf8(fileBytes(path)), last);
}

void TestStandin::argumentNotText()
{
    up();
    const QString before = profileNow();
    // Bytes of a UTF-8-encoded lone surrogate, which no text can hold.
    QProcess p;
    p.start(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral(R"sh("$0" name "$1" "$(printf 'A\355\240\200')")sh"),
                                   StandinProcess::executable(), ann});
    QVERIFY(p.waitForFinished(TestTime::bound(10000)));
    // The code for a bad command line, so the text was turned down before any call to the
    // messenger.
    QCOMPARE(p.exitCode(), 2);
    const QString err = QString::fromUtf8(p.readAllStandardError());
    QVERIFY2(err.count(u'\n') == 1 && err.contains(QLatin1String("argument 3 is not UTF-8 text")), qPrintable(err));
    QCOMPARE(profileNow(), before);
}

void TestStandin::secondServeLeavesProfile()
{
    up();
    QTemporaryDir dir;
    const QString existing = dir.filePath(QStringLiteral("existing.json"));
    const QString missing = dir.filePath(QStringLiteral("missing.json"));
    QVERIFY(writeFile(existing, fixtureProfile));

    // One path has a profile and the other has none: the second serve must not overwrite the first
    // or seed the other, although --demo asks for a profile to be made.
    for (const QString& path : {existing, missing}) {
        const Cli r = cli({QStringLiteral("serve"), QStringLiteral("--profile"), path, QStringLiteral("--demo")});
        QVERIFY(r.code > 0);
        QVERIFY2(r.err.count(u'\n') == 1 && r.err.contains(QLatin1String("already serves")), qPrintable(r.err));
    }
    QCOMPARE(fileBytes(existing), QByteArray(fixtureProfile));
    QVERIFY(!QFile::exists(missing));
    // The first one serves on, undisturbed.
    QCOMPARE(messenger(QStringLiteral("LocalSigninName")).arguments().value(0).toString(), me);
}

// The column "before" holds commands that prepare the state, "command" is the one under test, and
// "events" all signals it causes, in order. In OnUserStateChanged the number after the person is
// the state before.
void TestStandin::controlRaisesEvent_data()
{
    QTest::addColumn<QList<QStringList>>("before");
    QTest::addColumn<QStringList>("command");
    QTest::addColumn<QStringList>("events");
    using Steps = QList<QStringList>;
    const QString lists = QStringLiteral("ListsChanged(*)");
    const QString mine = quote(me);

    QTest::newRow("sign in") << Steps{} << QStringList{"sign-in", bob}
                             << QStringList{lists, R"(OnUserStateChanged(("bob@example.com", "Bob", 2), 1, false))"};
    QTest::newRow("sign in busy") << Steps{} << QStringList{"sign-in", bob, "10"}
                                  << QStringList{lists, R"(OnUserStateChanged(("bob@example.com", "Bob", 10), 1, false))"};
    QTest::newRow("sign out") << Steps{} << QStringList{"sign-out", ann}
                              << QStringList{lists, R"(OnUserStateChanged(("ann@example.com", "Ann", 1), 2, false))"};
    // The address is given in capitals and comes back in lower case.
    QTest::newRow("state of one who dropped the user")
        << Steps{} << QStringList{"state", "CY@example.com", "50"}
        << QStringList{lists, R"(OnUserStateChanged(("cy@example.com", "Cy", 50), 34, false))"};
    // Setting the state that is there already is a success without a change, so neither lists nor
    // events are signalled.
    QTest::newRow("same state") << Steps{} << QStringList{"state", ann, "2"} << QStringList{};
    // Dan is on the reverse list alone: that list changes, but the user gets no event about
    // somebody who is not a contact.
    QTest::newRow("not on the contact list") << Steps{} << QStringList{"state", dan, "34"} << QStringList{lists};
    QTest::newRow("name") << Steps{} << QStringList{"name", ann, QStringLiteral("آن\nA")}
                          << QStringList{lists, R"(OnUserFriendlyNameChangeResult(0, ("ann@example.com", "آن\nA", 2), "Ann"))"};
    QTest::newRow("blank name") << Steps{} << QStringList{"name", ann, nbsp}
                                << QStringList{lists, QStringLiteral(R"(OnUserFriendlyNameChangeResult(0, ("ann@example.com", "%1", 2), "Ann"))").arg(nbsp)};
    QTest::newRow("opens") << Steps{} << QStringList{"open", ann}
                           << QStringList{R"(OnNewSessionRequest(("ann@example.com", "Ann", 2), "session-1", false))"};
    QTest::newRow("offline opens") << Steps{} << QStringList{"open", bob}
                                   << QStringList{R"(OnNewSessionRequest(("bob@example.com", "Bob", 1), "session-1", false))"};
    // A conversation has to be open before it can be closed, so the row opens one first.
    QTest::newRow("closes") << Steps{{"open", dan}} << QStringList{"close", dan}
                            << QStringList{R"(OnUserLeave(("dan@example.com", "Dan", 2), "session-1"))"};
    QTest::newRow("mail") << Steps{} << QStringList{"mail", "5"} << QStringList{"OnUnreadEmailChanged(0, 5, false)"};
    QTest::newRow("mail in a folder") << Steps{} << QStringList{"mail", "4", "2"}
                                      << QStringList{"OnUnreadEmailChanged(2, 4, false)"};
    QTest::newRow("account signs out") << Steps{} << QStringList{"account", "sign-out"}
                                       << QStringList{QStringLiteral("OnLocalStateChangeResult(0, 1, %1)").arg(mine)};
    QTest::newRow("account signs in") << Steps{{"account", "sign-out"}} << QStringList{"account", "sign-in"}
                                      << QStringList{QStringLiteral("OnLocalStateChangeResult(0, 2, %1)").arg(mine)};
    QTest::newRow("drops the user") << Steps{} << QStringList{"lists-user", ann, "no"} << QStringList{lists};
    QTest::newRow("lists the user") << Steps{} << QStringList{"lists-user", cy, "yes"} << QStringList{lists};
    QTest::newRow("joins") << Steps{} << QStringList{"join", "eve@example.com", "Eve", "2"} << QStringList{lists};
    QTest::newRow("signed out, contacts are silent") << Steps{{"account", "sign-out"}} << QStringList{"state", ann, "34"}
                                                     << QStringList{lists};
    QTest::newRow("burst") << Steps{} << QStringList{"burst", ann, "3"}
                           << QStringList{lists, R"(OnUserStateChanged(("ann@example.com", "Ann", 34), 2, false))",
                                          lists, R"(OnUserStateChanged(("ann@example.com", "Ann", 2), 34, false))",
                                          lists, R"(OnUserStateChanged(("ann@example.com", "Ann", 34), 2, false))"};
    QStringList longBurst;
    // Even rounds go from 2 to 34 and odd ones back. The expected order is a ListsChanged directly
    // before each event, also across the borders between shares.
    for (int i = 0; i < 2500; ++i)
        longBurst << lists
                  << QStringLiteral(R"(OnUserStateChanged(("ann@example.com", "Ann", %1), %2, false))").arg(i % 2 ? 2 : 34).arg(i % 2 ? 34 : 2);
    QTest::newRow("burst in several shares") << Steps{} << QStringList{"burst", ann, "2500"} << longBurst;
}

void TestStandin::controlRaisesEvent()
{
    QFETCH(QList<QStringList>, before);
    QFETCH(QStringList, command);
    QFETCH(QStringList, events);
    up();
    // Run before the recorder exists, so that their signals stay out of the comparison.
    for (const QStringList& step : before)
        QCOMPARE(cli(step).code, 0);
    BusRecorder recorder;
    recorder.sync();
    recorder.events.clear();

    const Cli r = cli(command);
    QVERIFY2(r.code == 0, qPrintable(r.err));
    QVERIFY(r.err.isEmpty());
    // The signals of a long burst can still be on their way when the command has ended. This waits
    // for the number of them, and the sync after it brings in any surplus, which the comparison
    // would show.
    QTRY_COMPARE(recorder.events.size(), events.size());
    recorder.sync();
    QCOMPARE(recorder.events, events);
    // Every change is on disk as soon as it is made.
    QCOMPARE(QString::fromUtf8(onDisk(m_standin->profilePath())), profileNow());
}

// The column "named" is what the message must mention, so that a refusal says which address or
// number it is about. It is a part of the text and not the whole.
void TestStandin::errorNumbers_data()
{
    QTest::addColumn<bool>("onControl");
    QTest::addColumn<QString>("method");
    QTest::addColumn<QVariantList>("args");
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("named");
    const QString other = QStringLiteral("other@example.com");
    const QString zed = QStringLiteral("zed@example.com");

    QTest::newRow("offline conversation") << false << "LaunchConversation" << QVariantList{bob} << 5 << bob;
    QTest::newRow("conversation with a stranger") << false << "LaunchConversation" << QVariantList{zed} << 5 << zed;
    QTest::newRow("unknown person") << true << "SetContactState" << QVariantList{zed, 2} << 20 << zed;
    QTest::newRow("malformed address") << false << "GetUser" << QVariantList{"nobody", me} << 21 << "nobody";
    QTest::newRow("two @") << false << "ListAdd" << QVariantList{0, "a@b@example.com"} << 21 << "a@b@example.com";
    QTest::newRow("empty address") << false << "GetUser" << QVariantList{QString(), me} << 21 << "empty";
    // The address is a megabyte long; the message gives its length in place of the rest.
    QTest::newRow("huge address") << false << "ListAdd" << QVariantList{0, QString(1 << 20, u'x')} << 21 << "(1048578 characters)";
    QTest::newRow("unknown list") << false << "GetList" << QVariantList{7} << 22 << "7";
    QTest::newRow("unknown list version") << false << "ListVersion" << QVariantList{-1} << 22 << "-1";
    QTest::newRow("state outside table") << false << "SetLocalState" << QVariantList{99} << 23 << "99";
    QTest::newRow("contact state outside table") << true << "SetContactState" << QVariantList{ann, 3} << 23 << "3";
    // Written in capitals and still found on the list, and named in lower case.
    QTest::newRow("already listed") << false << "ListAdd" << QVariantList{0, "ANN@example.com"} << 25 << ann;
    QTest::newRow("already lists the user") << true << "SetListsUser" << QVariantList{ann, true} << 25 << ann;
    QTest::newRow("not listed") << false << "ListRemove" << QVariantList{0, dan} << 26 << dan;
    QTest::newRow("burst for a non-contact") << true << "Burst" << QVariantList{dan, 2} << 26 << dan;
    QTest::newRow("reverse list add") << false << "ListAdd" << QVariantList{3, ann} << 27 << "reverse";
    QTest::newRow("reverse list remove") << false << "ListRemove" << QVariantList{3, ann} << 27 << "reverse";
    QTest::newRow("other account name") << false << "AccountFriendlyName" << QVariantList{other} << 28 << other;
    QTest::newRow("other account user") << false << "GetUser" << QVariantList{ann, other} << 28 << other;
    QTest::newRow("negative folder") << false << "UnreadMailCount" << QVariantList{-1} << 29 << "-1";
    QTest::newRow("negative mail count") << true << "SetUnreadMail" << QVariantList{0, -1} << 29 << "-1";
    QTest::newRow("negative burst") << true << "Burst" << QVariantList{ann, -1} << 29 << "-1";
    QTest::newRow("empty own name") << false << "SetAccountFriendlyName" << QVariantList{me, QString()} << 29 << "empty";
    QTest::newRow("close what is not open") << true << "CloseConversation" << QVariantList{ann} << 29 << ann;
    QTest::newRow("account as a contact") << true << "SetContactName" << QVariantList{me, "X"} << 29 << me;
}

void TestStandin::errorNumbers()
{
    QFETCH(bool, onControl);
    QFETCH(QString, method);
    QFETCH(QVariantList, args);
    QFETCH(int, number);
    QFETCH(QString, named);
    up();
    BusRecorder recorder;
    const QString before = profileNow();
    const QDBusMessage reply = onControl ? control(method, args) : messenger(method, args);
    QCOMPARE(errorNumber(reply), number);
    // The bound holds for the huge address as well, so a message does not repeat what it was sent
    // in full.
    QVERIFY2(reply.errorMessage().contains(named) && reply.errorMessage().size() < 300, qPrintable(reply.errorMessage().left(300)));
    recorder.sync();
    // A refusal is silent and changes nothing, whichever interface it came from.
    QCOMPARE(recorder.events, QStringList{});
    QCOMPARE(profileNow(), before);
}

void TestStandin::signedOut()
{
    up();
    BusRecorder recorder;
    QCOMPARE(errorNumber(control(QStringLiteral("SignOut"))), 0);
    // Signed out is state 1. The state, the account's address and the mail count are still
    // answered, unlike the calls listed next.
    QCOMPARE(messenger(QStringLiteral("LocalState")).arguments().value(0).toInt(), 1);
    QCOMPARE(messenger(QStringLiteral("LocalSigninName")).arguments().value(0).toString(), me);
    QCOMPARE(messenger(QStringLiteral("UnreadMailCount"), {0}).arguments().value(0).toInt(), 2);

    // The arguments are good ones for this profile, so the refusal can be about the account being
    // signed out and nothing else.
    const QList<std::pair<QString, QVariantList>> refused{
        {QStringLiteral("GetUser"), {ann, me}},      {QStringLiteral("GetList"), {0}},
        {QStringLiteral("ListVersion"), {3}},        {QStringLiteral("ListAdd"), {0, dan}},
        {QStringLiteral("ListRemove"), {0, ann}},    {QStringLiteral("AccountFriendlyName"), {me}},
        {QStringLiteral("SetAccountFriendlyName"), {me, QStringLiteral("X")}},
        {QStringLiteral("LaunchConversation"), {ann}}, {QStringLiteral("SetLocalState"), {2}},
    };
    for (const auto& [method, args] : refused) {
        const QDBusMessage reply = messenger(method, args);
        QVERIFY2(errorNumber(reply) == 24, qPrintable(method));
        QVERIFY2(reply.errorMessage().contains(QLatin1String("not signed in")), qPrintable(reply.errorMessage()));
    }
    // The control interface refuses this as well: nobody can open a conversation with an account
    // that is signed out.
    QCOMPARE(errorNumber(control(QStringLiteral("OpenConversation"), {ann})), 24);

    // The world goes on without a word to the user.
    recorder.sync();
    // Takes out what signing out itself announced, so that the comparison starts with the three
    // changes below.
    recorder.events.clear();
    QCOMPARE(errorNumber(control(QStringLiteral("SetContactState"), {ann, 34})), 0);
    QCOMPARE(errorNumber(control(QStringLiteral("SetContactName"), {ann, QStringLiteral("Annie")})), 0);
    QCOMPARE(errorNumber(control(QStringLiteral("SetUnreadMail"), {0, 9})), 0);
    recorder.sync();
    // One for the state and one for the name. The mail count is not part of a list, and no events
    // are sent to an account that is signed out.
    QCOMPARE(recorder.events, (QStringList{QStringLiteral("ListsChanged(*)"), QStringLiteral("ListsChanged(*)")}));

    QCOMPARE(errorNumber(control(QStringLiteral("SignIn"))), 0);
    QCOMPARE(messenger(QStringLiteral("LocalState")).arguments().value(0).toInt(), 2);
    const MessengerUserData back = qdbus_cast<MessengerUserData>(messenger(QStringLiteral("GetUser"), {ann, me}).arguments().value(0));
    // The name and the state set in the meantime are there after signing in, so the changes were
    // made although no event told of them.
    QCOMPARE(back, (MessengerUserData{ann, QStringLiteral("Annie"), 34}));
    QCOMPARE(messenger(QStringLiteral("UnreadMailCount"), {0}).arguments().value(0).toInt(), 9);
}

void TestStandin::listsAndVersions()
{
    up();
    BusRecorder recorder;
    // The version comes with the list in one reply, so no change can fall between the two.
    const auto list = [](int kind) {
        const QDBusMessage reply = messenger(QStringLiteral("GetList"), {kind});
        return std::pair{reply.arguments().value(0).toUInt(), qdbus_cast<MessengerUserDataList>(reply.arguments().value(1))};
    };
    const auto version = [](int kind) { return messenger(QStringLiteral("ListVersion"), {kind}).arguments().value(0).toUInt(); };

    auto [v1, contacts] = list(0);
    QCOMPARE(contacts, (MessengerUserDataList{{ann, QStringLiteral("Ann"), 2}, {bob, QStringLiteral("Bob"), 1}, {cy, QStringLiteral("Cy"), 34}}));
    QCOMPARE(list(3).second, (MessengerUserDataList{{ann, QStringLiteral("Ann"), 2}, {bob, QStringLiteral("Bob"), 1}, {dan, QStringLiteral("Dan"), 2}}));
    // Both lists go by the same version.
    QCOMPARE(version(3), v1);
    messenger(QStringLiteral("GetUser"), {QStringLiteral("zed@example.com"), me});
    // Asking about a stranger does not add them to anything, so the version stays.
    QCOMPARE(version(0), v1);

    // Any well-formed address answers; a stranger is offline under their own address.
    QCOMPARE(qdbus_cast<MessengerUserData>(messenger(QStringLiteral("GetUser"), {QStringLiteral("Zed@Example.com"), QStringLiteral("ME@example.com")}).arguments().value(0)),
             (MessengerUserData{QStringLiteral("zed@example.com"), QStringLiteral("zed@example.com"), 1}));

    // The account on its own list shows its own name and state, and follows them.
    QCOMPARE(errorNumber(messenger(QStringLiteral("ListAdd"), {0, me})), 0);
    const uint v2 = version(0);
    // Versions are compared for being different and not for a certain step between them.
    QVERIFY(v2 != v1);
    QCOMPARE(list(0).second.last(), (MessengerUserData{me, QStringLiteral("Me"), 2}));
    QCOMPARE(errorNumber(messenger(QStringLiteral("SetLocalState"), {34})), 0);
    const uint v3 = version(0);
    QVERIFY(v3 != v2);
    QCOMPARE(list(0).second.last().state, 34);
    QCOMPARE(errorNumber(messenger(QStringLiteral("ListRemove"), {0, me})), 0);
    // Back to the three contacts of the fixture.
    QCOMPARE(list(0).second.size(), 3);

    // A member's name is part of the list; the signal carries the version that answers next.
    QCOMPARE(errorNumber(control(QStringLiteral("SetContactName"), {bob, QStringLiteral("Robert")})), 0);
    recorder.sync();
    QVERIFY(!recorder.versions.isEmpty());
    // A client may take the version from the signal as current and need not ask for it again.
    QCOMPARE(recorder.versions.last(), version(0));
    QCOMPARE(list(0).second.at(1).friendlyName, QStringLiteral("Robert"));
}

void TestStandin::conversationAndInbox()
{
    up();
    BusRecorder recorder;
    // The same window comes up again; the conversation stays one.
    QCOMPARE(errorNumber(messenger(QStringLiteral("LaunchConversation"), {QStringLiteral("Ann@example.com")})), 0);
    QCOMPARE(errorNumber(messenger(QStringLiteral("LaunchConversation"), {ann})), 0);
    QCOMPARE(errorNumber(messenger(QStringLiteral("ShowInbox"))), 0);
    // Showing the inbox, once or twice, leaves no event in the record below.
    QCOMPARE(errorNumber(messenger(QStringLiteral("ShowInbox"))), 0);
    // Refused because the launched conversation is open already: there is one for each person,
    // whichever side began it.
    QCOMPARE(errorNumber(control(QStringLiteral("OpenConversation"), {ann})), 29);
    QCOMPARE(errorNumber(control(QStringLiteral("CloseConversation"), {ann})), 0);
    recorder.sync();
    // A single leave for session-1, so both launches were the same session, although the first
    // gave the address in capitals.
    QCOMPARE(recorder.events, QStringList{R"(OnUserLeave(("ann@example.com", "Ann", 2), "session-1"))"});
    QVERIFY(m_standin->isRunning());
}

void TestStandin::receivedOperations()
{
    up();
    // Clears what was recorded up to here, so the list below holds this test's calls alone.
    m_standin->clearReceived();
    messenger(QStringLiteral("SetLocalState"), {6});
    messenger(QStringLiteral("ListAdd"), {0, me});
    messenger(QStringLiteral("SetAccountFriendlyName"), {me, nbsp});
    messenger(QStringLiteral("SetAccountFriendlyName"), {me, QStringLiteral("two\nlines \"q\" ليلى")});
    messenger(QStringLiteral("LocalState"));
    messenger(QStringLiteral("GetList"), {9});
    messenger(QStringLiteral("GetUser"), {QStringLiteral("Ann@Example.com"), me});
    control(QStringLiteral("SetContactState"), {ann, 34});
    // Refused calls are recorded too, as GetList(9) shows, and addresses stand as they were sent.
    // The last call above went to the control interface and is missing here.
    const QStringList expected{
        QStringLiteral("SetLocalState(6)"),
        QStringLiteral(R"(ListAdd(0, "me@example.com"))"),
        QStringLiteral(R"(SetAccountFriendlyName("me@example.com", "%1"))").arg(nbsp),
        QStringLiteral(R"(SetAccountFriendlyName("me@example.com", "two\nlines \"q\" ليلى"))"),
        QStringLiteral("LocalState()"),
        QStringLiteral("GetList(9)"),
        QStringLiteral(R"(GetUser("Ann@Example.com", "me@example.com"))"),
    };
    QCOMPARE(m_standin->received(), expected);

    const Cli r = cli({QStringLiteral("received")});
    QCOMPARE(r.code, 0);
    // A line break inside an argument is written as \n, so each call stays on one line of the
    // output.
    QCOMPARE(r.out, expected.join(u'\n') + u'\n');

    m_standin->clearReceived();
    QCOMPARE(m_standin->received(), QStringList{});
}

void TestStandin::badCommandLine_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("code");
    QTest::newRow("no subcommand") << QStringList{} << 2;
    QTest::newRow("unknown subcommand") << QStringList{"frobnicate"} << 2;
    QTest::newRow("too few") << QStringList{"state", ann} << 2;
    QTest::newRow("too many") << QStringList{"open", ann, bob} << 2;
    QTest::newRow("bad number") << QStringList{"state", ann, "abc"} << 2;
    QTest::newRow("bad address") << QStringList{"state", "nobody", "2"} << 2;
    // State 1 is offline, so it is no state to sign in with.
    QTest::newRow("sign in offline") << QStringList{"sign-in", bob, "1"} << 2;
    QTest::newRow("neither yes nor no") << QStringList{"lists-user", ann, "maybe"} << 2;
    QTest::newRow("negative mail") << QStringList{"mail", "-1"} << 2;
    QTest::newRow("bad burst count") << QStringList{"burst", ann, "x"} << 2;
    QTest::newRow("unknown account action") << QStringList{"account", "rename"} << 2;
    QTest::newRow("bad serve option") << QStringList{"serve", "--bogus"} << 2;
    QTest::newRow("bad interval") << QStringList{"serve", "--interval", "x"} << 2;
    QTest::newRow("refused state") << QStringList{"state", ann, "99"} << 1;
    QTest::newRow("refused close") << QStringList{"close", ann} << 1;
    QTest::newRow("refused join") << QStringList{"join", ann, "Ann again"} << 1;
    QTest::newRow("other account") << QStringList{"account", "set", "other@example.com", "X"} << 1;
}

void TestStandin::badCommandLine()
{
    QFETCH(QStringList, args);
    QFETCH(int, code);
    up();
    m_standin->clearReceived();
    BusRecorder recorder;
    const QString before = profileNow();
    // The raw file, without its journal replayed: even a refused command must not cause a write to
    // it.
    const QByteArray onDisk = fileBytes(m_standin->profilePath());

    const Cli r = cli(args);
    QCOMPARE(r.code, code);
    // One line on stderr and nothing on stdout, so a script can tell the complaint from an answer.
    QVERIFY2(r.err.endsWith(u'\n') && r.err.count(u'\n') == 1, qPrintable(r.err));
    QCOMPARE(r.out, QString());

    recorder.sync();
    QCOMPARE(recorder.events, QStringList{});
    QCOMPARE(profileNow(), before);
    QCOMPARE(fileBytes(m_standin->profilePath()), onDisk);
    QCOMPARE(m_standin->received(), QStringList{});
}

void TestStandin::notRunning()
{
    // One command that reads and one that changes. Neither may start a messenger, and the code 3
    // sets this case apart from 1 and 2.
    for (const QStringList& args : {QStringList{"profile"}, QStringList{"state", ann, "34"}}) {
        const Cli r = cli(args);
        QCOMPARE(r.code, 3);
        QCOMPARE(r.err, QStringLiteral("the stand-in messenger is not running\n"));
    }
}

QTEST_MAIN(TestStandin)
void TestStandin::endsWithItsBus()
{
    // A bus of its own, so that ending it leaves the test's bus alone; made as the test's is.
    const QString config = qEnvironmentVariable("CORVELLO_TEST_BUS_CONFIG");
    QProcess daemon;
    // Without forking, the process started here is the daemon itself, so it can be ended through
    // this object. It prints its address on its standard output, which is read next.
    daemon.start(QStringLiteral("dbus-daemon"),
                 {config.isEmpty() ? QStringLiteral("--session") : QStringLiteral("--config-file=") + config,
                  QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
    QVERIFY(daemon.waitForReadyRead(TestTime::bound(5000)));
    const QByteArray address = daemon.readLine().trimmed();
    QVERIFY(!address.isEmpty());

    QTemporaryDir dir;
    QProcess serve;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Set for the child alone, so the test process stays connected to its own bus.
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QString::fromUtf8(address));
    serve.setProcessEnvironment(env);
    serve.start(StandinProcess::executable(),
                {QStringLiteral("serve"), QStringLiteral("--demo"), QStringLiteral("--profile"),
                 dir.filePath(QStringLiteral("p.json"))});
    QVERIFY(serve.waitForStarted(TestTime::bound(5000)));
    // Up once it has taken the name and seeded the demo profile.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(dir.filePath(QStringLiteral("p.json"))) || serve.state() != QProcess::Running, 10000);
    QCOMPARE(serve.state(), QProcess::Running);

    daemon.terminate();
    QVERIFY(daemon.waitForFinished(TestTime::bound(5000)));
    QVERIFY2(serve.waitForFinished(TestTime::bound(5000)), "the stand-in outlived its bus");
    // It left by itself and was not brought down by a signal.
    QCOMPARE(serve.exitStatus(), QProcess::NormalExit);
}

#include "tst_standin.moc"
