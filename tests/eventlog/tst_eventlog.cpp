// SPDX-License-Identifier: GPL-3.0-or-later
#include "Contrast.h"
#include "EventLogHandlers.h"
#include "EventLogView.h"
#include "Language.h"
#include "LedgerStyle.h"
#include "LedgerSwitch.h"
#include "LogEvents.h"
#include "MessageBox.h"
#include "MessengerApp.h"
#include "MessengerError.h"
#include "MessengerLink.h"
#include "MessengerUser.h"
#include "StandinProcess.h"
#include "Twips.h"

#include <QCheckBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <memory>

// Exercises the event log list together with the code around it: the handlers that fill it, the
// conversation opener behind a row click, the ledger bands and the two check boxes. Widget-only
// tests build a LogFixture and call the view directly. contactEvents() and rowClick() also need an
// outside process, which standin() starts on first use and which then stays up for later cases.
// run() and sync() use that process without checking for it, so standin() must have succeeded
// before them. LanguageOffset and the recorded message boxes are global state, reset by init()
// before each case. This overload lets a failed QCOMPARE print the two rows it compared.
char* toString(const LogRow& row)
{
    // The buffer comes from QTest::toString and belongs to the caller; QCOMPARE deletes it after
    // printing.
    return QTest::toString(QStringLiteral("[%1 | %2 | %3 | %4]").arg(row.email, row.nickname, row.eventText).arg(row.imageIndex));
}

namespace {

// The list as the main window has it: 9495 x 3690 twips.
struct LogFixture {
    // Declared before the view because the constructor hands its address over as the parent. The
    // window deletes the view when the fixture goes.
    QWidget window;
    EventLogView* view;
    LogFixture() : view(new EventLogView(&window))
    {
        window.resize(700, 320);
        // 633 by 246 pixels are the list's twips at 15 to a pixel: 9495 / 15 = 633 and 3690 / 15 =
        // 246.
        view->setGeometry(8, 8, 633, 246);
        view->setHeaderTexts(QStringLiteral("Email"), QStringLiteral("Nickname"), QStringLiteral("Event"));
        view->divideColumns();
        window.show();
        // Clicks, visualRect() and grabs need a window that is really on screen. QVERIFY returns
        // from this constructor only, so after a failure the test body still runs, with the
        // failure already recorded.
        QVERIFY(QTest::qWaitForWindowExposed(&window));
    }
    void add(const QString& email, const QString& nick = {}, const QString& text = {}, int image = 1)
    {
        view->AddLogEntry(email, nick, text, image);
    }
    // Reads the addresses in the order shown: arrival order until a header click, sorted order
    // after it. The sorting tests rely on this.
    QStringList emails() const
    {
        QStringList out;
        for (int i = 0; i < view->rowCount(); ++i)
            out << view->rowAt(i).email;
        return out;
    }
    void clickHeader(int section)
    {
        QHeaderView* h = view->horizontalHeader();
        // The centre of the section keeps the click clear of the resize handles at its edges. The
        // point is in the coordinates of the header's viewport, which is therefore also the widget
        // clicked.
        const QPoint at(h->sectionViewportPosition(section) + h->sectionSize(section) / 2, h->height() / 2);
        QTest::mouseClick(h->viewport(), Qt::LeftButton, {}, at);
    }
    bool fullyShown(int row) const
    {
        const QRect r = view->visualRect(view->model()->index(row, 0));
        // Tests the top left corner and the bottom edge, so a row cut off at the top or bottom
        // does not count as shown. The right edge is left out, as only vertical scrolling matters
        // here.
        return r.isValid() && view->viewport()->rect().contains(r.topLeft())
               && view->viewport()->rect().bottom() >= r.bottom();
    }
    QColor pixel(const QImage& shot, int x, int y) const { return shot.pixelColor(x, y); }
};

} // namespace

class TestEventLog : public QObject {
    Q_OBJECT
    // The real stand-in, started by the first test that needs it.
    std::unique_ptr<StandinProcess> m_standin;
    // Never reset, so each mark sent by sync() is new and a row left by an earlier sync cannot
    // match it.
    int m_syncs = 0;
    bool standin();
    bool run(const QStringList& commands, const QString& address);
    bool sync(EventLogView* view);

private slots:
    void initTestCase();
    void init();

    void arrivalOrderAndNewestInView();
    void headerClickSortsByEmail_data();
    void headerClickSortsByEmail();
    void newRowLandsInPlace_data();
    void newRowLandsInPlace();
    void clearKeepsSortAndLooks();
    void noInPlaceEdit_data();
    void noInPlaceEdit();
    void clickOrEnterNamesRowArrowsDoNot();
    void focusLandsOnARowInSight_data();
    void focusLandsOnARowInSight();
    void unreadableContactGivesNoRow_data();
    void unreadableContactGivesNoRow();
    void conversationWithoutMessenger_data();
    void conversationWithoutMessenger();

    void contactEvents_data();
    void contactEvents();
    void rowClick_data();
    void rowClick();

    void bandGeometry_data();
    void bandGeometry();
    void bandIsOneRowAtAnyScale_data();
    void bandIsOneRowAtAnyScale();
    void bandsFollowRows_data();
    void bandsFollowRows();
    void checkBoxes_data();
    void checkBoxes();
    void textIsReadableUnderEveryPalette_data();
    void textIsReadableUnderEveryPalette();
};

