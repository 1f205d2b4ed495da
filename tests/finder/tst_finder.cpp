// SPDX-License-Identifier: GPL-3.0-or-later
#include "AddressListModel.h"
#include "Controls.h"
#include "ErrorBox.h"
#include "Form1.h"
#include "Form5.h"
#include "InstanceGuard.h"
#include "Language.h"
#include "MessageBox.h"
#include "MessengerError.h"
#include "MessengerLink.h"
#include "MessengerPresence.h"
#include "MessengerUserData.h"
#include "StandinProcess.h"
#include "Twips.h"

#include <QApplication>
#include <QCheckBox>
#include <QDBusConnection>
#include <QDBusPendingCall>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QListView>
#include <QMessageBox>
#include <QProgressBar>
#include <QRegularExpression>
#include <QPushButton>
#include <QScreen>
#include <QSet>
#include <QStyleOption>
#include <QTest>
#include <QTimer>

#include <memory>

namespace {

// The signed-in address in each profile. profileWith keeps it out of "people" even when a list
// names it, and removalCalls expects it as the second argument of GetUser.
const QString me = QStringLiteral("me@example.com");

QString addr(int i)
{
    return QStringLiteral("c%1@example.com").arg(i, 5, 10, QLatin1Char('0'));
}

// The range is half open: addrs(0, 3) ends with c00002, and from equal to to gives an empty list.
QStringList addrs(int from, int to)
{
    QStringList out;
    for (int i = from; i < to; ++i)
        out.append(addr(i));
    return out;
}

// A profile with exactly these two lists; everyone on either is known. The account may be on them.
QJsonObject profileWith(const QStringList& contacts, const QStringList& reverse, int ownState = 2)
{
    QJsonArray people;
    QSet<QString> seen;
    for (const QString& a : contacts + reverse) {
        // The account is described by its own entry, and an address on both lists must still
        // appear once among the people, so both cases are skipped here.
        if (a != me && !seen.contains(a)) {
            seen.insert(a);
            people.append(QJsonObject{{QStringLiteral("address"), a}});
        }
    }
    return {{QStringLiteral("account"), QJsonObject{{QStringLiteral("address"), me}, {QStringLiteral("state"), ownState}}},
            {QStringLiteral("people"), people},
            {QStringLiteral("contactList"), QJsonArray::fromStringList(contacts)},
            {QStringLiteral("reverseList"), QJsonArray::fromStringList(reverse)}};
}

// As the tests use them, 1 starts the search, 2 removes the ticked rows and 3 closes the window.
QPushButton* button(QWidget* form, int n)
{
    return control<QPushButton>(form, QStringLiteral("Command%1").arg(n));
}

QString panelText(QWidget* form, int n)
{
    return control<QLabel>(form, QStringLiteral("Panel(%1)").arg(n))->text();
}

QStringList listed(Form5* form)
{
    return form->results()->texts();
}

// One entry per row in row order, so an index here matches the same index in listed().
QList<bool> ticks(Form5* form)
{
    QList<bool> out;
    for (int i = 0; i < form->results()->rowCount(); ++i)
        out.append(form->results()->isChecked(i));
    return out;
}

// Sets the check state through the model, as a view would, so no mouse position or scrolling is
// involved. The row must already exist.
void tick(Form5* form, int row)
{
    AddressListModel* m = form->results();
    m->setData(m->index(row), Qt::Checked, Qt::CheckStateRole);
}

// The contact list as the stand-in leaves it on disk once it has stopped.
QStringList contactListOnDisk(StandinProcess& standin)
{
    standin.stop();
    QFile f(standin.profilePath());
    // A marker is returned rather than an empty list, because some tests expect an empty contact
    // list and a missing file would otherwise pass for one.
    if (!f.open(QIODevice::ReadOnly))
        return {QStringLiteral("<no profile>")};
    QStringList out;
    for (const QJsonValue& v : QJsonDocument::fromJson(f.readAll()).object().value(QLatin1String("contactList")).toArray())
        out.append(v.toString());
    return out;
}

// The full sequence of calls expected for a removal, three per address and in this order. Since
// removeSelected compares it with everything received, an extra call or a changed order fails the
// test as well.
QStringList removalCalls(const QStringList& addresses)
{
    QStringList out;
    for (const QString& a : addresses) {
        out << QStringLiteral("LocalSigninName()") << QStringLiteral("GetUser(\"%1\", \"%2\")").arg(a, me)
            << QStringLiteral("ListRemove(0, \"%1\")").arg(a);
    }
    return out;
}

// Keeps the three kinds of call that removalCalls lists, in the order they arrived, and drops
// everything else the messenger was asked.
QStringList removalsOnly(const QStringList& received)
{
    QStringList out;
    for (const QString& op : received) {
        if (op.startsWith(QLatin1String("LocalSigninName")) || op.startsWith(QLatin1String("GetUser"))
            || op.startsWith(QLatin1String("ListRemove")))
            out.append(op);
    }
    return out;
}

// Lists the stand-in cannot hold, served from this process: spellings that differ only in case
// and the same address twice on the contact list.
class CraftedLists : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.corvello.Messenger")
public:
    QStringList contacts, reverse;

public slots:
    // The version stays the same for the object's whole life and equals what GetList returns, so
    // the lists look unchanged between calls.
    uint ListVersion(int) { return 1; }
    // Kind 0 is the contact list and any other kind gives the reverse list; the finder's search
    // uses 0 and 3. Entries are appended exactly as stored, with duplicates, case and spaces
    // intact.
    uint GetList(int kind, MessengerUserDataList& users)
    {
        for (const QString& a : kind == 0 ? contacts : reverse)
            users.append({a, a, 2});
        return 1;
    }
};

} // namespace

