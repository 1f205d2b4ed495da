#include "EventLogHandlers.h"
#include "EventLogView.h"
#include "Language.h"
#include "LedgerStyle.h"
#include "LedgerSwitch.h"
#include "LogEvents.h"
#include "MessageBox.h"
#include "MessengerError.h"
#include "MessengerUser.h"

#include <QCheckBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

namespace {

// The list as the main window has it: 9495 x 3690 twips.
struct LogFixture {
    QWidget window;
    EventLogView* view;
    LogFixture() : view(new EventLogView(&window))
    {
        window.resize(700, 320);
        view->setGeometry(8, 8, 633, 246);
        view->setHeaderTexts(QStringLiteral("Email"), QStringLiteral("Nickname"), QStringLiteral("Event"));
        view->divideColumns();
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
    }
    void add(const QString& email, const QString& nick = {}, const QString& text = {}, int image = 1)
    {
        view->AddLogEntry(email, nick, text, image);
    }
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
        const QPoint at(h->sectionViewportPosition(section) + h->sectionSize(section) / 2, h->height() / 2);
        QTest::mouseClick(h->viewport(), Qt::LeftButton, {}, at);
    }
    bool fullyShown(int row) const
    {
        const QRect r = view->visualRect(view->model()->index(row, 0));
        return r.isValid() && view->viewport()->rect().contains(r.topLeft())
               && view->viewport()->rect().bottom() >= r.bottom();
    }
    QColor pixel(const QImage& shot, int x, int y) const { return shot.pixelColor(x, y); }
};

} // namespace

class TestEventLog : public QObject {
    Q_OBJECT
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
    void mouseClickNamesRowKeyboardDoesNot();
    void unreadableContactGivesNoRow_data();
    void unreadableContactGivesNoRow();
    void conversationWithoutMessenger_data();
    void conversationWithoutMessenger();

    void bandGeometry_data();
    void bandGeometry();
    void bandsFollowRows_data();
    void bandsFollowRows();
    void checkBoxes_data();
    void checkBoxes();
};

void TestEventLog::initTestCase()
{
    MessageBox::setRecording(true);
}

void TestEventLog::init()
{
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
    QCOMPARE(f.view->rowAt(39), (LogRow{expected.last(), QStringLiteral("n39"), QStringLiteral("t39"), 10}));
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
    QCOMPARE(f.view->sortOrder(), Qt::AscendingOrder);

    const QStringList descending{"zed@x.org", "mia@x.org", "Bob@x.org", "bob@x.org", "al@x.org"};
    const QStringList ascending{"al@x.org", "Bob@x.org", "bob@x.org", "mia@x.org", "zed@x.org"};
    for (int click = 0; click < 3; ++click) {
        f.clickHeader(section);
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
    for (int i = 0; i < 60; ++i)
        f.add(QStringLiteral("c%1@x.org").arg(i * 2, 3, 10, QLatin1Char('0')), QStringLiteral("n"), QStringLiteral("t"), 1);
    for (int i = 0; i < clicks; ++i)
        f.clickHeader(2);
    const Qt::SortOrder order = clicks == 1 ? Qt::DescendingOrder : Qt::AscendingOrder;
    QCOMPARE(f.view->sortOrder(), order);
    f.view->scrollToTop();
    const QStringList before = f.emails();

    // c091 falls between c090 and c092: 46th from the top ascending, 15th descending.
    f.add(QStringLiteral("c091@x.org"), QStringLiteral("Middle"), QStringLiteral("Away"), 5);
    const int expectedRow = order == Qt::AscendingOrder ? 46 : 14;
    QCOMPARE(f.view->rowCount(), 61);
    QCOMPARE(f.view->rowAt(expectedRow), (LogRow{"c091@x.org", "Middle", "Away", 5}));
    QVERIFY(!f.view->model()->index(expectedRow, 2).data(Qt::DecorationRole).isNull());
    QStringList others = f.emails();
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
    const QImage bands = f.view->backgroundPicture().toImage();

    f.view->clearLog();
    QCOMPARE(f.view->rowCount(), 0);
    QVERIFY(f.view->isSorted());
    QCOMPARE(f.view->sortOrder(), Qt::DescendingOrder);
    QCOMPARE(f.view->backgroundPicture().toImage(), bands);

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
            QTest::ignoreMessage(QtWarningMsg, "edit: editing failed");
            f.view->edit(index);
        }
        QVERIFY(f.view->findChildren<QLineEdit*>().isEmpty());
    }
    QCOMPARE(f.view->rowAt(0), (LogRow{"a@x.org", "Ann", "Online", 1}));
}