void TestEventLog::initTestCase()
{
    // Has to be on before the first box comes up, since conversationWithoutMessenger() and
    // rowClick() read the boxes back through takeRecorded().
    MessageBox::setRecording(true);
}

bool TestEventLog::standin()
{
    // The pointer stays set even when the start failed, so later calls report whether the process
    // runs and do not try to start it again.
    if (m_standin)
        return m_standin->isRunning();
    m_standin = std::make_unique<StandinProcess>();
    if (!m_standin->start()) {
        qWarning("stand-in: %s", qPrintable(m_standin->lastError()));
        return false;
    }
    return m_standin->control({"join", "sentinel@example.com", "Sentinel", "2"}) == 0;
}

// Each command is one stand-in subcommand with its words split by '|'; %a is the case's contact.
bool TestEventLog::run(const QStringList& commands, const QString& address)
{
    for (const QString& command : commands) {
        QStringList words = command.split(u'|');
        for (QString& w : words)
            w.replace(QLatin1String("%a"), address);
        QString out;
        // Stops at the first refused command, leaving the earlier ones in effect; the warning
        // shows the command with %a still in it.
        if (m_standin->control(words, &out) != 0) {
            qWarning("stand-in %s: %s", qPrintable(command), qPrintable(out));
            return false;
        }
    }
    return true;
}

// Events of one sender arrive in order, so once a fresh name change of the sentinel contact is
// logged, every event raised before it has been handled: absence of a row is then a fact.
bool TestEventLog::sync(EventLogView* view)
{
    const QString mark = QStringLiteral("sync %1").arg(++m_syncs);
    if (m_standin->control({"name", "sentinel@example.com", mark}) != 0)
        return false;
    // Looks only at the last row, so the view must be in arrival order, and handlers must be
    // connected to log the name change. The count is checked first because an empty log has no
    // last row. The mark's row stays in the log, and callers have to allow for it.
    auto arrived = [&] { return view->rowCount() > 0 && view->rowAt(view->rowCount() - 1).nickname == mark; };
    return QTest::qWaitFor(arrived, TestTime::bound(10000));
}

void TestEventLog::init()
{
    // Runs before each data row as well as each plain test, so an Arabic case or a box nobody read
    // cannot leak into the next one.
    LanguageOffset = 0;
    MessageBox::takeRecorded();
}

void TestEventLog::arrivalOrderAndNewestInView()
{
    LogFixture f;
    QStringList expected;
    for (int i = 0; i < 40; ++i) {
        const QString email = QStringLiteral("%1@example.com").arg(QChar(u'z' - i % 26)) + QString::number(i);
        f.add(email, QStringLiteral("n%1").arg(i), QStringLiteral("t%1").arg(i), 1 + i % 10);
        expected << email;
    }
    QCOMPARE(f.emails(), expected);
    QVERIFY(!f.view->isSorted());
    // The last row has i = 39, so its picture index is 1 + 39 % 10 = 10.
    QCOMPARE(f.view->rowAt(39), (LogRow{expected.last(), QStringLiteral("n39"), QStringLiteral("t39"), 10}));
    // Retried while events are processed, because the scroll to the newest row need not have
    // happened when AddLogEntry() returns.
    QTRY_VERIFY(f.fullyShown(39));
}

void TestEventLog::headerClickSortsByEmail_data()
{
    QTest::addColumn<int>("section");
    QTest::newRow("Email") << 0;
    QTest::newRow("Nickname") << 1;
    QTest::newRow("Event") << 2;
}

void TestEventLog::headerClickSortsByEmail()
{
    QFETCH(int, section);
    LogFixture f;
    // Nicknames and texts run against the addresses, so a sort by the clicked column would show.
    const QStringList arrival{"mia@x.org", "Bob@x.org", "zed@x.org", "bob@x.org", "al@x.org"};
    const QStringList nicks{"a", "b", "c", "d", "e"};
    for (int i = 0; i < arrival.size(); ++i)
        f.add(arrival[i], nicks[4 - i], nicks[i]);
    // An unsorted view already reports ascending, which is why the first click turns to
    // descending.
    QCOMPARE(f.view->sortOrder(), Qt::AscendingOrder);

    const QStringList descending{"zed@x.org", "mia@x.org", "Bob@x.org", "bob@x.org", "al@x.org"};
    const QStringList ascending{"al@x.org", "Bob@x.org", "bob@x.org", "mia@x.org", "zed@x.org"};
    for (int click = 0; click < 3; ++click) {
        f.clickHeader(section);
        // Clicks 0 and 2 give descending and click 1 ascending, whichever of the three headers is
        // clicked.
        const bool down = click % 2 == 0;
        QVERIFY(f.view->isSorted());
        QCOMPARE(f.view->sortOrder(), down ? Qt::DescendingOrder : Qt::AscendingOrder);
        QCOMPARE(f.emails(), down ? descending : ascending);
    }
    // Each row keeps its own cells through the sorts.
    QCOMPARE(f.view->rowAt(0).nickname, QStringLiteral("c"));
}

void TestEventLog::newRowLandsInPlace_data()
{
    QTest::addColumn<int>("clicks");
    QTest::newRow("descending") << 1;
    QTest::newRow("ascending") << 2;
}