class TestFinder : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void searchLists_data();
    void searchLists();
    void searchUnderChanges_data();
    void searchUnderChanges();
    void exactComparison_data();
    void exactComparison();
    void stepsAndBarFollowTheLanguage_data();
    void stepsAndBarFollowTheLanguage();
    void checkAllOnOffAndAcrossSearches();
    void removeSelected_data();
    void removeSelected();
    void refusedRemovalStaysTicked_data();
    void refusedRemovalStaysTicked();
    void stalledRemovalIsLearnt();
    void longListBoxFitsTheScreen_data();
    void longListBoxFitsTheScreen();
    void withoutMessengerFindGivesTheReason();
    void unreadableListsGiveEmptyWork_data();
    void unreadableListsGiveEmptyWork();
    void closingEndsTheWork_data();
    void closingEndsTheWork();
    void findContactsOpensModally();
    void findIsTheFirstStopVisibly();

public slots:
    // Has to be a slot, because the bus connection takes its receiver by SLOT name. Signals that
    // arrive while no counter is set are ignored.
    void countListsChanged()
    {
        if (m_listsChanged)
            ++*m_listsChanged;
    }

private:
    // Points at a local counter of searchUnderChanges while its search runs, and is null
    // otherwise. The bus connection outlives that test, so a pointer left set would be written
    // through after the counter is gone.
    int* m_listsChanged = nullptr;
    std::unique_ptr<Form5> open();
    std::unique_ptr<StandinProcess> m_standin;
};

// With recording on, message boxes are collected for takeRecorded() instead of blocking the test
// in a modal loop. The bus types must be known before a MessengerUserDataList can travel over
// D-Bus.
void TestFinder::initTestCase()
{
    MessageBox::setRecording(true);
    registerMessengerBusTypes();
}

void TestFinder::init()
{
    LanguageOffset = 0;
    MessageBox::takeRecorded();
    m_standin = std::make_unique<StandinProcess>();
}

void TestFinder::cleanup()
{
    m_standin.reset();
    LanguageOffset = 0;
}

// Opening already contacts the messenger: without one, a box is recorded before any button is
// pressed. A window that is not exposed only gives a warning, since QVERIFY returns without a
// value and cannot be used in a function that returns one.
std::unique_ptr<Form5> TestFinder::open()
{
    auto form = std::make_unique<Form5>();
    form->show();
    if (!QTest::qWaitForWindowExposed(form.get()))
        qWarning("finder not exposed");
    return form;
}

void TestFinder::searchLists_data()
{
    QTest::addColumn<QStringList>("contacts");
    QTest::addColumn<QStringList>("reverse");
    QTest::addColumn<QStringList>("expected");
    const QString a = addr(1), b = addr(2), c = addr(3), d = addr(4);
    QTest::newRow("empty contact list") << QStringList{} << QStringList{a} << QStringList{};
    QTest::newRow("empty reverse list") << QStringList{c, a, b} << QStringList{} << QStringList{c, a, b};
    QTest::newRow("one entry, dropped") << QStringList{a} << QStringList{} << QStringList{a};
    QTest::newRow("one entry, kept") << QStringList{a} << QStringList{a} << QStringList{};
    // From d, a, c, b the reverse list takes out d and b, leaving a, c in contact-list order. The
    // account's own address is on the reverse list alone, so it has no effect.
    QTest::newRow("reverse-only ignored, order kept") << QStringList{d, a, c, b} << QStringList{b, me, d}
                                                       << QStringList{a, c};
    // Contacts 0 to 2999 less reverse entries 1500 to 3999 leave 0 to 1499.
    QTest::newRow("many") << addrs(0, 3000) << addrs(1500, 4000) << addrs(0, 1500);
}