void TestEventLog::mouseClickNamesRowKeyboardDoesNot()
{
    LogFixture f;
    f.add("b@x.org");
    f.add("c@x.org");
    f.add("a@x.org");
    f.clickHeader(1); // descending: c, b, a
    QSignalSpy clicks(f.view, &EventLogView::ItemClick);
    QTest::mouseClick(f.view->viewport(), Qt::LeftButton, {}, f.view->visualRect(f.view->model()->index(1, 2)).center());
    QCOMPARE(clicks.count(), 1);
    QCOMPARE(clicks.takeFirst().at(0).toString(), QStringLiteral("b@x.org"));

    QTest::keyClick(f.view, Qt::Key_Down);
    QTest::keyClick(f.view, Qt::Key_Up);
    QTest::keyClick(f.view, Qt::Key_Return);
    QCOMPARE(clicks.count(), 0);
    // A click under the last row hits no row.
    QTest::mouseClick(f.view->viewport(), Qt::LeftButton, {}, QPoint(20, f.view->viewport()->height() - 4));
    QCOMPARE(clicks.count(), 0);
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
    EventLogHandlers handlers(nullptr, f.view, nullptr);
    const MessengerUser unset;
    QVERIFY_THROWS_EXCEPTION(MessengerError, unset.EmailAddress());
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
    QTest::newRow("start-up error ar") << 1000 << true << "No session bus" << 48 + 1572864;
    QTest::newRow("cause unknown") << 0 << false << "The messenger is not running" << 48;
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
    QCOMPARE(bands.size(), QSize(f.view->width(), 34));
    for (int y : {0, 16})
        QCOMPARE(bands.pixelColor(f.view->width() - 1, y), QColor(255, 250, 225));
    for (int y : {17, 33})
        QCOMPARE(bands.pixelColor(0, y), QColor(224, 224, 224));
    f.add("a@x.org");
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
        const int shownRow = row >= 0 ? row : rows + (y - f.view->rowViewportPosition(rows - 1)) / 17 - 1;
        const QColor expected = shownRow % 2 == 0 ? cream : grey;
        QVERIFY2(f.pixel(shot, x, y) == expected, qPrintable(QStringLiteral("y %1 row %2").arg(y).arg(shownRow)));
        ++checked;
    }
    QVERIFY(checked >= 10);
}

void TestEventLog::checkBoxes_data()
{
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
    check2->setEnabled(false);
    ApplyLedgerStyle(f.view, LedgerStyle::cream, LedgerStyle::grey);
    LedgerSwitch ledger(check1, check2, f.view, nullptr);
    QVERIFY(check1->isChecked() && check1->isEnabled() && !check2->isChecked() && !check2->isEnabled());

    for (QChar c : clicks)
        QTest::mouseClick(c == u'1' ? check1 : check2, Qt::LeftButton);

    const bool bands = look == "bands", grid = look == "grid";
    QCOMPARE(check1->isChecked(), bands);
    QCOMPARE(check1->isEnabled(), !grid);
    QCOMPARE(check2->isChecked(), grid);
    QCOMPARE(check2->isEnabled(), !bands);
    QCOMPARE(!f.view->backgroundPicture().isNull(), bands);
    QCOMPARE(f.view->showGrid(), grid);
    if (bands)
        QCOMPARE(f.view->backgroundPicture().size(), QSize(f.view->width(), 34));
}

QTEST_MAIN(TestEventLog)
#include "tst_eventlog.moc"