void TestEventLog::newRowLandsInPlace()
{
    QFETCH(int, clicks);
    LogFixture f;
    // Gives the even addresses c000 to c118. Padding to three digits makes text order equal number
    // order, and the gaps leave room for an odd address in between.
    for (int i = 0; i < 60; ++i)
        f.add(QStringLiteral("c%1@x.org").arg(i * 2, 3, 10, QLatin1Char('0')), QStringLiteral("n"), QStringLiteral("t"), 1);
    for (int i = 0; i < clicks; ++i)
        f.clickHeader(2);
    const Qt::SortOrder order = clicks == 1 ? Qt::DescendingOrder : Qt::AscendingOrder;
    QCOMPARE(f.view->sortOrder(), order);
    // Starts from the top so that the new row is out of sight in both orders: the list is 246
    // pixels high and rows are 17, so row 14 would already end at pixel 255.
    f.view->scrollToTop();
    const QStringList before = f.emails();

    // c091 falls between c090 and c092: 46th from the top ascending, 15th descending.
    f.add(QStringLiteral("c091@x.org"), QStringLiteral("Middle"), QStringLiteral("Away"), 5);
    // Row numbers count from 0. Ascending, the 46 addresses c000 to c090 come first, so the new
    // row is 46. Descending, the 14 addresses c118 down to c092 come first, so it is 14.
    const int expectedRow = order == Qt::AscendingOrder ? 46 : 14;
    QCOMPARE(f.view->rowCount(), 61);
    QCOMPARE(f.view->rowAt(expectedRow), (LogRow{"c091@x.org", "Middle", "Away", 5}));
    // The picture belongs to the third column and has to travel with the row to its sorted place.
    QVERIFY(!f.view->model()->index(expectedRow, 2).data(Qt::DecorationRole).isNull());
    QStringList others = f.emails();
    // With the new row taken out, the list must equal the one from before: the insertion moved no
    // other row out of order.
    others.removeAt(expectedRow);
    QCOMPARE(others, before);
    QTRY_VERIFY(f.fullyShown(expectedRow));
}

void TestEventLog::clearKeepsSortAndLooks()
{
    LogFixture f;
    ApplyLedgerStyle(f.view, LedgerStyle::cream, LedgerStyle::grey);
    f.add("b@x.org");
    f.add("a@x.org");
    f.clickHeader(0);
    // Kept as an image so that the comparison after clearing is by pixels.
    const QImage bands = f.view->backgroundPicture().toImage();

    f.view->clearLog();
    QCOMPARE(f.view->rowCount(), 0);
    QVERIFY(f.view->isSorted());
    QCOMPARE(f.view->sortOrder(), Qt::DescendingOrder);
    QCOMPARE(f.view->backgroundPicture().toImage(), bands);

    // Added as a, c, b and expected as c, b, a. This shows that the order is still applied to new
    // rows and not merely reported by sortOrder().
    f.add("a@x.org");
    f.add("c@x.org");
    f.add("b@x.org");
    QCOMPARE(f.emails(), (QStringList{"c@x.org", "b@x.org", "a@x.org"}));
}

void TestEventLog::noInPlaceEdit_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("F2") << "F2";
    QTest::newRow("double click") << "double click";
    QTest::newRow("typing") << "typing";
    QTest::newRow("edit()") << "edit()";
}

void TestEventLog::noInPlaceEdit()
{
    QFETCH(QString, how);
    LogFixture f;
    f.add("a@x.org", "Ann", "Online", 1);
    for (int column = 0; column < 3; ++column) {
        const QModelIndex index = f.view->model()->index(0, column);
        // Without this flag the model refuses editing however it is asked for; the branches below
        // then try each way in turn on each column.
        QVERIFY(!(f.view->model()->flags(index) & Qt::ItemIsEditable));
        f.view->setFocus();
        f.view->setCurrentIndex(index);
        if (how == "F2")
            QTest::keyClick(f.view, Qt::Key_F2);
        else if (how == "typing")
            QTest::keyClicks(f.view, "x");
        else if (how == "double click")
            QTest::mouseDClick(f.view->viewport(), Qt::LeftButton, {}, f.view->visualRect(index).center());
        else {
            // Must be registered before the call. Qt prints this warning when edit() is refused,
            // and ignoreMessage() also fails the test if the warning does not come.
            QTest::ignoreMessage(QtWarningMsg, "edit: editing failed");
            f.view->edit(index);
        }
        // The default delegate edits text in a QLineEdit placed inside the view, so finding none
        // means no editor was opened.
        QVERIFY(f.view->findChildren<QLineEdit*>().isEmpty());
    }
    QCOMPARE(f.view->rowAt(0), (LogRow{"a@x.org", "Ann", "Online", 1}));
}