void TestFinder::searchLists()
{
    QFETCH(QStringList, contacts);
    QFETCH(QStringList, reverse);
    QFETCH(QStringList, expected);
    QVERIFY2(m_standin->start(profileWith(contacts, reverse)), qPrintable(m_standin->lastError()));
    auto form = open();
    // Twice: the second search starts from empty lists, and ticks of the first are gone.
    for (int round = 0; round < 2; ++round) {
        // Row 0 exists only if the first search found something, so the cases with an empty result
        // skip the tick.
        if (round == 1 && !expected.isEmpty())
            tick(form.get(), 0);
        button(form.get(), 1)->click();
        QCOMPARE(listed(form.get()), expected);
        QVERIFY(!ticks(form.get()).contains(true));
        // List2 holds the whole contact list as it was read, not just the entries found missing
        // from the reverse list.
        QCOMPARE(control<QListView>(form.get(), QStringLiteral("List2"))->model()->rowCount(), contacts.size());
        QVERIFY(button(form.get(), 1)->isEnabled());
        QVERIFY(button(form.get(), 2)->isEnabled());
        QVERIFY(control<QProgressBar>(form.get(), QStringLiteral("ProgressBar1"))->isHidden());
        QCOMPARE(panelText(form.get(), 1), QString());
    }
    // Covers the opening as well as both searches, since init emptied the record before the window
    // was made.
    QVERIFY(MessageBox::takeRecorded().isEmpty());
}

void TestFinder::searchUnderChanges_data()
{
    QTest::addColumn<int>("perSecond");
    QTest::newRow("no changes") << 0;
    QTest::newRow("25 changes a second") << 25;
    QTest::newRow("200 changes a second") << 200;
}

// Contacts on both lists change state all through the search, as presence does on a large
// account: the search reads each list once, as it was when Find was pressed, and finishes.
void TestFinder::searchUnderChanges()
{
    QFETCH(int, perSecond);
    QVERIFY2(m_standin->start(profileWith(addrs(0, 30000), addrs(15000, 45000))), qPrintable(m_standin->lastError()));
    auto form = open();
    int changes = 0;
    // Walks over the hundred contacts from 15000 to 15099, all on both lists, and switches state
    // on each pass: changes 0 to 99 set 34, 100 to 199 set 2. A contact is thus never set twice
    // running to the same state. The call does not wait for a reply, so it cannot hold up the
    // search.
    const auto change = [&] {
        QDBusConnection::sessionBus().asyncCall(MessengerBus::call(MessengerBus::controlInterface, QStringLiteral("SetContactState"),
                                                                   {addr(15000 + changes % 100), changes / 100 % 2 ? 2 : 34}));
        ++changes;
    };
    int announced = 0;
    QDBusConnection::sessionBus().connect(QString::fromLatin1(MessengerBus::service), QString::fromLatin1(MessengerBus::path),
                                          QString::fromLatin1(MessengerBus::interface), QStringLiteral("ListsChanged"), this,
                                          SLOT(countListsChanged()));
    m_listsChanged = &announced;
    QTimer stream;
    // 25 a second gives 40 ms and 200 gives 5 ms. For 0 the value merely avoids a division by
    // zero, as the timer is then not started.
    stream.setInterval(perSecond ? 1000 / perSecond : 1000);
    connect(&stream, &QTimer::timeout, this, change);
    // Drops the calls made while the window opened, so that the comparison below sees the search
    // alone.
    m_standin->clearReceived();
    // The first change goes out before the click, so one is on its way even if the search ends
    // within the first timer interval.
    if (perSecond) {
        change();
        stream.start();
    }
    button(form.get(), 1)->click();
    stream.stop();
    // Cleared before the first check, because a failing check returns at once and would leave the
    // pointer aimed at a dead local.
    m_listsChanged = nullptr;
    // Contacts 0 to 29999 less reverse entries 15000 to 44999. The contacts whose state changes
    // are on both lists, so no change may bring one of them into the result.
    QCOMPARE(listed(form.get()), addrs(0, 15000));
    QVERIFY(button(form.get(), 1)->isEnabled());
    // Each list taken whole once, and no changes asked for to bring it up to date meanwhile.
    QCOMPARE(m_standin->received().filter(QRegularExpression(QStringLiteral("^(GetList|ListChanges)"))),
             (QStringList{QStringLiteral("GetListPacked(0)"), QStringLiteral("GetListPacked(3)")}));
    // The changes did come while the search ran.
    QVERIFY2(perSecond == 0 || announced > 0, qPrintable(QString::number(announced)));
}

void TestFinder::exactComparison_data()
{
    QTest::addColumn<QStringList>("contacts");
    QTest::addColumn<QStringList>("reverse");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("capital on the contact list") << QStringList{QStringLiteral("Ann@example.com"), QStringLiteral("bob@example.com")}
                                                 << QStringList{QStringLiteral("ann@example.com"), QStringLiteral("bob@example.com")}
                                                 << QStringList{QStringLiteral("Ann@example.com")};
    // The result keeps one row per contact-list entry, so an address that stands there twice and
    // is missing from the reverse list is listed twice.
    QTest::newRow("duplicate listed twice") << QStringList{QStringLiteral("x@example.com"), QStringLiteral("y@example.com"), QStringLiteral("x@example.com")}
                                            << QStringList{QStringLiteral("y@example.com")}
                                            << QStringList{QStringLiteral("x@example.com"), QStringLiteral("x@example.com")};
    // The trailing space makes the two spellings different addresses, and it must still be there
    // in the result.
    QTest::newRow("nothing trimmed") << QStringList{QStringLiteral("z@example.com ")} << QStringList{QStringLiteral("z@example.com")}
                                     << QStringList{QStringLiteral("z@example.com ")};
}

void TestFinder::exactComparison()
{
    QFETCH(QStringList, contacts);
    QFETCH(QStringList, reverse);
    QFETCH(QStringList, expected);
    CraftedLists lists;
    lists.contacts = contacts;
    lists.reverse = reverse;
    QDBusConnection bus = QDBusConnection::sessionBus();
    // The object is exported before the service name is claimed, so whoever sees the name appear
    // also finds the object behind it.
    QVERIFY(bus.registerObject(QString::fromLatin1(MessengerBus::path), &lists, QDBusConnection::ExportAllSlots));
    QVERIFY(bus.registerService(QString::fromLatin1(MessengerBus::service)));
    auto form = open();
    button(form.get(), 1)->click();
    QCOMPARE(listed(form.get()), expected);
    bus.unregisterService(QString::fromLatin1(MessengerBus::service));
    bus.unregisterObject(QString::fromLatin1(MessengerBus::path));
}

void TestFinder::stepsAndBarFollowTheLanguage_data()
{
    QTest::addColumn<int>("offset");
    QTest::addColumn<int>("stepPanel");
    QTest::addColumn<int>("barLeftTwips");
    QTest::newRow("English") << 0 << 1 << 2500;
    // The bar is mirrored within a width of 4950 twips: 4950 less its English left edge 2500 and
    // its width 2430 puts it at 20. The step text moves from panel 1 to panel 2.
    QTest::newRow("Arabic") << 1000 << 2 << 4950 - 2500 - 2430;
}

void TestFinder::stepsAndBarFollowTheLanguage()
{
    QFETCH(int, offset);
    QFETCH(int, stepPanel);
    QFETCH(int, barLeftTwips);
    // Set before the window is opened, because the title, bar position and layout direction are
    // checked straight after opening.
    LanguageOffset = qint16(offset);
    QVERIFY2(m_standin->start(profileWith(addrs(0, 20), addrs(10, 20))), qPrintable(m_standin->lastError()));
    auto form = open();
    QCOMPARE(form->StatusPanelIndex(), stepPanel);
    QCOMPARE(form->windowTitle(), resText(1));
    auto* bar = control<QProgressBar>(form.get(), QStringLiteral("ProgressBar1"));
    QCOMPARE(bar->x(), Twips::toPixels(barLeftTwips));
    QCOMPARE(bar->width(), Twips::toPixels(2430));
    // Addresses read left to right in either language; the window itself follows the language.
    QCOMPARE(control<QListView>(form.get(), QStringLiteral("List1"))->layoutDirection(), Qt::LeftToRight);
    QCOMPARE(form->layoutDirection(), offset ? Qt::RightToLeft : Qt::LeftToRight);

    // What the window shows at each pause of the search.
    QStringList steps;
    bool busyLooksRight = true;
    bool barMoved = false;
    QTimer watch;
    // A timer with interval 0 fires whenever the event loop has nothing else to do, so this
    // samples the window each time the search lets events through. Text equal to the last sample
    // is not added again, so three steps give three entries however often each is seen.
    connect(&watch, &QTimer::timeout, this, [&] {
        const QString text = panelText(form.get(), stepPanel);
        if (steps.isEmpty() || steps.last() != text)
            steps.append(text);
        // One bad sample makes this false for good. The expression 3 - stepPanel picks the other
        // panel, 2 for 1 and 1 for 2, which must stay empty. Button 3 has to remain enabled so
        // that the window can be closed while it works.
        busyLooksRight = busyLooksRight && bar->isVisible() && !button(form.get(), 1)->isEnabled()
                         && !button(form.get(), 2)->isEnabled() && button(form.get(), 3)->isEnabled()
                         && panelText(form.get(), 3 - stepPanel).isEmpty();
        barMoved = barMoved || bar->value() > 0;
    });
    // The watch runs just around the click; a sample of the idle window would find the bar hidden
    // and spoil busyLooksRight.
    watch.start(0);
    button(form.get(), 1)->click();
    watch.stop();
    QCOMPARE(steps, (QStringList{resText(6), resText(7), resText(8)}));
    QVERIFY(busyLooksRight);
    QVERIFY(barMoved);
    QCOMPARE(listed(form.get()), addrs(0, 10));
    QVERIFY(bar->isHidden());
    QCOMPARE(panelText(form.get(), stepPanel), QString());
}