void TestEventLog::clickOrEnterNamesRowArrowsDoNot()
{
    LogFixture f;
    f.add("b@x.org");
    f.add("c@x.org");
    f.add("a@x.org");
    f.clickHeader(1); // descending: c, b, a
    QSignalSpy clicks(f.view, &EventLogView::ItemClick);
    // Clicks the Event cell of the middle row; the signal must carry that row's address, not the
    // text of the clicked cell.
    QTest::mouseClick(f.view->viewport(), Qt::LeftButton, {}, f.view->visualRect(f.view->model()->index(1, 2)).center());
    QCOMPARE(clicks.count(), 1);
    QCOMPARE(clicks.takeFirst().at(0).toString(), QStringLiteral("b@x.org"));

    // Moving through the rows opens nothing; Enter opens the row it stands on.
    QTest::keyClick(f.view, Qt::Key_Down);
    QTest::keyClick(f.view, Qt::Key_Up);
    QTest::keyClick(f.view, Qt::Key_Up);
    QCOMPARE(clicks.count(), 0);
    QTest::keyClick(f.view, Qt::Key_Return);
    QCOMPARE(clicks.count(), 1);
    QCOMPARE(clicks.takeFirst().at(0).toString(), QStringLiteral("c@x.org"));
    // Tab leaves the log instead of walking its cells.
    QVERIFY(!f.view->tabKeyNavigation());
    // A click under the last row hits no row.
    QTest::mouseClick(f.view->viewport(), Qt::LeftButton, {}, QPoint(20, f.view->viewport()->height() - 4));
    QCOMPARE(clicks.count(), 0);
}

void TestEventLog::focusLandsOnARowInSight_data()
{
    QTest::addColumn<QString>("before"); // where the list stands when the focus comes
    QTest::addColumn<int>("current");     // the row that is current then, or -1
    QTest::addColumn<int>("expected");
    QTest::newRow("at the newest, nothing current") << "bottom" << -1 << 59;
    // With 60 rows the newest is row 59. A current row out of sight is given up for the one at the
    // visible end of the list, while row 55 in the last case is in sight and kept.
    QTest::newRow("at the newest, the current row far above") << "bottom" << 3 << 59;
    QTest::newRow("at the top, nothing current") << "top" << -1 << 0;
    QTest::newRow("at the top, the current row far below") << "top" << 50 << 0;
    QTest::newRow("the current row in sight stays") << "bottom" << 55 << 55;
}

void TestEventLog::focusLandsOnARowInSight()
{
    QFETCH(QString, before);
    QFETCH(int, current);
    QFETCH(int, expected);
    LogFixture f;
    auto* elsewhere = new QLineEdit(&f.window);
    elsewhere->setGeometry(8, 270, 200, 24);
    elsewhere->show();
    for (int i = 0; i < 60; ++i)
        f.add(QStringLiteral("c%1@x.org").arg(i, 2, 10, QLatin1Char('0')), QStringLiteral("C%1").arg(i));
    QTRY_VERIFY(f.fullyShown(59));
    // Lets scrolling still queued by the added rows finish, as it could otherwise move the list
    // after the bar has been placed.
    QCoreApplication::processEvents();
    QScrollBar* bar = f.view->verticalScrollBar();
    if (current >= 0)
        f.view->selectionModel()->setCurrentIndex(f.view->model()->index(current, 0), QItemSelectionModel::NoUpdate);
    if (before == QLatin1String("top"))
        bar->setValue(bar->minimum());
    else
        bar->setValue(bar->maximum());
    f.window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&f.window));
    // The focus has to sit elsewhere first, or giving it to the log would be no change and bring
    // no focus event. The window must be active for hasFocus() to become true.
    elsewhere->setFocus(Qt::OtherFocusReason);
    QTRY_VERIFY(elsewhere->hasFocus());

    // Tabbing in: the row the user stands on is one in sight, and highlighted.
    QSignalSpy clicks(f.view, &EventLogView::ItemClick);
    f.view->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(f.view->hasFocus());
    QCOMPARE(f.view->currentIndex().row(), expected);
    QVERIFY(f.fullyShown(expected));
    QVERIFY(f.view->selectionModel()->isRowSelected(expected));
    QTest::keyClick(f.view, Qt::Key_Return);
    QCOMPARE(clicks.count(), 1);
    QCOMPARE(clicks.takeFirst().at(0).toString(), f.view->rowAt(expected).email);

    // Scrolled away from it, Enter opens nothing: it brings the row back into sight first.
    bar->setValue(expected > 30 ? bar->minimum() : bar->maximum());
    QVERIFY(!f.fullyShown(expected));
    QTest::keyClick(f.view, Qt::Key_Return);
    QCOMPARE(clicks.count(), 0);
    QCOMPARE(f.view->currentIndex().row(), expected);
    QVERIFY(f.fullyShown(expected));
    // The keypad's Enter is a different key code from Return, and both must open the row. The
    // press before only scrolled, so this one gives the single signal.
    QTest::keyClick(f.view, Qt::Key_Enter, Qt::KeypadModifier);
    QCOMPARE(clicks.count(), 1);
}

void TestEventLog::unreadableContactGivesNoRow_data()
{
    QTest::addColumn<int>("event");
    QTest::newRow("state changed") << 0;
    QTest::newRow("session request") << 1;
    QTest::newRow("user leave") << 2;
    QTest::newRow("name changed") << 3;
}

void TestEventLog::unreadableContactGivesNoRow()
{
    QFETCH(int, event);
    LogFixture f;
    // Built without a link, so the test calls the handlers directly and nothing else can add a
    // row.
    EventLogHandlers handlers(nullptr, f.view, nullptr);
    const MessengerUser unset;
    // Makes sure of the premise: reading the address of an unset contact throws. The handler has
    // to catch that, since an exception leaving it would fail the test.
    QVERIFY_THROWS_EXCEPTION(MessengerError, unset.EmailAddress());
    // Also demands the warning, so a handler that dropped the event silently would fail here.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("not logged: error 91"));
    switch (event) {
    case 0:
        handlers.OnUserStateChanged(unset, 1);
        break;
    case 1:
        handlers.OnNewSessionRequest(unset);
        break;
    case 2:
        handlers.OnUserLeave(unset);
        break;
    default:
        handlers.OnUserFriendlyNameChangeResult(unset);
        break;
    }
    QCOMPARE(f.view->rowCount(), 0);

    // The same handler logs a readable contact.
    const MessengerUser ann(MessengerUserData{QStringLiteral("ann@x.org"), QStringLiteral("Ann"), 2});
    // With the contact's own state at 2 and 1 passed alongside, the event counts as a sign-in and
    // gets picture 1.
    handlers.OnUserStateChanged(ann, 1);
    QCOMPARE(f.view->rowAt(0), (LogRow{"ann@x.org", "Ann", "has just signed in", 1}));
}

void TestEventLog::conversationWithoutMessenger_data()
{
    QTest::addColumn<int>("offset");
    QTest::addColumn<bool>("knownCause");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("flags");
    QTest::newRow("start-up error") << 0 << true << "No session bus" << 48;
    // The Arabic flags are the English 48 plus 1572864, together 1572912. The text of a known
    // cause is shown as it is in both languages; only the text for an unknown cause is translated.
    QTest::newRow("start-up error ar") << 1000 << true << "No session bus" << 48 + 1572864;
    QTest::newRow("cause unknown") << 0 << false << "The messenger is not running" << 48;
    QTest::newRow("cause unknown ar") << 1000 << false << QStringLiteral("الماسنجر لا يعمل") << 48 + 1572864;
}

void TestEventLog::conversationWithoutMessenger()
{
    QFETCH(int, offset);
    QFETCH(bool, knownCause);
    QFETCH(QString, text);
    QFETCH(int, flags);
    LanguageOffset = qint16(offset);
    const MessengerError startup(MessengerError::NotRunning, QStringLiteral("No session bus"));
    OpenConversation(nullptr, QStringLiteral("a@x.org"), nullptr, knownCause ? &startup : nullptr);
    const QList<MessageBox::Shown> shown = MessageBox::takeRecorded();
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown[0].text, text);
    QCOMPARE(shown[0].title, QStringLiteral("Corvello"));
    QCOMPARE(shown[0].flags, flags);
}

void TestEventLog::contactEvents_data()
{
    QTest::addColumn<QStringList>("setup");
    QTest::addColumn<QStringList>("actions");
    QTest::addColumn<int>("offset");
    QTest::addColumn<QStringList>("rows"); // "textId:image", English ids
    // The name expected in each row of the case, which after a name change is the new one.
    QTest::addColumn<QString>("nickname");
    const QString ann = "Ann";
    QTest::newRow("signs in") << QStringList{"join|%a|Ann|1"} << QStringList{"sign-in|%a"} << 0 << QStringList{"135:1"} << ann;
    QTest::newRow("busy to online") << QStringList{"join|%a|Ann|10"} << QStringList{"state|%a|2"} << 0 << QStringList{"124:1"} << ann;
    // Going from 1 to 10 gives the text for the new state, 125, and not the sign-in text 135 that
    // the case above gets.
    QTest::newRow("offline to busy is no sign-in") << QStringList{"join|%a|Ann|1"} << QStringList{"state|%a|10"} << 0 << QStringList{"125:4"} << ann;
    QTest::newRow("away back to busy") << QStringList{"join|%a|Ann|34"} << QStringList{"state|%a|10"} << 0 << QStringList{"125:4"} << ann;
    QTest::newRow("goes offline") << QStringList{"join|%a|Ann|50"} << QStringList{"sign-out|%a"} << 0 << QStringList{"136:2"} << ann;
    QTest::newRow("be right back") << QStringList{"join|%a|Ann|2"} << QStringList{"state|%a|14"} << 0 << QStringList{"126:5"} << ann;
    QTest::newRow("away") << QStringList{"join|%a|Ann|2"} << QStringList{"state|%a|34"} << 0 << QStringList{"127:5"} << ann;
    QTest::newRow("on the phone") << QStringList{"join|%a|Ann|2"} << QStringList{"state|%a|50"} << 0 << QStringList{"128:9"} << ann;
    QTest::newRow("out to lunch") << QStringList{"join|%a|Ann|2"} << QStringList{"state|%a|66"} << 0 << QStringList{"129:5"} << ann;
    // State 6 adds no row: two actions, but only the sign-in is expected.
    QTest::newRow("signs in, then a state without words")
        << QStringList{"join|%a|Ann|1"} << QStringList{"sign-in|%a", "state|%a|6"} << 0 << QStringList{"135:1"} << ann;
    // An opened conversation is logged as 137 with picture 3 when the contact is in state 1, but
    // as 138 with picture 6 in the next case, where the state is 34.
    QTest::newRow("offline contact opens: blocked") << QStringList{"join|%a|Ann|1"} << QStringList{"open|%a"} << 0 << QStringList{"137:3"} << ann;
    QTest::newRow("opens and closes") << QStringList{"join|%a|Ann|34"} << QStringList{"open|%a", "close|%a"} << 0
                                      << QStringList{"138:6", "140:7"} << ann;
    QTest::newRow("name change shows the new name") << QStringList{"join|%a|Ann|2"} << QStringList{"name|%a|Ann Marie"} << 0
                                                    << QStringList{"139:10"} << "Ann Marie";
    QTest::newRow("signs in, in Arabic") << QStringList{"join|%a|Ann|1"} << QStringList{"sign-in|%a"} << 1000 << QStringList{"135:1"} << ann;
    QTest::newRow("name change, in Arabic") << QStringList{"join|%a|Ann|1"} << QStringList{QStringLiteral("name|%a|ليلى")} << 1000
                                            << QStringList{"139:10"} << QStringLiteral("ليلى");
    // A name cannot pass "gpj.exe" off as "exe.jpg": the override shows, and the row keeps it.
    QTest::newRow("name with a right-to-left override")
        << QStringList{"join|%a|Ann|1"} << QStringList{QStringLiteral("name|%a|Ann \u202Egpj.exe")} << 0 << QStringList{"139:10"}
        << QStringLiteral("Ann \u202Egpj.exe");
}