void TestFinder::checkAllOnOffAndAcrossSearches()
{
    QVERIFY2(m_standin->start(profileWith(addrs(0, 5), {})), qPrintable(m_standin->lastError()));
    auto form = open();
    auto* checkAll = control<QCheckBox>(form.get(), QStringLiteral("Check1"));
    button(form.get(), 1)->click();
    const QList<bool> all(5, true), none(5, false);
    checkAll->click();
    QCOMPARE(ticks(form.get()), all);
    checkAll->click();
    QCOMPARE(ticks(form.get()), none);
    checkAll->click();
    // A new search unticks the rows but leaves Check All as it was, so box and rows disagree here.
    // The next click therefore clears the box and changes no row, and the one after it ticks them
    // all.
    button(form.get(), 1)->click();
    QVERIFY(checkAll->isChecked());
    QCOMPARE(ticks(form.get()), none);
    checkAll->click();
    QCOMPARE(ticks(form.get()), none);
    checkAll->click();
    QCOMPARE(ticks(form.get()), all);
}

void TestFinder::removeSelected_data()
{
    QTest::addColumn<QList<int>>("ticked");
    QTest::addColumn<bool>("checkAll");
    QTest::newRow("none") << QList<int>{} << false;
    // Neighbouring rows catch a loop that skips one: once row 1 is gone, the former row 2 stands
    // in its place.
    QTest::newRow("adjacent") << QList<int>{1, 2} << false;
    QTest::newRow("apart") << QList<int>{0, 3} << false;
    // The rows are named here too, because the expected result is worked out from them even though
    // Check All does the ticking.
    QTest::newRow("all with Check All") << QList<int>{0, 1, 2, 3} << true;
}

void TestFinder::removeSelected()
{
    QFETCH(QList<int>, ticked);
    QFETCH(bool, checkAll);
    const QStringList dropped = addrs(0, 4);
    // This contact is on both lists, so the search does not list it and it must still be on disk
    // after each removal.
    const QString kept = addr(9);
    QVERIFY2(m_standin->start(profileWith(dropped + QStringList{kept}, {kept})), qPrintable(m_standin->lastError()));
    auto form = open();
    button(form.get(), 1)->click();
    QCOMPARE(listed(form.get()), dropped);
    if (checkAll)
        control<QCheckBox>(form.get(), QStringLiteral("Check1"))->click();
    else
        for (int row : ticked)
            tick(form.get(), row);
    // Forgets the calls of the search, since everything received from here on must match
    // removalCalls exactly.
    m_standin->clearReceived();

    button(form.get(), 2)->click();

    QStringList removed, left = dropped;
    // For rows 0 and 3 this gives c00000 and c00003 as removed and c00001 and c00002 as left. Rows
    // are named in rising order, which is also the order the removal calls are expected in.
    for (int row : ticked) {
        removed.append(dropped.at(row));
        left.removeOne(dropped.at(row));
    }
    QCOMPARE(listed(form.get()), left);
    QVERIFY(!ticks(form.get()).contains(true));
    QCOMPARE(m_standin->received(), removalCalls(removed));
    QCOMPARE(contactListOnDisk(*m_standin), left + QStringList{kept});
    QVERIFY(MessageBox::takeRecorded().isEmpty());
}

void TestFinder::refusedRemovalStaysTicked_data()
{
    QTest::addColumn<bool>("signOut");
    QTest::newRow("contact already gone") << false;
    QTest::newRow("signed out since the search") << true;
}

void TestFinder::refusedRemovalStaysTicked()
{
    QFETCH(bool, signOut);
    const QStringList dropped = addrs(0, 3);
    QVERIFY2(m_standin->start(profileWith(dropped, {})), qPrintable(m_standin->lastError()));
    auto form = open();
    button(form.get(), 1)->click();
    control<QCheckBox>(form.get(), QStringLiteral("Check1"))->click();
    if (signOut) {
        // The finder still shows the ticked rows of its search, so all three removals are tried
        // and all three are refused.
        QCOMPARE(m_standin->control({QStringLiteral("account"), QStringLiteral("sign-out")}), 0);
    } else {
        // Someone else takes the middle one off first.
        MessengerLink other(MessengerLink::Events::Off);
        // Item counts from 0, so this takes c00001 off while the finder still lists it. The finder
        // then removes c00000 and c00002 and is refused c00001 alone.
        other.UserList(0).Remove(other.UserList(0).Item(1));
    }

    button(form.get(), 2)->click();

    const QStringList refused = signOut ? dropped : QStringList{dropped.at(1)};
    QCOMPARE(listed(form.get()), refused);
    QCOMPARE(ticks(form.get()), QList<bool>(refused.size(), true));
    // With the middle contact taken off by the other link and the outer two by the finder, nothing
    // is left on disk, although one row is still shown as refused.
    QCOMPARE(contactListOnDisk(*m_standin), signOut ? dropped : QStringList{});
    const QList<MessageBox::Shown> shown = MessageBox::takeRecorded();
    QCOMPARE(shown.size(), 1);
    QVERIFY(shown.at(0).text.startsWith(resText(431)));
    // Checks both directions: each refused address is named in the box, and no address that was
    // removed is.
    for (const QString& a : dropped)
        QCOMPARE(shown.at(0).text.contains(a), refused.contains(a));
    // The closing bracket ties the digits to the end of the error number, so the same digits
    // elsewhere in the text do not count.
    QVERIFY2(shown.at(0).text.contains(signOut ? QStringLiteral("24)") : QStringLiteral("26)")), qPrintable(shown.at(0).text));
    QCOMPARE(shown.at(0).flags, int(MessageBox::Exclamation));
}