void TestEventLog::contactEvents()
{
    QFETCH(QStringList, setup);
    QFETCH(QStringList, actions);
    QFETCH(int, offset);
    QFETCH(QStringList, rows);
    QFETCH(QString, nickname);
    QVERIFY(standin());
    LogFixture f;
    MessengerLink link;
    // Declared after the view and the link it works with, so it is destroyed before both.
    EventLogHandlers handlers(&link, f.view, nullptr);
    static int contacts = 0;
    const QString address = QStringLiteral("event%1@example.com").arg(++contacts);
    QVERIFY(run(setup, address));
    QVERIFY(sync(f.view));
    // The setup may have logged rows of its own. The sync before this makes sure they have all
    // arrived, and clearing removes them together with the row of the mark.
    f.view->clearLog();

    LanguageOffset = qint16(offset);
    QVERIFY(run(actions, address));
    QVERIFY(sync(f.view));
    // The extra row is the one left by the second sync; it comes last, so the loop below does not
    // reach it.
    QCOMPARE(f.view->rowCount(), rows.size() + 1);
    for (int i = 0; i < rows.size(); ++i) {
        const QStringList idImage = rows[i].split(u':');
        // "135:1" means text 135 and picture 1; with the Arabic offset of 1000 the text is number
        // 1135.
        const LogRow expected{address, nickname, LoadResString(idImage[0].toInt() + offset), idImage[1].toInt()};
        QCOMPARE(f.view->rowAt(i), expected);
        const QString shown = f.view->model()->index(i, 1).data().toString();
        // The row keeps the raw name while the cell shows the override spelled out: "Ann
        // <U+202E>gpj.exe". A copy is made because replace() changes the string it is called on.
        QCOMPARE(shown, QString(nickname).replace(QChar(0x202E), QLatin1String("<U+202E>")));
    }
}

void TestEventLog::rowClick_data()
{
    QTest::addColumn<QString>("state"); // the contact's, or empty for an address the messenger refuses
    QTest::addColumn<int>("offset");
    QTest::addColumn<QString>("box");   // none, 301 or description
    QTest::newRow("online contact: conversation opens") << "2" << 0 << "none";
    QTest::newRow("offline contact") << "1" << 0 << "301";
    QTest::newRow("offline contact, Arabic") << "1" << 1000 << "301";
    QTest::newRow("other refusal: its own description") << "" << 0 << "description";
    QTest::newRow("other refusal, Arabic") << "" << 1000 << "description";
}

void TestEventLog::rowClick()
{
    QFETCH(QString, state);
    QFETCH(int, offset);
    QFETCH(QString, box);
    QVERIFY(standin());
    static int contacts = 0;
    const QString email = state.isEmpty() ? QStringLiteral("no address at all")
                                          : QStringLiteral("click%1@example.com").arg(++contacts);
    if (!state.isEmpty())
        QVERIFY(run({"join|%a|Carl|" + state}, email));
    MessengerApp app;
    QString description;
    try {
        // Asks the messenger directly first, to learn the description it gives for this address;
        // the box after the click must show the same words.
        app.LaunchConversation(email);
    } catch (const MessengerError& e) {
        // Error 5 is accepted only in the cases that expect text 301. Other errors pass here and
        // are checked by their description.
        QVERIFY(e.number() != 5 || box == "301");
        description = e.description();
    }
    LanguageOffset = qint16(offset);
    LogFixture f;
    // The lambda refers to app, which is declared before the fixture and so outlives the view that
    // sends the signal.
    QObject::connect(f.view, &EventLogView::ItemClick, f.view,
                     [&](const QString& clicked) { OpenConversation(&app, clicked, f.view, nullptr); });
    f.add("first@example.com");
    f.add(email, "Carl", "Online", 1);
    // Has to follow the direct launch above, or that call would be counted together with the one
    // made by the click.
    m_standin->clearReceived();

    QTest::mouseClick(f.view->viewport(), Qt::LeftButton, {}, f.view->visualRect(f.view->model()->index(1, 1)).center());
    QCOMPARE(m_standin->received(), QStringList{QStringLiteral("LaunchConversation(\"%1\")").arg(email)});
    const QList<MessageBox::Shown> shown = MessageBox::takeRecorded();
    // Opening a conversation, or failing to, adds nothing to the log.
    QCOMPARE(f.view->rowCount(), 2);
    if (box == "none") {
        QVERIFY(shown.isEmpty());
        return;
    }
    QCOMPARE(shown.size(), 1);
    // Text 301 follows the language, as 301 or 1301, while a description is expected unchanged in
    // both.
    QCOMPARE(shown[0].text, box == "301" ? LoadResString(301 + offset) : description);
    QVERIFY(!shown[0].text.isEmpty());
    QCOMPARE(shown[0].title, QStringLiteral("Corvello"));
    QCOMPARE(shown[0].flags, offset ? 48 + 1572864 : 48);
}

void TestEventLog::bandIsOneRowAtAnyScale_data()
{
    // A larger desktop font scales by its size over 9 pt: twips to a pixel need not be whole.
    QTest::addColumn<double>("factor");
    for (double factor : {1.0, 10.0 / 9.0, 1.1, 1.2, 1.75, 2.0})
        QTest::newRow(qPrintable(QString::number(factor))) << factor;
}

void TestEventLog::bandIsOneRowAtAnyScale()
{
    QFETCH(double, factor);
    // The factor is global. The old value is read as the guard is created, before the next line
    // changes it, and is put back even when a failed QCOMPARE returns early.
    const auto restore = qScopeGuard([before = Twips::textSizeFactor()] { Twips::setTextSizeFactor(before); });
    Twips::setTextSizeFactor(factor);
    const int picture = Twips::scaled(16);
    QFont font;
    // The font size must make no difference: with pictures of 16 pixels the band is 17 for a font
    // of 8 pixels as well as for one of 40.
    for (int pixels : {8, 13, 21, 40}) {
        font.setPixelSize(pixels);
        // As tall as the list's rows, which are a pixel taller than their pictures.
        QCOMPARE(LedgerStyle::bandHeight(font, picture), picture + 1);
    }
}

void TestEventLog::bandGeometry_data()
{
    QTest::addColumn<int>("pointSize");
    QTest::newRow("6 pt") << 6;
    QTest::newRow("9 pt") << 9;
    QTest::newRow("14 pt") << 14;
    QTest::newRow("taller than the pictures") << 28;
}

void TestEventLog::bandGeometry()
{
    QFETCH(int, pointSize);
    LogFixture f;
    QFont font = f.view->font();
    font.setPointSize(pointSize);
    f.view->setFont(font);
    QCOMPARE(LedgerStyle::bandHeight(font, 16), 17);

    ApplyLedgerStyle(f.view, LedgerStyle::cream, LedgerStyle::grey);
    const QImage bands = f.view->backgroundPicture().toImage();
    // One cream and one grey band of 17 pixels each, 34 in all, as wide as the view.
    QCOMPARE(bands.size(), QSize(f.view->width(), 34));
    // Rows 0 and 16 are the first and last pixel rows of the cream band, 17 and 33 those of the
    // grey one. Cream is read at the right edge and grey at the left, so both edges are covered.
    for (int y : {0, 16})
        QCOMPARE(bands.pixelColor(f.view->width() - 1, y), QColor(255, 250, 225));
    for (int y : {17, 33})
        QCOMPARE(bands.pixelColor(0, y), QColor(224, 224, 224));
    f.add("a@x.org");
    // Rows and bands must have the same height, or the colours would drift away from the rows
    // further down.
    QCOMPARE(f.view->rowHeight(0), 17);
}

void TestEventLog::bandsFollowRows_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("scrollTo");
    QTest::addColumn<int>("clicks");
    QTest::newRow("few rows, empty area below") << 3 << 0 << 0;
    QTest::newRow("scrolled by an odd row") << 80 << 33 << 0;
    QTest::newRow("scrolled, sorted") << 80 << 40 << 1;
    QTest::newRow("at the bottom, sorted twice") << 80 << 79 << 2;
}

void TestEventLog::bandsFollowRows()
{
    QFETCH(int, rows);
    QFETCH(int, scrollTo);
    QFETCH(int, clicks);
    LogFixture f;
    ApplyLedgerStyle(f.view, LedgerStyle::cream, LedgerStyle::grey);
    // Empty nicknames leave column 2 bare, so its middle shows the background.
    for (int i = 0; i < rows; ++i)
        f.add(QStringLiteral("c%1@x.org").arg((i * 37) % 101), {}, QStringLiteral("Online"), 1);
    for (int i = 0; i < clicks; ++i)
        f.clickHeader(0);
    QTest::qWait(0);
    f.view->scrollTo(f.view->model()->index(scrollTo, 0), QAbstractItemView::PositionAtTop);

    const QImage shot = f.view->viewport()->grab().toImage();
    const int x = f.view->columnViewportPosition(1) + f.view->columnWidth(1) / 2;
    const QColor cream(255, 250, 225), grey(224, 224, 224);
    int checked = 0;
    for (int y = 8; y < shot.height(); y += 17) {
        const int row = f.view->indexAt(QPoint(x, y)).row();
        // Below the last row the count goes on as if rows followed. With 3 rows the last starts at
        // 34; at y = 59, (59 - 34) / 17 is 1, so this is row 3 + 1 - 1 = 3, a grey one.
        const int shownRow = row >= 0 ? row : rows + (y - f.view->rowViewportPosition(rows - 1)) / 17 - 1;
        const QColor expected = shownRow % 2 == 0 ? cream : grey;
        QVERIFY2(f.pixel(shot, x, y) == expected, qPrintable(QStringLiteral("y %1 row %2").arg(y).arg(shownRow)));
        ++checked;
    }
    // Keeps the test from passing on a viewport too small to prove anything: the tenth sample lies
    // at y = 161.
    QVERIFY(checked >= 10);
}