// The messenger stops while a removal is on its way and carries it out once it goes on: the
// finder learns so from the contact list, names only what was really not removed, and never
// sends a removal twice.
void TestFinder::stalledRemovalIsLearnt()
{
    const QStringList dropped = addrs(0, 60);
    const QString kept = addr(99);
    QVERIFY2(m_standin->start(profileWith(dropped + QStringList{kept}, {kept})), qPrintable(m_standin->lastError()));
    auto form = open();
    button(form.get(), 1)->click();
    control<QCheckBox>(form.get(), QStringLiteral("Check1"))->click();
    m_standin->clearReceived();
    const QString stalled = dropped.at(10);
    // Sender and receiver share a thread, so this runs inside the emit and the messenger is
    // already paused when the finder carries on with the address at index 10.
    connect(form.get(), &Form5::removing, this, [&](const QString& address) {
        if (address != stalled)
            return;
        QVERIFY(m_standin->pause());
        // Goes on once the removal has been given up on.
        QTimer::singleShot(MessengerPresence::callTimeoutMs + 500, this, [&] { QVERIFY(m_standin->resume()); });
    });

    button(form.get(), 2)->click();

    // Of the 60 rows, 0 to 10 are gone, with row 10 known to be removed only from the contact list
    // read afterwards. Rows 11 to 59, 49 in all, stay listed and ticked.
    const QStringList notRemoved = dropped.mid(11);
    QCOMPARE(listed(form.get()), notRemoved);
    QCOMPARE(ticks(form.get()), QList<bool>(notRemoved.size(), true));
    QList<MessageBox::Shown> shown = MessageBox::takeRecorded();
    QCOMPARE(shown.size(), 1);
    const QStringList lines = shown.at(0).text.split(QStringLiteral("\r\n"));
    // One heading, mostListed named entries, and a last line that gives the number of entries not
    // named.
    QCOMPARE(lines.size(), 1 + MessageBox::mostListed + 1);
    QCOMPARE(lines.first(), resText(431));
    for (int i = 0; i < MessageBox::mostListed; ++i)
        QVERIFY2(lines.at(1 + i).contains(notRemoved.at(i)) && lines.at(1 + i).contains(QLatin1String("(Error Number:462)")),
                 qPrintable(lines.at(1 + i)));
    QCOMPARE(lines.last(), resText(450).arg(notRemoved.size() - MessageBox::mostListed));
    QVERIFY(!shown.at(0).text.contains(stalled));

    // The second time only what is left is sent, and all of it goes.
    button(form.get(), 2)->click();
    QVERIFY(listed(form.get()).isEmpty());
    QVERIFY(MessageBox::takeRecorded().isEmpty());
    // The record was last cleared before the first removal, so it spans both runs: 11 calls in the
    // first and 49 in the second make 60. The count staying the same once duplicates are dropped
    // shows that no address was sent twice.
    QStringList removals = m_standin->received().filter(QStringLiteral("ListRemove("));
    QCOMPARE(removals.size(), dropped.size());
    removals.removeDuplicates();
    QCOMPARE(removals.size(), dropped.size());
    QCOMPARE(contactListOnDisk(*m_standin), QStringList{kept});
}

void TestFinder::longListBoxFitsTheScreen_data()
{
    QTest::addColumn<int>("offset");
    QTest::newRow("English") << 0;
    QTest::newRow("Arabic") << 1000;
}

// However many entries it would name, the box stays on the screen, its OK button in reach.
void TestFinder::longListBoxFitsTheScreen()
{
    QFETCH(int, offset);
    LanguageOffset = qint16(offset);
    QStringList refused, unknown;
    for (int i = 0; i < 537; ++i)
        refused.append(isolated(addr(i)) + QStringLiteral(": ") + isolated(QStringLiteral("The messenger is not answering"))
                       + QStringLiteral(" (") + resText(142) + QStringLiteral("462)"));
    // The first entry is far longer than a line and the second is short, so one group tests both
    // the cutting and the plain naming.
    unknown << isolated(QString(300, u'x') + QStringLiteral("@example.com")) << isolated(addr(900));
    QWidget window;
    window.resize(300, 200);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // A real box is needed here to measure its frame. Recording goes back on before the checks,
    // because a failing check returns early and would leave later tests facing boxes that block.
    MessageBox::setRecording(false);
    QRect box, area;
    QString text;
    // Queued before the box is opened, since ShowListBox does not return until the box is closed;
    // the lambda runs inside that modal loop, takes the measurements and presses OK. If no box is
    // found, the rectangle stays empty and the check below fails.
    QTimer::singleShot(0, this, [&] {
        auto* shownBox = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!shownBox)
            return;
        box = shownBox->frameGeometry();
        area = shownBox->screen()->availableGeometry();
        text = shownBox->text();
        shownBox->button(QMessageBox::Ok)->click();
    });
    ShowListBox(&window, {{resText(431), refused}, {resText(451), unknown}});
    MessageBox::setRecording(true);
    QVERIFY2(!box.isEmpty() && area.contains(box),
             qPrintable(QStringLiteral("box %1,%2 %3x%4 on %5x%6").arg(box.x()).arg(box.y()).arg(box.width()).arg(box.height())
                            .arg(area.width()).arg(area.height())));
    const QStringList lines = text.split(QStringLiteral("\r\n"));
    QVERIFY2(lines.size() <= MessageBox::mostListed + 6, qPrintable(text));
    QCOMPARE(lines.first(), resText(431));
    QVERIFY(lines.contains(resText(451)));
    QVERIFY(text.contains(addr(0)) && text.contains(addr(900)));
    // Both groups share the limit of mostListed names. The two unknown entries take two of them,
    // so mostListed - 2 refused ones are named and the rest of the 537 are only counted.
    QVERIFY(text.contains(resText(450).arg(537 - (MessageBox::mostListed - 2))));
    // A long entry is cut to a line.
    for (const QString& line : lines)
        QVERIFY(line.size() <= 150);
}

void TestFinder::withoutMessengerFindGivesTheReason()
{
    auto form = open();
    QList<MessageBox::Shown> shown = MessageBox::takeRecorded();
    QCOMPARE(shown.size(), 1);
    const QString reason = shown.at(0).text;
    QVERIFY2(reason.startsWith(resText(142) + QString::number(MessengerError::NotRunning) + QStringLiteral("\r\n")),
             qPrintable(reason));
    QVERIFY(form->isVisible());
    button(form.get(), 1)->click();
    shown = MessageBox::takeRecorded();
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown.at(0).text, reason);
    QVERIFY(button(form.get(), 1)->isEnabled());
    QVERIFY(listed(form.get()).isEmpty());
}

void TestFinder::unreadableListsGiveEmptyWork_data()
{
    QTest::addColumn<bool>("paused");
    QTest::newRow("signed out: lists refused") << false;
    QTest::newRow("messenger not answering") << true;
}