void TestEventLog::checkBoxes_data()
{
    // Each character is one click, 1 on the ledger box and 2 on the grid box, so "121" turns the
    // bands off, the grid on and then clicks the greyed ledger box.
    QTest::addColumn<QString>("clicks");
    QTest::addColumn<QString>("look"); // bands, plain or grid
    QTest::newRow("at start") << "" << "bands";
    QTest::newRow("greyed grid box ignores a click") << "2" << "bands";
    QTest::newRow("bands off") << "1" << "plain";
    QTest::newRow("bands back") << "11" << "bands";
    QTest::newRow("grid on") << "12" << "grid";
    QTest::newRow("greyed ledger box ignores a click") << "121" << "grid";
    QTest::newRow("grid off") << "122" << "plain";
    QTest::newRow("grid off, bands back") << "1221" << "bands";
}

void TestEventLog::checkBoxes()
{
    QFETCH(QString, clicks);
    QFETCH(QString, look);
    LogFixture f;
    auto* check1 = new QCheckBox(QStringLiteral("Ledger-Style"), &f.window);
    auto* check2 = new QCheckBox(QStringLiteral("Grid Lines"), &f.window);
    check1->setGeometry(8, 260, 89, 17);
    check2->setGeometry(120, 260, 113, 17);
    check1->show();
    check2->show();
    // As the main window sets things up at start.
    check1->setChecked(true);
    // The boxes get their starting state before LedgerSwitch exists, so it does not see these
    // changes as clicks by the user.
    check2->setEnabled(false);
    ApplyLedgerStyle(f.view, LedgerStyle::cream, LedgerStyle::grey);
    LedgerSwitch ledger(check1, check2, f.view, nullptr);
    QVERIFY(check1->isChecked() && check1->isEnabled() && !check2->isChecked() && !check2->isEnabled());

    for (QChar c : clicks)
        QTest::mouseClick(c == u'1' ? check1 : check2, Qt::LeftButton);

    const bool bands = look == "bands", grid = look == "grid";
    QCOMPARE(check1->isChecked(), bands);
    // Each box is enabled only while the other is unchecked, so bands and grid are never on
    // together, and going from one to the other passes through the plain look.
    QCOMPARE(check1->isEnabled(), !grid);
    QCOMPARE(check2->isChecked(), grid);
    QCOMPARE(check2->isEnabled(), !bands);
    QCOMPARE(!f.view->backgroundPicture().isNull(), bands);
    QCOMPARE(f.view->showGrid(), grid);
    if (bands)
        QCOMPARE(f.view->backgroundPicture().size(), QSize(f.view->width(), 34));
}

void TestEventLog::textIsReadableUnderEveryPalette_data()
{
    QTest::addColumn<bool>("dark");
    QTest::addColumn<bool>("bands");
    QTest::newRow("light, bands") << false << true;
    QTest::newRow("dark, bands") << true << true;
    QTest::newRow("light, plain") << false << false;
    QTest::newRow("dark, plain") << true << false;
}

void TestEventLog::textIsReadableUnderEveryPalette()
{
    QFETCH(bool, dark);
    QFETCH(bool, bands);
    // Comes before the fixture so that the widgets are created under the palette being tested, and
    // remains in force until they are gone.
    const Contrast::PaletteScope palette(dark);
    LogFixture f;
    if (bands)
        ApplyLedgerStyle(f.view, LedgerStyle::cream, LedgerStyle::grey);
    // The first row lies on the cream band, the second on the grey one.
    f.add(QStringLiteral("ann@example.com"), QStringLiteral("Ann Lee"), QStringLiteral("Online"), 1);
    f.add(QStringLiteral("bob@example.com"), QStringLiteral("Bob Ray"), QStringLiteral("Online"), 1);
    // A highlighted row would be measured against the selection colour and not against its band.
    f.view->clearSelection();
    QTest::qWait(0);
    QList<QRect> cells;
    for (int row = 0; row < 2; ++row) {
        // The rectangles must be taken now, because clearLog() below removes the rows they come
        // from.
        for (int column = 0; column < 2; ++column)
            cells.append(f.view->visualRect(f.view->model()->index(row, column)));
    }
    const QImage rows = f.view->viewport()->grab().toImage();
    f.view->clearLog();
    // The second shot shows the same area without text. Clearing leaves the bands in place, so the
    // two shots together give the text and the background under it.
    const QImage empty = f.view->viewport()->grab().toImage();
    for (int row = 0; row < 2; ++row) {
        for (int column = 0; column < 2; ++column) {
            // The cells were stored row by row, two to a row, so row 1 column 0 is at index 2.
            const double contrast = Contrast::ofText(rows, empty, cells[row * 2 + column]);
            QVERIFY2(contrast >= 4.5, qPrintable(QStringLiteral("row %1 column %2: %3:1").arg(row).arg(column).arg(contrast)));
        }
    }
}

// The macro makes a QApplication, which the widgets need, and runs the slots. The moc file is
// included because the class with Q_OBJECT is defined in a source file, not in a header.
QTEST_MAIN(TestEventLog)
#include "tst_eventlog.moc"