void TestFinder::unreadableListsGiveEmptyWork()
{
    QFETCH(bool, paused);
    QVERIFY2(m_standin->start(profileWith(addrs(0, 5), {}, paused ? 2 : 1)), qPrintable(m_standin->lastError()));
    auto form = open();
    if (paused)
        QVERIFY(m_standin->pause());
    QElapsedTimer clock;
    clock.start();
    button(form.get(), 1)->click();
    // One time-out at most, however many lists were asked for (and however busy the machine).
    QVERIFY2(clock.elapsed() < 2 * MessengerPresence::callTimeoutMs, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(listed(form.get()).isEmpty());
    QCOMPARE(control<QListView>(form.get(), QStringLiteral("List2"))->model()->rowCount(), 0);
    QVERIFY(button(form.get(), 1)->isEnabled());
    QVERIFY(control<QProgressBar>(form.get(), QStringLiteral("ProgressBar1"))->isHidden());
    QVERIFY(MessageBox::takeRecorded().isEmpty());
    if (paused) {
        QVERIFY(m_standin->resume());
        QTRY_VERIFY(MessengerPresence::instance().isAnswering());
    }
}

void TestFinder::closingEndsTheWork_data()
{
    QTest::addColumn<bool>("removal");
    QTest::addColumn<bool>("destroy");
    // During a search: while the contact list is still on its way, or once it has come.
    QTest::addColumn<bool>("listCame");
    QTest::newRow("close while the list is fetched") << false << false << false;
    QTest::newRow("destroyed while the list is fetched") << false << true << false;
    QTest::newRow("close during the search") << false << false << true;
    QTest::newRow("destroyed during the search") << false << true << true;
    QTest::newRow("close during the removal") << true << false << false;
    QTest::newRow("destroyed during the removal") << true << true << false;
}

void TestFinder::closingEndsTheWork()
{
    QFETCH(bool, removal);
    QFETCH(bool, destroy);
    QFETCH(bool, listCame);
    const QStringList dropped = addrs(0, 20000);
    QVERIFY2(m_standin->start(profileWith(dropped, {})), qPrintable(m_standin->lastError()));
    // The form is taken out of its unique_ptr because the test may delete it in the middle of the
    // work, and a second owner would delete it again. The QPointer owns nothing but turns null on
    // deletion, which is how the end is recognised below.
    QPointer<Form5> form = open().release();
    if (removal) {
        form->Command1_Click();
        control<QCheckBox>(form, QStringLiteral("Check1"))->click();
        QCOMPARE(ticks(form), QList<bool>(dropped.size(), true));
        m_standin->clearReceived();
    }
    bool shut = false;
    QTimer shutter;
    shutter.setInterval(0);
    // Runs inside the event loop that the search or removal turns, so the form is closed or
    // deleted while its own click handler is still on the stack. With listCame it waits until
    // List2 has rows; otherwise it acts the first time it fires.
    connect(&shutter, &QTimer::timeout, this, [&] {
        if (listCame && control<QListView>(form, QStringLiteral("List2"))->model()->rowCount() == 0)
            return;
        // Stopped before the form goes away, so that the lambda does not run again with a null
        // pointer.
        shutter.stop();
        shut = true;
        if (destroy)
            delete form.data();
        else
            button(form, 3)->click();
    });
    shutter.start();
    if (removal)
        button(form, 2)->click();
    else
        button(form, 1)->click();
    QVERIFY(shut);
    QCOMPARE(form.isNull(), destroy);
    // Closing only hides the window: the object lives on, with Find enabled again, and must be
    // deleted here.
    if (!destroy) {
        QVERIFY(!form->isVisible());
        QVERIFY(button(form, 1)->isEnabled());
        // Every contact is missing from the empty reverse list, so a search that ran to its end
        // would have listed all 20000; fewer shows that it was cut short.
        if (!removal)
            QVERIFY(listed(form).size() < dropped.size());
        delete form.data();
    }
    if (removal) {
        // Every removal the messenger was asked for is whole on disk, and the rest were never asked.
        QStringList asked;
        for (const QString& op : removalsOnly(m_standin->received())) {
            if (op.startsWith(QLatin1String("ListRemove")))
                asked.append(op.section(QLatin1Char('"'), 1, 1));
        }
        QVERIFY(!asked.isEmpty());
        QVERIFY(asked.size() < dropped.size());
        // Removals go in list order, so those asked for must be the first ones without a gap. If
        // 40 were asked for, the disk must hold contacts 40 to 19999.
        QCOMPARE(asked, dropped.mid(0, asked.size()));
        QCOMPARE(contactListOnDisk(*m_standin), dropped.mid(asked.size()));
    }
}

void TestFinder::findContactsOpensModally()
{
    QVERIFY2(m_standin->start(profileWith({addr(1)}, {})), qPrintable(m_standin->lastError()));
    InstanceGuard guard;
    Form1 main;
    QCOMPARE(main.Form_Load(guard), Form1::LoadResult::Running);
    main.show();
    QVERIFY(QTest::qWaitForWindowExposed(&main));
    QList<QPointer<Form5>> seen;
    for (int opening = 0; opening < 2; ++opening) {
        // Queued before the click, because cmdFind does not return while the finder is open. The
        // lambda runs in the finder's modal loop and has to close it, or the click would not come
        // back.
        QTimer::singleShot(0, this, [&] {
            auto* finder = qobject_cast<Form5*>(QApplication::activeModalWidget());
            // Stored as a QPointer even when no finder was found, so the count shows that both
            // rounds ran and the entries turn null when the windows are destroyed.
            seen.append(finder);
            if (!finder)
                return;
            button(finder, 1)->click();
            QCOMPARE(listed(finder), QStringList{addr(1)});
            button(finder, 3)->click();
        });
        control<QPushButton>(&main, QStringLiteral("cmdFind"))->click();
    }
    QCOMPARE(seen.size(), 2);
    // Each opening built its own window, and none outlives its closing.
    QVERIFY(seen.at(0).isNull() && seen.at(1).isNull());
    QVERIFY(QApplication::activeModalWidget() == nullptr);
    main.close();
}

void TestFinder::findIsTheFirstStopVisibly()
{
    QVERIFY2(m_standin->start(profileWith({addr(1)}, {})), qPrintable(m_standin->lastError()));
    auto finder = open();
    finder->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(finder.get()));
    // The list is empty at opening: the focus waits on Find, with the frame a Tab would show.
    QPushButton* find = button(finder.get(), 1);
    QTRY_COMPARE(QApplication::focusWidget(), find);
    QStyleOption option;
    option.initFrom(find);
    QVERIFY(option.state & QStyle::State_HasFocus);
    QVERIFY(option.state & QStyle::State_KeyboardFocusChange);
    const QImage focused = find->grab().toImage();
    button(finder.get(), 3)->setFocus(Qt::OtherFocusReason);
    QTRY_VERIFY(!find->hasFocus());
    QVERIFY(find->grab().toImage() != focused);
    // Space on it searches.
    find->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(find, Qt::Key_Space);
    QTRY_COMPARE(listed(finder.get()), QStringList{addr(1)});
}

QTEST_MAIN(TestFinder)
#include "tst_finder.moc"
