// SPDX-License-Identifier: GPL-3.0-or-later
#include "AppSettings.h"
#include "Controls.h"
#include "EventLogView.h"
#include "Form1.h"
#include "InstanceGuard.h"
#include "Language.h"
#include "MessageBox.h"
#include "MessengerSetup.h"
#include "MessengerLink.h"
#include "MessengerPresence.h"
#include "MirrorForm.h"
#include "StandinFixture.h"
#include "StatusPanel.h"
#include "TrayIcon.h"
#include "frmAbout.h"
#include "ColorDialog.h"
#include "Form2.h"
#include "Form3.h"
#include "Form4.h"
#include "AddressListModel.h"
#include "Form5.h"
#include "QtTranslation.h"
#include "RunningInstance.h"
#include "Twips.h"
#include "WideListComboBox.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAction>
#include <QColorDialog>
#include <QDialogButtonBox>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QGroupBox>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonObject>
#include <QTimer>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QSignalSpy>
#include <QTest>
#include <QTreeWidget>

#include <csignal>

#include <sys/stat.h>
#include <memory>

namespace {

QString settingsFile()
{
    return AppSettings::fileName();
}

// Passing a null string leaves no settings file at all, while an empty but non-null string would
// be stored as a value. Removing the file first also drops the other stored keys, so a test that
// needs one, as escapeAndEnter does with "State", has to save it after this call.
void storeLang(const QString& value)
{
    QFile::remove(settingsFile());
    if (!value.isNull())
        AppSettings::save(QStringLiteral("Lang"), value);
}

// Runs this same test program again with --hold-lock, which makes main take the lock and print
// "locked" once it has it. The result is false when nothing is printed in time or the child could
// not get the lock. The caller owns the process and has to end it, since the child runs on by
// itself.
bool startHolder(QProcess& holder, const QString& lockPath)
{
    holder.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--hold-lock"), lockPath});
    // The wait for output is what orders the two processes: when the line has been read, the lock
    // is already held, so the caller can test against it at once.
    return holder.waitForReadyRead(TestTime::bound(5000)) && holder.readLine().trimmed() == "locked";
}

// The fallback "<absent>" is no value a test stores, so a key that was not written can be told
// from one holding "0" or "1000".
QString storedLang()
{
    return AppSettings::get(QStringLiteral("Lang"), QStringLiteral("<absent>"));
}

// The tests use these indexes: 0 switches the language, 1 brings a minimised window back, 2 opens
// the about box and 4 ends the program. Item 0 is labelled with the language it switches to, not
// the one in force.
QAction* menuItem(QWidget* form, int index)
{
    return control<QAction>(form, QStringLiteral("mnuPop(%1)").arg(index));
}

// Panel(1) is the unread mail panel; the sign-out notice stands in Panel(2).
QString panelText(QWidget* form)
{
    return control<StatusPanel>(form, QStringLiteral("Panel(1)"))->text();
}

// What one control looks like at one moment, for comparing the window before and after a language
// switch. The defaulted comparison needs all four fields equal, so a control that comes back one
// pixel off counts as different.
struct Layout {
    QString name;
    // Relative to the parent, as QWidget::geometry gives it for a child, so a control in a frame
    // is measured from the frame and not from the window.
    QRect geometry;
    // Empty for a control that controlAlignment reports no alignment for; toString prints that as
    // -1.
    std::optional<TextAlign> align;
    Qt::LayoutDirection direction;
    bool operator==(const Layout&) const = default;
};

// QCOMPARE finds this by argument-dependent lookup and prints its text when two layouts differ.
// QTest frees the result with delete[], which is why it has to come from qstrdup and not point
// into a temporary.
char* toString(const Layout& l)
{
    return qstrdup(QStringLiteral("%1 (%2,%3 %4x%5) align %6 dir %7")
                       .arg(l.name).arg(l.geometry.x()).arg(l.geometry.y()).arg(l.geometry.width())
                       .arg(l.geometry.height()).arg(l.align ? int(*l.align) : -1).arg(int(l.direction))
                       .toUtf8().constData());
}

// Snapshots are compared by position in the list, so two calls have to meet the same named
// controls in the same order. That holds as long as a language switch neither creates, deletes nor
// renames one; the mirror test checks the size and the names as it goes.
QList<Layout> layoutOf(QWidget* form)
{
    QList<Layout> out;
    // findChildren searches the whole tree, so controls nested in frames are in the list as well
    // as the window's direct children.
    for (QWidget* w : form->findChildren<QWidget*>()) {
        // Unnamed widgets and the "qt_" ones are Qt's own inner parts, such as scroll area
        // viewports, whose number and place are Qt's affair.
        if (w->objectName().isEmpty() || w->objectName().startsWith(QLatin1String("qt_")))
            continue;
        out.append({w->objectName(), w->geometry(), controlAlignment(w), w->layoutDirection()});
    }
    // The window itself goes in last with an empty rectangle: its reading direction has to flip
    // with the language, while its place on the screen is no part of the layout.
    out.append({form->objectName(), QRect(), std::nullopt, form->layoutDirection()});
    return out;
}

// Works a control the way a person would.
void use(QWidget* form, const QString& name)
{
    // The signal is emitted directly because it is what Qt sends for a user's pick; setting the
    // index by code would not send it. Item 0 is the state with code 2, which is why the "state"
    // row of the frozen messenger test expects SetLocalState(2).
    if (name == QLatin1String("ImageCombo1"))
        emit control<QComboBox>(form, name)->activated(0);
    else if (name == QLatin1String("Panel(1)"))
        QTest::mouseClick(control<StatusPanel>(form, name), Qt::LeftButton);
    else if (name == QLatin1String("ListView1"))
        emit control<EventLogView>(form, name)->ItemClick(QStringLiteral("ann@example.com"));
    else
        QTest::mouseClick(control<QPushButton>(form, name), Qt::LeftButton);
}

// How far a picture's ink stands from its left and right edges, on its shortest line of text:
// that line shows the side the lines are aligned to, whatever the longest one does to the width.
// Rows that ink from side to side (a highlight, a rule) and the border are left out.
QPair<int, int> inkMargins(const QImage& image)
{
    // The width of the shortest line so far, less one, with -1 for none found yet; bestFirst and
    // bestLast are that line's outermost ink columns.
    int best = -1, bestFirst = 0, bestLast = 0;
    // These start beyond the opposite edges, so the first row with ink replaces both through qMin
    // and qMax. A lineLast of -1 also means that no text line is open.
    int lineFirst = image.width(), lineLast = -1;
    // Closes the text line gathered so far and keeps it if it is shorter than the best. Called
    // with no line open it changes nothing but the reset, so several blank rows in succession do
    // no harm. Of two equally short lines the upper one stays.
    const auto endLine = [&] {
        if (lineLast >= 0 && (best < 0 || lineLast - lineFirst < best)) {
            best = lineLast - lineFirst;
            bestFirst = lineFirst;
            bestLast = lineLast;
        }
        lineFirst = image.width();
        lineLast = -1;
    };
    for (int y = 2; y < image.height() - 2; ++y) {
        // The background is taken anew for each row, at the first column inside the border, so a
        // row on a coloured highlight is measured against that colour and not against the list's.
        const QColor background = image.pixelColor(2, y);
        int rowFirst = image.width(), rowLast = -1;
        for (int x = 2; x < image.width() - 2; ++x) {
            const QColor c = image.pixelColor(x, y);
            // The three channel differences are added up, and the sum has to pass 90 to count as
            // ink. A pixel off by 30 in each channel gives exactly 90 and is still background, so
            // faint smoothing at the edge of letters does not shift the margins.
            if (qAbs(c.red() - background.red()) + qAbs(c.green() - background.green())
                    + qAbs(c.blue() - background.blue()) > 90) {
                rowFirst = qMin(rowFirst, x);
                rowLast = x;
            }
        }
        // A row belongs to text when its ink spans less than seven tenths of the width. In an
        // image 200 wide the limit is 140: a span of 139 extends the open line, while 140 closes
        // it just as a blank row does.
        if (rowLast >= 0 && rowLast - rowFirst < image.width() * 7 / 10) {
            lineFirst = qMin(lineFirst, rowFirst);
            lineLast = qMax(lineLast, rowLast);
        } else {
            endLine();
        }
    }
    // A last line that reaches the bottom of the scanned area has no blank row after it, so it has
    // to be closed here or it would be lost.
    endLine();
    // Without any ink both margins are the same, so a caller that asks whether one side is
    // strictly nearer gets no for either side and its test fails instead of passing by chance.
    if (best < 0)
        return {image.width(), image.width()};
    // Both numbers count the empty columns outside the ink. For an image 200 wide with ink from
    // column 10 to 59 the result is 10 and 200 - 1 - 59 = 140, so the text stands at the left.
    return {bestFirst, image.width() - 1 - bestLast};
}

} // namespace

// Drives a real main window against a messenger process that the fixture starts afresh. QTest
// calls init and cleanup around each test, and around each row of a test that has a _data slot, so
// state has to be undone there and not at the end of a test body, which a failed check leaves
// early.
class TestForm1 : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void startsInStoredLanguage_data();
    void startsInStoredLanguage();
    void fillsOwnStatusFromMessenger();
    void withoutMessengerOpensAndExplains();
    void secondInstanceGivesWayWithoutTouchingSettings();
    void lockOfKilledInstanceIsTakenOver();
    void leftoverLocks_data();
    void leftoverLocks();
    void unwritableSettingsAreNamedAtExit();
    void unreadableSettingsAreNamedAtStart_data();
    void unreadableSettingsAreNamedAtStart();
    void sessionSaveAndEndFromOutside();
    void newMessengerIsReadAfresh_data();
    void newMessengerIsReadAfresh();
    void mirrorRoundTripRestoresEveryControl();
    void languageSwitchRelabelsAndEmptiesLog();
    void showLocalStateMapping_data();
    void showLocalStateMapping();
    void pickingAStateSendsIt_data();
    void pickingAStateSendsIt();
    void refusedStateChoiceShowsTheStateInForce();
    void stateListShowsEveryStateWhole_data();
    void stateListShowsEveryStateWhole();
    void signedOutIsShownWithTheMessengersReason();
    void signedOutReasonIsWholeOnRequest_data();
    void signedOutReasonIsWholeOnRequest();
    void nicknameButtons();
    void offOnSendsFourStepsInOrder();
    void offOnRunsStateStepsWhenSelfFails();
    void unreadMailFollowsEventsAndInboxOpens();
    void closeBoxEndsLikeExit();
    void failedStateQuestionIsShownNotFatal();
    void stoppedMessengerNeverFreezesTheWindow_data();
    void stoppedMessengerNeverFreezesTheWindow();
    void attachesWhenMessengerComesLater_data();
    void attachesWhenMessengerComesLater();
    void minimiseWithoutNotificationAreaStaysReachable();
    void minimiseIntoTrayAndBack();
    void columnsFollowTheListWidth();
    void aboutIsModalAndRollsUp();
    void tabOrder_data();
    void tabOrder();
    void escapeAndEnter_data();
    void escapeAndEnter();
    void fileMenuOpensFromTheKeyboard_data();
    void fileMenuOpensFromTheKeyboard();
    void everyNamedControlHasAnAccessibleName_data();
    void everyNamedControlHasAnAccessibleName();
    void qtDialogsFollowTheLanguage();
    void menusReadAsTheWindow_data();
    void menusReadAsTheWindow();
    void secondStartBringsTheWindowBack();

private:
    // The default lock path is worked out at each call. The form is handed to the test, while the
    // guard stays in m_guard: a test's local form is therefore destroyed before cleanup lets the
    // lock go.
    std::unique_ptr<Form1> load(Form1::LoadResult expected = Form1::LoadResult::Running,
                                const QString& lockPath = InstanceGuard::lockPath());
    // Made in init and destroyed in cleanup, so what a test does to the account, its mail or its
    // state does not reach the next one.
    std::unique_ptr<StandinFixture> m_standin;
    // Holds the lock of the window that load made last. It has to outlive load itself, or the lock
    // would be gone as soon as the window was returned.
    std::unique_ptr<InstanceGuard> m_guard;
};

void TestForm1::initTestCase()
{
    // The offscreen platform says this on every window-size change; it tells nothing here.
    static QtMessageHandler previous = nullptr;
    // A Qt message handler is a plain function pointer, so the lambda cannot capture anything; the
    // static variable is how it reaches the handler that was installed before and passes the other
    // messages on.
    previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& context, const QString& message) {
        if (!message.contains(QLatin1String("propagateSizeHints")))
            previous(type, context, message);
    });
    // Boxes are recorded from here on instead of being shown, so a test is not held up by a modal
    // box. takeRecorded hands over what was gathered and empties the record, which is why the
    // tests can count the boxes of one step at a time.
    MessageBox::setRecording(true);
}

// Puts back what outlives a window: the settings file, the global language offset and the recorded
// boxes. A test that ended in Arabic or failed halfway would otherwise decide how the next one
// starts. If the messenger does not start, QTest marks the test as failed and does not run its
// body.
void TestForm1::init()
{
    storeLang(QString());
    LanguageOffset = 0;
    MessageBox::takeRecorded();
    m_standin = std::make_unique<StandinFixture>();
    QVERIFY2(m_standin->startDemoAccount(), qPrintable(m_standin->lastError()));
}

// QTest calls this after a failed test too. The lock goes before the messenger, and the tray
// override goes back to unset, so the next window asks the platform again whether there is a
// notification area.
void TestForm1::cleanup()
{
    m_guard.reset();
    m_standin.reset();
    LanguageOffset = 0;
    TrayIcon::availableOverride.reset();
}

// A result other than the expected one gives a warning and not a failed check, because QTest's
// check macros return without a value and cannot stand in a function that returns one. The form
// comes back in either case, and the test's own checks have to catch the difference.
std::unique_ptr<Form1> TestForm1::load(Form1::LoadResult expected, const QString& lockPath)
{
    // Assigning the new guard destroys an earlier one, so its lock is released before Form_Load
    // tries for this one. That matters when one test loads more than one window.
    m_guard = std::make_unique<InstanceGuard>(lockPath);
    auto form = std::make_unique<Form1>();
    const auto result = form->Form_Load(*m_guard);
    if (result != expected)
        qWarning("unexpected load result");
    // Showing the window is the caller's part and follows only on a start that goes ahead, so a
    // window that gave way is still hidden when the test looks at it.
    if (result == Form1::LoadResult::Running) {
        form->show();
        if (!QTest::qWaitForWindowExposed(form.get()))
            qWarning("window not exposed");
    }
    return form;
}

// The null string of the first row leaves the settings without a file. Only the exact value 1000
// leads to Arabic; the last two rows show that text and a number that is no known offset both
// start in English.
void TestForm1::startsInStoredLanguage_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<int>("offset");
    QTest::newRow("absent") << QString() << 0;
    QTest::newRow("English") << "0" << 0;
    QTest::newRow("Arabic") << "1000" << 1000;
    QTest::newRow("garbage") << "arabic please" << 0;
    QTest::newRow("other number") << "500" << 0;
}

void TestForm1::startsInStoredLanguage()
{
    QFETCH(QString, stored);
    QFETCH(int, offset);
    storeLang(stored);
    auto form = load();
    QCOMPARE(int(LanguageOffset), offset);
    QCOMPARE(form->layoutDirection(), offset ? Qt::RightToLeft : Qt::LeftToRight);
    QCOMPARE(menuItem(form.get(), 0)->text(), offset ? QStringLiteral("English") : QStringLiteral("عربي"));
    // The offset is added to a string's number to reach its Arabic form: the exit caption is 106
    // in English and 1106 in Arabic.
    QCOMPARE(control<QPushButton>(form.get(), QStringLiteral("cmdExit"))->text(), LoadResString(106 + offset));
    QVERIFY(MessageBox::takeRecorded().isEmpty());
    // In Arabic the exit button stands at its mirrored place.
    const int width = form->centralWidget()->width();
    const QRect exitRect = control<QPushButton>(form.get(), QStringLiteral("cmdExit"))->geometry();
    // Mirroring keeps the width and swaps the distance to the left edge for the distance to the
    // right one. The button stands at 504 and is 89 wide, so in a client area 600 wide it would
    // move to 600 - 504 - 89 = 7.
    QCOMPARE(exitRect.x(), offset ? width - 504 - 89 : 504);
}

// The expected values are those of the demo account that init starts: its name, three unread mails
// and the away state. No waiting is needed, since Form_Load has read them by the time load
// returns.
void TestForm1::fillsOwnStatusFromMessenger()
{
    auto form = load();
    QCOMPARE(control<QPlainTextEdit>(form.get(), QStringLiteral("Text1"))->toPlainText(), StandinFixture::ownName);
    QCOMPARE(panelText(form.get()), QStringLiteral("You have 3 unread emails in your inbox"));
    auto* combo = control<QComboBox>(form.get(), QStringLiteral("ImageCombo1"));
    QCOMPARE(combo->count(), 7);
    QCOMPARE(combo->itemText(6), QStringLiteral("Appear Offline"));
    QCOMPARE(combo->currentIndex(), 3); // the account is away: item 4
    QCOMPARE(control<QPushButton>(form.get(), QStringLiteral("cmdDefaultMessage"))->toolTip(), LoadResString(132));
    QVERIFY(control<QCheckBox>(form.get(), QStringLiteral("Check1"))->isChecked());
    QVERIFY(!control<QCheckBox>(form.get(), QStringLiteral("Check2"))->isEnabled());
    // A background picture is there because Check1, the switch for the list's bands, starts
    // ticked; columnsFollowTheListWidth shows the picture going when it is cleared.
    QVERIFY(!control<EventLogView>(form.get(), QStringLiteral("ListView1"))->backgroundPicture().isNull());
}

// The messenger is stopped before the window is made, so the start itself meets the failure. It
// has to end in a working window with one box, and later clicks have to report the failure without
// ending the program.
void TestForm1::withoutMessengerOpensAndExplains()
{
    m_standin->stop();
    storeLang(QStringLiteral("1000"));
    auto form = load();
    QVERIFY(form->isVisible());
    auto boxes = MessageBox::takeRecorded();
    QCOMPARE(boxes.size(), 1);
    // The box says where to choose the messenger, the command kept in its own reading order.
    QCOMPARE(boxes[0].text, QStringLiteral("رقم الخطأ :429\r\nالماسنجر لا يعمل. اختر الماسنجر الذي يشغّله Corvello لك (العرض "
                                           "التجريبي، أو حسابك على XMPP، أو حسابك في Pidgin أو Finch) من قائمة ملف ثم "
                                           "الماسنجر…، أو من الطرفية بالأمر \u2068corvello-messenger use demo\u2069."));
    QCOMPARE(boxes[0].title, QStringLiteral("Corvello"));
    // The Arabic box carries 1572864 on top of the 48 that the same kind of box has in English;
    // the other Arabic boxes in these tests follow the same rule.
    QCOMPARE(boxes[0].flags, 48 + 1572864);
    QCOMPARE(control<QComboBox>(form.get(), QStringLiteral("ImageCombo1"))->count(), 0);
    QVERIFY(control<QPlainTextEdit>(form.get(), QStringLiteral("Text1"))->toPlainText().isEmpty());
    // With no count known the sentence is still shown, its place for the number filled with
    // nothing.
    QCOMPARE(panelText(form.get()), fillIn(LoadResString(1131), QString()));

    // Every control that needs the messenger says why it cannot act, and nothing ends.
    control<QPlainTextEdit>(form.get(), QStringLiteral("Text1"))->setPlainText(QStringLiteral("x"));
    // The box is in the window's language, its caption and Corvello's own words for the failure alike.
    for (const char* name : {"Command5", "cmdBlankNickname", "cmdShow"}) {
        QTest::mouseClick(control<QPushButton>(form.get(), QLatin1String(name)), Qt::LeftButton);
        boxes = MessageBox::takeRecorded();
        QCOMPARE(boxes.size(), 1);
        // The whole text is compared, so this also checks that the advice on choosing a messenger
        // stays with the start-up box and is not repeated for each click.
        QCOMPARE(boxes[0].text, QStringLiteral("رقم الخطأ :429\r\nالماسنجر لا يعمل"));
    }
    QTest::mouseClick(control<StatusPanel>(form.get(), QStringLiteral("Panel(1)")), Qt::LeftButton);
    QCOMPARE(MessageBox::takeRecorded().size(), 1);
    QVERIFY(form->isVisible());
}

// The first guard lives in this same process, so the lock has to refuse a second holder within one
// process as well as between two. The box comes in English although 1000 is stored, and its flags
// lack the Arabic addition.
void TestForm1::secondInstanceGivesWayWithoutTouchingSettings()
{
    storeLang(QStringLiteral("1000"));
    InstanceGuard first;
    QCOMPARE(first.acquire(), InstanceGuard::Result::Acquired);
    auto form = load(Form1::LoadResult::GaveWay);
    const auto boxes = MessageBox::takeRecorded();
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes[0].text, QStringLiteral("There's already an active instance of Corvello."));
    QCOMPARE(boxes[0].title, QStringLiteral("Corvello"));
    QCOMPARE(boxes[0].flags, 64);
    // A window that gave way still runs with offset 0, so if closing it saved anything, the stored
    // 1000 would turn into 0. The check on the stored value below depends on that difference.
    form->close();
    // Nor does an end asked for from outside, or the session's save.
    form->endFromOutside();
    form->commitData();
    QCOMPARE(storedLang(), QStringLiteral("1000"));
    // Giving way comes before any talk with the messenger, so not even a question may have reached
    // it.
    QVERIFY(m_standin->received().isEmpty());
}

// The session manager's save stores what the end stores, and the program runs on; an end asked
// for from outside is the end sequence, its trouble said on standard error, never in a box.
void TestForm1::sessionSaveAndEndFromOutside()
{
    auto form = load();
    menuItem(form.get(), 0)->trigger();
    // Switching the language does not write the settings by itself; the value waits for a session
    // save or for the end of the program.
    QCOMPARE(storedLang(), QStringLiteral("<absent>"));
    form->commitData();
    QCOMPARE(storedLang(), QStringLiteral("1000"));
    QVERIFY(!form->isUnloaded());
    QVERIFY(form->Msg());

    // The language is switched back so that the end has something different to store. With 1000
    // already on disk from the save, only a write by the end itself can leave 0 there.
    menuItem(form.get(), 0)->trigger();
    QSignalSpy ended(form.get(), &Form1::ended);
    form->endFromOutside();
    // The end is finished when endFromOutside returns, so the signal, the dropped messenger link
    // and the stored value can be checked without waiting.
    QCOMPARE(ended.count(), 1);
    QVERIFY(form->isUnloaded() && !form->Msg());
    QCOMPARE(storedLang(), QStringLiteral("0"));
    QVERIFY(MessageBox::takeRecorded().isEmpty());
}

void TestForm1::lockOfKilledInstanceIsTakenOver()
{
    QProcess holder;
    QVERIFY(startHolder(holder, InstanceGuard::lockPath()));
    {
        // The second guard lives in a block of its own, so it is gone before the holder is killed
        // and cannot affect the attempt that follows.
        InstanceGuard second;
        QCOMPARE(second.acquire(), InstanceGuard::Result::HeldByAnother);
    }
    ::kill(pid_t(holder.processId()), SIGKILL);
    // The killed process has to be gone before the next attempt, or the lock might still count as
    // held.
    QVERIFY(holder.waitForFinished(TestTime::bound(5000)));
    // SIGKILL gives the holder no chance to tidy up, so its file stays behind. Without this check
    // the last step could pass simply because there was no file to take over.
    QVERIFY(QFile::exists(InstanceGuard::lockPath()));
    InstanceGuard next;
    QCOMPARE(next.acquire(), InstanceGuard::Result::Acquired);
}

// The first column names the state that leftoverLocks prepares at the lock's path. The second is
// empty where the start is to pass without a box, a whole sentence where it is to give way, and
// otherwise just the reason that goes into the warning about the lock file.
void TestForm1::leftoverLocks_data()
{
    QTest::addColumn<QString>("lock");
    QTest::addColumn<QString>("box");
    // Only a live instance holding the lock makes a start give way.
    const QString active = QStringLiteral("There's already an active instance of Corvello.");
    QTest::newRow("no file") << "none" << QString();
    QTest::newRow("empty") << "empty" << QString();
    QTest::newRow("empty, years old") << "old empty" << QString();
    QTest::newRow("garbage") << "garbage" << QString();
    QTest::newRow("PID 0") << "pid 0" << QString();
    QTest::newRow("negative PID") << "pid -42" << QString();
    QTest::newRow("PID of a dead process") << "dead pid" << QString();
    // A live process of this very name that does not hold the lock: the file alone says nothing.
    QTest::newRow("PID of a live process, not holding it") << "own pid" << QString();
    QTest::newRow("mode 000") << "mode 000" << QString();
    QTest::newRow("held by a live instance") << "held" << active;
    QTest::newRow("held by a live instance, mode 000") << "held, mode 000" << active;
    // A path that cannot hold a lock is named with its reason, and the program runs.
    QTest::newRow("a folder in its place") << "folder" << "it is a folder, not a file";
    QTest::newRow("a FIFO in its place") << "fifo" << "it is not a regular file";
    QTest::newRow("under a plain file") << "under a file" << "Not a directory";
}

void TestForm1::leftoverLocks()
{
    QFETCH(QString, lock);
    QFETCH(QString, box);
    // Declared ahead of the process and the scope guard below. Locals are destroyed in reverse
    // order, so the folder is removed after the lock has been released and the holder has ended.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QString path = dir.filePath(QStringLiteral("corvello.lock"));
    // Captures the path by reference and so writes to whatever it holds at the time of the call. A
    // failed QVERIFY in here leaves just the lambda: the test is marked as failed but runs on.
    auto write = [&](const QByteArray& content) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
    };
    QProcess holder;
    // The lock goes before its folder does, and the holder before the test ends.
    const auto release = qScopeGuard([&] {
        m_guard.reset();
        // On a process that was not started both calls simply do nothing, so the rows without a
        // holder need no case of their own.
        holder.kill();
        holder.waitForFinished();
    });
    if (lock == QLatin1String("empty")) {
        write({});
    } else if (lock == QLatin1String("old empty")) {
        write({});
        QFile f(path);
        // The file time can be set only through an open file, hence the second opening after the
        // empty file has been made.
        QVERIFY(f.open(QIODevice::ReadWrite));
        QVERIFY(f.setFileTime(QDateTime(QDate(2009, 6, 1), QTime(12, 0)), QFileDevice::FileModificationTime));
    } else if (lock == QLatin1String("garbage")) {
        write("\x01\xff not a lock\n\n\n");
    } else if (lock.startsWith(QLatin1String("pid "))) {
        // The text after the first four characters goes in as the file's first line, so "pid -42"
        // writes -42. The rows "dead pid" and "own pid" do not begin with "pid " and fall through
        // to their own branches.
        write(lock.mid(4).toUtf8() + "\ncorvello\n" + QSysInfo::machineHostName().toUtf8() + '\n');
    } else if (lock == QLatin1String("dead pid")) {
        QProcess gone;
        gone.start(QStringLiteral("true"), {});
        QVERIFY(gone.waitForStarted());
        // The number has to be read while the process counts as running, because QProcess reports
        // 0 once it has finished. Waiting for the finish then makes it the number of a process
        // that is gone.
        const qint64 pid = gone.processId();
        QVERIFY(gone.waitForFinished());
        write(QByteArray::number(pid) + "\ncorvello\n" + QSysInfo::machineHostName().toUtf8() + '\n');
    } else if (lock == QLatin1String("own pid")) {
        // The file describes this very process in full: its number, program name, host and
        // machine. The number belongs to something alive, so a start that judged by the text alone
        // would wrongly give way.
        write(QByteArray::number(QCoreApplication::applicationPid()) + '\n'
              + QFileInfo(QCoreApplication::applicationFilePath()).fileName().toUtf8() + '\n'
              + QSysInfo::machineHostName().toUtf8() + '\n' + QSysInfo::machineUniqueId() + '\n');
    } else if (lock == QLatin1String("mode 000")) {
        // The content has to be written before the permissions are taken away, since an ordinary
        // user could not open the file for writing afterwards.
        write("1\ncorvello\nhost\n");
        QVERIFY(QFile::setPermissions(path, {}));
    } else if (lock.startsWith(QLatin1String("held"))) {
        // The holder has the lock before the "000" variant takes the permissions away, so that row
        // tests a lock that is really held behind a file that cannot be read.
        QVERIFY(startHolder(holder, path));
        if (lock.endsWith(QLatin1String("000")))
            QVERIFY(QFile::setPermissions(path, {}));
    } else if (lock == QLatin1String("folder")) {
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("corvello.lock")));
    } else if (lock == QLatin1String("fifo")) {
        // Opening a FIFO in one direction normally waits for someone at the other end, so a start
        // that just opened the path could hang here. The row asks for a named reason instead.
        QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
    } else if (lock == QLatin1String("under a file")) {
        write("x");
        // The plain file is written first and the path lengthened after it, because the lambda
        // uses the current path. The lock would now have to lie inside a file, which the system
        // refuses with "Not a directory".
        path += QStringLiteral("/corvello.lock");
    }

    auto form = load(box == QLatin1String("There's already an active instance of Corvello.") ? Form1::LoadResult::GaveWay
                                                                                           : Form1::LoadResult::Running,
                     path);
    // Three outcomes follow: no box and a lock truly held, the give-way box with a hidden window,
    // or a warning with a window that works.
    const auto boxes = MessageBox::takeRecorded();
    if (box.isEmpty()) {
        // The failure text looks at the first box, so it asks for an empty list once more before
        // it does so.
        QVERIFY2(boxes.isEmpty(), boxes.isEmpty() ? "" : qPrintable(boxes[0].text));
        QVERIFY(form->isVisible());
        // Taken over for real: the next start gives way.
        InstanceGuard next(path);
        QCOMPARE(next.acquire(), InstanceGuard::Result::HeldByAnother);
        return;
    }
    QCOMPARE(boxes.size(), 1);
    if (box.startsWith(QLatin1String("There's"))) {
        QCOMPARE(boxes[0].text, box);
        QVERIFY(!form->isVisible());
        return;
    }
    QCOMPARE(boxes[0].text, QStringLiteral("Corvello cannot use its lock file %1: %2. It starts without looking for "
                                           "another running Corvello.").arg(path, box));
    QCOMPARE(boxes[0].flags, 48);
    QVERIFY(form->isVisible());
    // The name shows that the start went on to the messenger after the warning and did not stop at
    // the box.
    QCOMPARE(control<QPlainTextEdit>(form.get(), QStringLiteral("Text1"))->toPlainText(), StandinFixture::ownName);
}

// The settings folder is placed below a plain file, so it cannot be created. The trouble shows
// when the program ends and saves; the start itself gives no box, as the single box counted after
// closing proves.
void TestForm1::unwritableSettingsAreNamedAtExit()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QFile plain(dir.filePath(QStringLiteral("plain")));
    QVERIFY(plain.open(QIODevice::WriteOnly));
    plain.close();
    const QByteArray configHome = qgetenv("XDG_CONFIG_HOME");
    // The variable has to point there before load makes the window. For a plain file named
    // /tmp/x/plain the settings would go under /tmp/x/plain/config, and the expected reason names
    // the first part of that path that is no folder.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(plain.fileName() + QStringLiteral("/config")));
    const auto restore = qScopeGuard([&] { qputenv("XDG_CONFIG_HOME", configHome); });
    auto form = load();
    // The switch to Arabic makes the box at the end come in Arabic, which is what the expected
    // sentence and flags below are written for.
    menuItem(form.get(), 0)->trigger();
    form->close();
    const auto boxes = MessageBox::takeRecorded();
    QCOMPARE(boxes.size(), 1);
    // The path and the reason keep their own direction inside the Arabic sentence.
    QCOMPARE(boxes[0].text, QStringLiteral("تعذّر على Corvello حفظ إعداداته في \u2068%1/config/%2/%2.ini\u2069: \u2068%1 is a file, not a folder\u2069")
                                .arg(plain.fileName(), AppSettings::applicationName()));
    QCOMPARE(boxes[0].flags, 48 + 1572864);
}

// Start and end word the same obstacle differently, since reading the settings and saving them
// each give a reason of their own; hence one column for each.
void TestForm1::unreadableSettingsAreNamedAtStart_data()
{
    QTest::addColumn<QString>("made");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QString>("atExit");
    QTest::newRow("a FIFO") << "fifo" << "it is not a regular file" << "it is a FIFO, not a regular file";
    QTest::newRow("a folder") << "folder" << "it is a folder, not a file" << "it is a directory, not a regular file";
}

// Whatever stands in the settings file's place, the start goes on at once, with the defaults, and
// says so; nothing replaces it.
void TestForm1::unreadableSettingsAreNamedAtStart()
{
    QFETCH(QString, made);
    QFETCH(QString, reason);
    QFETCH(QString, atExit);
    const QString file = settingsFile();
    QFile::remove(file);
    // The folder that holds the settings may not exist after init has cleared them, and neither a
    // FIFO nor a folder can be made without its parent.
    QVERIFY(QDir().mkpath(QFileInfo(file).absolutePath()));
    if (made == QLatin1String("fifo"))
        QVERIFY(::mkfifo(QFile::encodeName(file).constData(), 0600) == 0);
    else
        QVERIFY(QDir().mkdir(file));
    // Removing as a file works for the FIFO and fails for the folder, which rmdir then takes. If
    // the folder stayed, the next test would start with it, because storeLang removes files and
    // not folders.
    const auto removeIt = qScopeGuard([&] {
        if (!QFile::remove(file))
            QDir().rmdir(file);
    });
    auto form = load();
    auto boxes = MessageBox::takeRecorded();
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes[0].text, QStringLiteral("Corvello cannot read its settings file %1: %2. It starts with its default "
                                           "settings and leaves the file as it is.")
                                .arg(file, reason));
    QCOMPARE(boxes[0].flags, 48);
    QCOMPARE(int(LanguageOffset), 0);
    QVERIFY(form->isVisible());
    // The name is waited for here, so the start is held to reading the messenger even though the
    // settings could not be read.
    QTRY_COMPARE(control<QPlainTextEdit>(form.get(), QStringLiteral("Text1"))->toPlainText(), StandinFixture::ownName);

    form->close();
    boxes = MessageBox::takeRecorded();
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes[0].text, QStringLiteral("Corvello could not save its settings to %1: %2").arg(file, atExit));
    const QFileInfo after(file);
    // A FIFO is neither a plain file nor a folder but does exist. If the save had put a new
    // settings file in its place, isFile would be true and the check would fail.
    QVERIFY(made == QLatin1String("fifo") ? !after.isFile() && !after.isDir() && after.exists() : after.isDir());
}

// Takes the layout in English, in Arabic and in English again. The middle one is checked against
// the mirroring rules, and the last one has to equal the first in every field.
void TestForm1::mirrorRoundTripRestoresEveryControl()
{
    auto form = load();
    const auto english = layoutOf(form.get());
    menuItem(form.get(), 0)->trigger();
    QCOMPARE(int(LanguageOffset), 1000);
    const auto arabic = layoutOf(form.get());
    QCOMPARE(arabic.size(), english.size());
    // Read while the window is in Arabic and used for cmdExit, which stands directly in the client
    // area; controls in a frame are mirrored within the frame's width instead.
    const int clientWidth = form->centralWidget()->width();
    for (qsizetype i = 0; i < english.size(); ++i) {
        const Layout& e = english.at(i);
        const Layout& a = arabic.at(i);
        QCOMPARE(a.name, e.name);
        // Auto-sized captions take the size of their new text, and the client area moves with
        // the menu bar's height; every other control keeps its size and height.
        if (!a.name.startsWith(QLatin1String("Label")) && a.name != QLatin1String("ClientArea")
            && a.name != QLatin1String("MenuBar")) {
            // Mirroring moves a control sideways only, so a change of height or place from the top
            // would mean that it was laid out anew and not mirrored.
            QVERIFY2(a.geometry.y() == e.geometry.y(), qPrintable(e.name));
            QVERIFY2(a.geometry.size() == e.geometry.size(), qPrintable(e.name));
        }
        // Each named control has to turn its own reading direction, the window's entry at the end
        // of the list included.
        QVERIFY2(a.direction != e.direction, qPrintable(e.name));
        if (e.name == QLatin1String("cmdExit"))
            QCOMPARE(a.geometry.x(), clientWidth - e.geometry.x() - e.geometry.width());
        if (e.name == QLatin1String("Text1")) // inside Frame1: mirrored within the frame
            QCOMPARE(a.geometry.x(), Twips::toPixels(9495) - e.geometry.x() - e.geometry.width());
        // Alignment is swapped as well as place: this caption has to be aligned left once the
        // window reads from the right.
        if (e.name == QLatin1String("Label2"))
            QCOMPARE(a.align, TextAlign::Left);
    }
    menuItem(form.get(), 0)->trigger();
    QCOMPARE(int(LanguageOffset), 0);
    const auto back = layoutOf(form.get());
    // Whole layouts are compared here, so the captions that were left out of the size check above
    // have to return to their old size too.
    for (qsizetype i = 0; i < english.size(); ++i)
        QCOMPARE(back.at(i), english.at(i));
}

void TestForm1::languageSwitchRelabelsAndEmptiesLog()
{
    auto form = load();
    auto* log = control<EventLogView>(form.get(), QStringLiteral("ListView1"));
    form->AddLogEntry(QStringLiteral("a@example.com"), QStringLiteral("A"), QStringLiteral("Online"), 1);
    QCOMPARE(log->rowCount(), 1);
    // The count is changed after the start so that the later check can tell a remembered count
    // from the one read at start-up, which was 3.
    QVERIFY(m_standin->act({QStringLiteral("mail"), QStringLiteral("9")}));
    QTRY_COMPARE(panelText(form.get()), QStringLiteral("You have 9 unread emails in your inbox"));

    menuItem(form.get(), 0)->trigger();
    QCOMPARE(log->rowCount(), 0);
    QCOMPARE(form->windowTitle(), QStringLiteral("Corvello"));
    QCOMPARE(control<QGroupBox>(form.get(), QStringLiteral("Frame1"))->title(), LoadResString(1107));
    QCOMPARE(log->model()->headerData(2, Qt::Horizontal).toString(), LoadResString(1113));
    auto* combo = control<QComboBox>(form.get(), QStringLiteral("ImageCombo1"));
    // The seven state names stand in consecutive strings, in Arabic from 1124 to 1130, in the
    // order of the list; 1131 is then the unread mail sentence.
    for (int i = 0; i < 7; ++i)
        QCOMPARE(combo->itemText(i), LoadResString(1124 + i));
    // The panel shows the latest count the messenger gave, not the one read at start-up.
    QCOMPARE(panelText(form.get()), fillIn(LoadResString(1131), QStringLiteral("9")));
    QVERIFY(form->UnreadCount() == 9);
    QCOMPARE(menuItem(form.get(), 0)->text(), QStringLiteral("English"));
}

// In the rows that expect a change, the item selected beforehand differs from the expected one, so
// doing nothing cannot pass. The two "keeps" rows start at item 4 and have to stay there. Code 0
// makes the window ask the messenger, whose answer is away and so item 3.
void TestForm1::showLocalStateMapping_data()
{
    QTest::addColumn<int>("before");
    QTest::addColumn<int>("state");
    QTest::addColumn<int>("selected");
    QTest::newRow("online") << 3 << 2 << 0;
    QTest::newRow("busy") << 3 << 10 << 1;
    QTest::newRow("be right back") << 3 << 14 << 2;
    QTest::newRow("away") << 0 << 34 << 3;
    QTest::newRow("phone") << 3 << 50 << 4;
    QTest::newRow("lunch") << 3 << 66 << 5;
    QTest::newRow("appear offline") << 3 << 6 << 6;
    QTest::newRow("offline keeps") << 4 << 1 << 4;
    QTest::newRow("unknown keeps") << 4 << 99 << 4;
    QTest::newRow("ask messenger (away)") << 0 << 0 << 3;
}

void TestForm1::showLocalStateMapping()
{
    QFETCH(int, before);
    QFETCH(int, state);
    QFETCH(int, selected);
    auto form = load();
    auto* combo = control<QComboBox>(form.get(), QStringLiteral("ImageCombo1"));
    // setCurrentIndex does not send the signal for a user's pick, so this preparation chooses no
    // state at the messenger.
    combo->setCurrentIndex(before);
    m_standin->clearReceived();
    form->ShowLocalState(state);
    QCOMPARE(combo->currentIndex(), selected);
    // Showing a state is no choice of the user: nothing goes to the messenger.
    for (const QString& op : m_standin->received())
        QVERIFY2(!op.startsWith(QLatin1String("SetLocalState")), qPrintable(op));
}

// The codes stand in the order of the list, so item 4 is away with code 34 and item 7 is appear
// offline with code 6. Rows count from 1 and the combo from 0, which is why the test subtracts
// one.
void TestForm1::pickingAStateSendsIt_data()
{
    QTest::addColumn<int>("item");
    QTest::addColumn<int>("code");
    const int codes[] = {2, 10, 14, 34, 50, 66, 6};
    for (int i = 0; i < 7; ++i)
        QTest::addRow("item %d", i + 1) << i + 1 << codes[i];
}

void TestForm1::pickingAStateSendsIt()
{
    QFETCH(int, item);
    QFETCH(int, code);
    auto form = load();
    auto* combo = control<QComboBox>(form.get(), QStringLiteral("ImageCombo1"));
    m_standin->clearReceived();
    // The signal leaves the combo's index as it was, so a change of index has to come from the
    // messenger's reply. For item 4 the account is already away, and the index is right from the
    // start.
    emit combo->activated(item - 1);
    // The whole list of received operations is compared, so a pick may send this one request and
    // nothing besides it.
    QCOMPARE(m_standin->received(), QStringList{QStringLiteral("SetLocalState(%1)").arg(code)});
    // The combo follows the messenger's answer.
    QTRY_COMPARE(combo->currentIndex(), item - 1);
}

// A choice that the messenger refuses must not stay in the combo. The account is signed out first,
// so the pick of online fails, one box tells of it and the combo goes back to away.
void TestForm1::refusedStateChoiceShowsTheStateInForce()
{
    auto form = load();
    auto* combo = control<QComboBox>(form.get(), QStringLiteral("ImageCombo1"));
    QCOMPARE(combo->currentIndex(), 3);
    QVERIFY(m_standin->act({QStringLiteral("account"), QStringLiteral("sign-out")}));
    // Waiting for the notice makes sure the window has learned of the sign-out before the pick is
    // made.
    QTRY_VERIFY(control<StatusPanel>(form.get(), QStringLiteral("Panel(2)"))->isVisible());
    // Picked as a person would: the combo shows the choice, then says it was made.
    combo->setCurrentIndex(0);
    emit combo->activated(0);
    const auto boxes = MessageBox::takeRecorded();
    QCOMPARE(boxes.size(), 1);
    QVERIFY2(boxes[0].text.startsWith(QStringLiteral("Error Number:24\r\n")), qPrintable(boxes[0].text));
    QCOMPARE(combo->currentIndex(), 3);
}

void TestForm1::stateListShowsEveryStateWhole_data()
{
    QTest::addColumn<int>("offset");
    QTest::newRow("English") << 0;
    QTest::newRow("Arabic") << 1000;
}

// The list drops down as wide as its longest state needs ("Appear Offline"), not as narrow as
// the box, where the style's menu margins would cut the name short.
void TestForm1::stateListShowsEveryStateWhole()
{
    QFETCH(int, offset);
    storeLang(QString::number(offset));
    auto form = load();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    // The cast checks the combo's real type: a plain QComboBox gives null and fails at the next
    // line. The real type is needed for entryWidth.
    auto* combo = dynamic_cast<WideListComboBox*>(control<QComboBox>(form.get(), QStringLiteral("ImageCombo1")));
    QVERIFY(combo);
    QCOMPARE(combo->count(), 7);
    combo->showPopup();
    // A width check that fails leaves the function at once, and the guard then still closes the
    // list.
    auto closeList = qScopeGuard([&] { combo->hidePopup(); });
    QAbstractItemView* list = combo->view();
    QTRY_VERIFY(list->isVisible());
    for (int i = 0; i < combo->count(); ++i) {
        // The viewport is measured and not the list, because a frame or a scroll bar takes room
        // from the list that the names cannot use.
        QVERIFY2(list->viewport()->width() >= combo->entryWidth(i),
                 qPrintable(QStringLiteral("%1: %2 of %3 px").arg(combo->itemText(i)).arg(list->viewport()->width()).arg(combo->entryWidth(i))));
    }
}

// Follows one window through sign-out and sign-in and back, and compares the notice, the tray's
// tool tip and the combo at each stage. No box may appear at any of them.
void TestForm1::signedOutIsShownWithTheMessengersReason()
{
    // Signed out before Corvello starts: the start-up asks for the reason, says no more, and
    // goes on at the sign-in.
    QVERIFY(m_standin->act({QStringLiteral("account"), QStringLiteral("sign-out"), QStringLiteral("--reason"),
                            QStringLiteral("The server refused the password.")}));
    auto form = load();
    QVERIFY(MessageBox::takeRecorded().isEmpty());
    auto* sign = control<StatusPanel>(form.get(), QStringLiteral("Panel(2)"));
    auto* tray = form->findChild<TrayIcon*>();
    auto* combo = control<QComboBox>(form.get(), QStringLiteral("ImageCombo1"));
    QVERIFY(sign->isVisible());
    // The reason stands between U+2068 and U+2069, which isolate its reading direction from the
    // sentence around it.
    QCOMPARE(sign->text(), QStringLiteral("Signed out of the messenger: \u2068The server refused the password.\u2069"));
    QCOMPARE(tray->toolTip(), QStringLiteral("Corvello\n") + sign->text());
    // Signed out at the start there is no state to choose, so the combo stays empty; the sign-in
    // below fills it with the seven states.
    QCOMPARE(combo->count(), 0);

    QVERIFY(m_standin->act({QStringLiteral("account"), QStringLiteral("sign-in")}));
    QTRY_VERIFY(!sign->isVisible());
    QCOMPARE(tray->toolTip(), QStringLiteral("Corvello"));
    QCOMPARE(control<QPlainTextEdit>(form.get(), QStringLiteral("Text1"))->toPlainText(), StandinFixture::ownName);
    QCOMPARE(combo->count(), 7);
    QCOMPARE(combo->currentIndex(), 0);

    // Signed out while Corvello runs: the reason comes with the event, as one line of plain text
    // that shows what it holds and keeps to itself.
    QVERIFY(m_standin->act({QStringLiteral("account"), QStringLiteral("sign-out"), QStringLiteral("--reason"),
                            QStringLiteral("<b>Down</b>\n\u202Efor now")}));
    QTRY_VERIFY(sign->isVisible());
    // The reason sent was two lines with markup and a direction override. It is shown as one line:
    // the line break becomes a space, the tags stay as typed, and U+202E is written out as
    // <U+202E> so that it cannot turn the text around.
    const QString reason = QStringLiteral("\u2068<b>Down</b> <U+202E>for now\u2069");
    QCOMPARE(sign->text(), QStringLiteral("Signed out of the messenger: ") + reason);
    menuItem(form.get(), 0)->trigger();
    // The language switch words the sentence anew around the same reason, so the reason has to be
    // kept apart from the finished text.
    QCOMPARE(sign->text(), QStringLiteral("تم تسجيل خروجك من الماسنجر: ") + reason);
    // In Arabic the second line of the tool tip is put between U+2067 and U+2069, so it reads from
    // the right below the program's name.
    QCOMPARE(tray->toolTip(), QStringLiteral("Corvello\n\u2067") + sign->text() + QChar(0x2069));
    // The accessible name is the short sentence without the reason, the same one the panel shows
    // when none was given; the full text goes into the description.
    QCOMPARE(sign->accessibleName(), LoadResString(1460));
    QCOMPARE(sign->accessibleDescription(), sign->text());

    // Without a reason the sign still says where the account stands.
    QVERIFY(m_standin->act({QStringLiteral("account"), QStringLiteral("sign-in")}));
    QTRY_VERIFY(!sign->isVisible());
    QVERIFY(m_standin->act({QStringLiteral("account"), QStringLiteral("sign-out")}));
    QTRY_VERIFY(sign->isVisible());
    QCOMPARE(sign->text(), LoadResString(1460));
    QVERIFY(MessageBox::takeRecorded().isEmpty());
}

void TestForm1::signedOutReasonIsWholeOnRequest_data()
{
    QTest::addColumn<bool>("arabic");
    QTest::addColumn<QString>("sentence");
    QTest::addColumn<int>("flags");
    // Long enough that the status bar has to cut it, which the test needs in order to show that
    // the full sentence is still within reach.
    const QString reason = QStringLiteral("Pidgin is not running: start Pidgin or Finch and sign in to the account, "
                                          "then Corvello signs in again by itself");
    QTest::newRow("English") << false << QStringLiteral("Signed out of the messenger: \u2068%1\u2069").arg(reason) << 64;
    QTest::newRow("Arabic") << true << QStringLiteral("تم تسجيل خروجك من الماسنجر: \u2068%1\u2069").arg(reason)
                            << 64 + 1572864;
}

void TestForm1::signedOutReasonIsWholeOnRequest()
{
    QFETCH(bool, arabic);
    QFETCH(QString, sentence);
    QFETCH(int, flags);
    storeLang(arabic ? QStringLiteral("1000") : QStringLiteral("0"));
    auto form = load();
    // The last part of the test moves the focus by keyboard, and focus goes to a control only in
    // an active window.
    form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form.get()));
    QVERIFY(m_standin->act({QStringLiteral("account"), QStringLiteral("sign-out"), QStringLiteral("--reason"),
                            QStringLiteral("Pidgin is not running: start Pidgin or Finch and sign in to the account, "
                                           "then Corvello signs in again by itself")}));
    auto* sign = control<StatusPanel>(form.get(), QStringLiteral("Panel(2)"));
    QTRY_VERIFY(sign->isVisible());
    QCOMPARE(sign->text(), sentence);
    // The status bar has room for a part of it; the tool tip and a reader's description hold it whole.
    QLabel* shown = nullptr;
    // The panel's text lies in a label of its own whose name is not relied on, so the label that
    // holds text is looked for.
    for (QLabel* l : sign->findChildren<QLabel*>()) {
        if (!l->text().isEmpty())
            shown = l;
    }
    QVERIFY(shown);
    // Both signs of a cut text are asked for: the ellipsis U+2026 and fewer characters than the
    // sentence has.
    QVERIFY2(shown->text().contains(QChar(0x2026)) && shown->text().size() < sentence.size(), qPrintable(shown->text()));
    // convertFromPlainText escapes the sentence, so angle brackets in a reason appear as typed and
    // are not taken for formatting.
    QCOMPARE(sign->toolTip(), Qt::convertFromPlainText(sentence));
    QCOMPARE(sign->accessibleDescription(), sentence);
    // A click, or Enter from the keyboard, shows it in a box.
    MessageBox::takeRecorded();
    QTest::mouseClick(sign, Qt::LeftButton);
    auto boxes = MessageBox::takeRecorded();
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes[0].text, sentence);
    QCOMPARE(boxes[0].title, QStringLiteral("Corvello"));
    QCOMPARE(boxes[0].flags, flags);
    auto* inbox = control<StatusPanel>(form.get(), QStringLiteral("Panel(1)"));
    // The notice comes right after the inbox panel in the tab order while it is shown, so one Tab
    // from there has to reach it.
    inbox->setFocus(Qt::TabFocusReason);
    QTest::keyClick(inbox, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), sign);
    QTest::keyClick(sign, Qt::Key_Return);
    boxes = MessageBox::takeRecorded();
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes[0].text, sentence);
}

void TestForm1::nicknameButtons()
{
    auto form = load();
    auto* box = control<QPlainTextEdit>(form.get(), QStringLiteral("Text1"));
    auto* change = control<QPushButton>(form.get(), QStringLiteral("Command5"));
    const QString me = StandinFixture::ownAddress;

    // An empty box is not sent as a name: the button then does nothing, and no request at all
    // reaches the messenger.
    box->clear();
    m_standin->clearReceived();
    QTest::mouseClick(change, Qt::LeftButton);
    QVERIFY(m_standin->received().isEmpty());

    // Blanks at either end and the line break go out unchanged. The break shows as a backslash and
    // an n below because the fixture writes its arguments escaped.
    box->setPlainText(QStringLiteral(" two\nlines "));
    QTest::mouseClick(change, Qt::LeftButton);
    // Only the name requests are picked out, as the window may ask the messenger other things on
    // the way.
    QCOMPARE(m_standin->received().filter(QStringLiteral("SetAccountFriendlyName")),
             QStringList{QStringLiteral("SetAccountFriendlyName(\"%1\", \" two\\nlines \")").arg(me)});

    m_standin->clearReceived();
    // A blank nickname is sent as one no-break space, U+00A0, and not as an empty name, while the
    // box itself is emptied.
    QTest::mouseClick(control<QPushButton>(form.get(), QStringLiteral("cmdBlankNickname")), Qt::LeftButton);
    QVERIFY(box->toPlainText().isEmpty());
    QCOMPARE(m_standin->received().filter(QStringLiteral("SetAccountFriendlyName")),
             QStringList{QStringLiteral("SetAccountFriendlyName(\"%1\", \"\u00A0\")").arg(me)});
    QVERIFY(MessageBox::takeRecorded().isEmpty());
}

// The button puts the user's own address on list 0, goes to appear offline and back to online, and
// takes the address off again. The order is compared exactly. The account ends online, code 2,
// although it was away before.
void TestForm1::offOnSendsFourStepsInOrder()
{
    auto form = load();
    m_standin->clearReceived();
    QTest::mouseClick(control<QPushButton>(form.get(), QStringLiteral("cmdShow")), Qt::LeftButton);
    const QString me = StandinFixture::ownAddress;
    QStringList changes;
    // Questions such as GetUser are left out, so the comparison covers just the requests that
    // change something.
    for (const QString& op : m_standin->received()) {
        if (op.startsWith(QLatin1String("ListAdd")) || op.startsWith(QLatin1String("ListRemove"))
            || op.startsWith(QLatin1String("SetLocalState")))
            changes << op;
    }
    QCOMPARE(changes, (QStringList{QStringLiteral("ListAdd(0, \"%1\")").arg(me), QStringLiteral("SetLocalState(6)"),
                                   QStringLiteral("SetLocalState(2)"), QStringLiteral("ListRemove(0, \"%1\")").arg(me)}));
    QVERIFY(MessageBox::takeRecorded().isEmpty());
}

void TestForm1::offOnRunsStateStepsWhenSelfFails()
{
    auto form = load();
    // Signed out, the messenger refuses to hand out users and lists.
    QVERIFY(m_standin->act({QStringLiteral("account"), QStringLiteral("sign-out")}));
    m_standin->clearReceived();
    QTest::mouseClick(control<QPushButton>(form.get(), QStringLiteral("cmdShow")), Qt::LeftButton);
    const QStringList ops = m_standin->received();
    // The look-up of the own user is tried once and refused. The two list steps that need it are
    // then left out, while the two state steps still go out and no box appears.
    QVERIFY2(ops.filter(QStringLiteral("GetUser")).size() == 1, qPrintable(ops.join(u'|')));
    QCOMPARE(ops.filter(QStringLiteral("SetLocalState")),
             (QStringList{QStringLiteral("SetLocalState(6)"), QStringLiteral("SetLocalState(2)")}));
    QVERIFY(ops.filter(QStringLiteral("ListAdd")).isEmpty());
    QVERIFY(MessageBox::takeRecorded().isEmpty());
}

void TestForm1::unreadMailFollowsEventsAndInboxOpens()
{
    auto form = load();
    // Two counts are sent, and the panel and UnreadCount both follow the first, 5.
    QVERIFY(m_standin->act({QStringLiteral("mail"), QStringLiteral("5"), QStringLiteral("2")}));
    QTRY_COMPARE(panelText(form.get()), QStringLiteral("You have 5 unread emails in your inbox"));
    m_standin->clearReceived();
    QTest::mouseClick(control<StatusPanel>(form.get(), QStringLiteral("Panel(1)")), Qt::LeftButton);
    QCOMPARE(m_standin->received(), QStringList{QStringLiteral("ShowInbox()")});
    QVERIFY(form->UnreadCount() == 5);
}

void TestForm1::closeBoxEndsLikeExit()
{
    for (const bool viaButton : {false, true}) {
        // Both passes run within one test, and the first one stores 1000 as it ends, so the
        // settings are cleared to make the second pass begin in English too.
        storeLang(QString());
        auto form = load();
        menuItem(form.get(), 0)->trigger();
        QSignalSpy ended(form.get(), &Form1::ended);
        if (viaButton)
            QTest::mouseClick(control<QPushButton>(form.get(), QStringLiteral("cmdExit")), Qt::LeftButton);
        else
            form->close();
        QCOMPARE(ended.count(), 1);
        QCOMPARE(storedLang(), QStringLiteral("1000"));
        QVERIFY(form->Msg() == nullptr);
        // Does by hand between the two passes what cleanup does between tests.
        m_guard.reset();
        LanguageOffset = 0;
    }
}

void TestForm1::failedStateQuestionIsShownNotFatal()
{
    auto form = load();
    // Stopped after the window has loaded, so the window still has its link and the failure comes
    // up in the middle of a question. The number is then 462, where a messenger missing at the
    // start gives 429.
    m_standin->stop();
    // A result that reports no state makes the window ask the messenger, which has gone.
    emit form->Msg()->OnLocalStateChangeResult(0, 0, MessengerAccount());
    const auto boxes = MessageBox::takeRecorded();
    QCOMPARE(boxes.size(), 1);
    QVERIFY2(boxes[0].text.startsWith(QStringLiteral("Error Number:462\r\n")), qPrintable(boxes[0].text));
    QVERIFY(form->isVisible());
}

// The first column goes to use(), the second is the request that has to arrive once the messenger
// answers again. For "off and on" it is one of several requests, which is why the test looks for
// it among the received ones.
void TestForm1::stoppedMessengerNeverFreezesTheWindow_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("operation");
    QTest::addColumn<bool>("arabic");
    const QString me = StandinFixture::ownAddress;
    QTest::newRow("state") << "ImageCombo1" << "SetLocalState(2)" << false;
    QTest::newRow("nickname") << "Command5" << QStringLiteral("SetAccountFriendlyName(\"%1\", \"New\")").arg(me) << false;
    QTest::newRow("blank nickname") << "cmdBlankNickname"
                                    << QStringLiteral("SetAccountFriendlyName(\"%1\", \"\u00A0\")").arg(me) << false;
    QTest::newRow("off and on") << "cmdShow" << "SetLocalState(6)" << false;
    QTest::newRow("inbox") << "Panel(1)" << "ShowInbox()" << false;
    QTest::newRow("log row") << "ListView1" << "LaunchConversation(\"ann@example.com\")" << false;
    QTest::newRow("nickname, in Arabic") << "Command5" << QStringLiteral("SetAccountFriendlyName(\"%1\", \"New\")").arg(me)
                                         << true;
}

void TestForm1::stoppedMessengerNeverFreezesTheWindow()
{
    QFETCH(QString, name);
    QFETCH(QString, operation);
    QFETCH(bool, arabic);
    storeLang(arabic ? QStringLiteral("1000") : QStringLiteral("0"));
    auto form = load();
    // An empty box would make the nickname button send nothing, and that row would then test no
    // call at all.
    control<QPlainTextEdit>(form.get(), QStringLiteral("Text1"))->setPlainText(QStringLiteral("New"));
    m_standin->clearReceived();
    // A paused messenger is still running but does not answer, so a call to it fails by running
    // out of time.
    QVERIFY(m_standin->pause());

    // The first use waits out one call; the next fails at once, sending nothing.
    for (int attempt = 0; attempt < 2; ++attempt) {
        QElapsedTimer clock;
        clock.start();
        use(form.get(), name);
        // Never two time-outs, however busy the machine.
        QVERIFY2(clock.elapsed() < 2 * MessengerPresence::callTimeoutMs, qPrintable(QString::number(clock.elapsed())));
        const auto boxes = MessageBox::takeRecorded();
        QCOMPARE(boxes.size(), 1);
        // In the window's language: Corvello's own words, not the messenger's.
        QVERIFY2(boxes[0].text.endsWith(arabic ? QStringLiteral("\r\nالماسنجر لا يستجيب")
                                               : QStringLiteral("The messenger is not answering")),
                 qPrintable(boxes[0].text));
        if (arabic)
            QCOMPARE(boxes[0].text, QStringLiteral("رقم الخطأ :462\r\nالماسنجر لا يستجيب"));
    }

    QVERIFY(m_standin->resume());
    QTRY_VERIFY(MessengerPresence::instance().isAnswering());
    // Two attempts were made and one request arrives: the first was on its way when the pause
    // ended, and the second was refused without being sent.
    QCOMPARE(m_standin->received().size(), 1);
    m_standin->clearReceived();
    // The text is set again because the blank nickname button has emptied the box in the meantime.
    control<QPlainTextEdit>(form.get(), QStringLiteral("Text1"))->setPlainText(QStringLiteral("New"));
    use(form.get(), name);
    QVERIFY(MessageBox::takeRecorded().isEmpty());
    QVERIFY2(m_standin->received().contains(operation), qPrintable(m_standin->received().join(u'|')));
}

// A messenger that is not running gives error 429 at the start, and one that runs without
// answering gives 462.
void TestForm1::attachesWhenMessengerComesLater_data()
{
    QTest::addColumn<bool>("paused");
    QTest::addColumn<int>("number");
    QTest::newRow("started after Corvello") << false << 429;
    QTest::newRow("answering after start-up") << true << 462;
}

void TestForm1::attachesWhenMessengerComesLater()
{
    QFETCH(bool, paused);
    QFETCH(int, number);
    if (paused)
        QVERIFY(m_standin->pause());
    else
        m_standin->stop();
    auto form = load();
    auto boxes = MessageBox::takeRecorded();
    QCOMPARE(boxes.size(), 1);
    QVERIFY2(boxes[0].text.startsWith(QStringLiteral("Error Number:%1\r\n").arg(number)), qPrintable(boxes[0].text));
    auto* combo = control<QComboBox>(form.get(), QStringLiteral("ImageCombo1"));
    auto* nickname = control<QPlainTextEdit>(form.get(), QStringLiteral("Text1"));
    QCOMPARE(combo->count(), 0);

    if (paused)
        QVERIFY(m_standin->resume());
    else
        QVERIFY2(m_standin->startDemoAccount(), qPrintable(m_standin->lastError()));
    // Nothing is clicked here: the window has to notice the messenger by itself. Once the name is
    // there, the panel, the count and the states are expected without further waiting.
    QTRY_COMPARE(nickname->toPlainText(), StandinFixture::ownName);
    QCOMPARE(panelText(form.get()), QStringLiteral("You have 3 unread emails in your inbox"));
    QVERIFY(form->UnreadCount() == 3);
    QCOMPARE(combo->count(), 7);
    QCOMPARE(combo->currentIndex(), 3);

    // A contact's change of state has to reach the log, which shows that the late link also
    // receives events; the nickname below then shows that requests get through.
    QVERIFY(m_standin->act({QStringLiteral("state"), QStringLiteral("ann@example.com"), QStringLiteral("34")}));
    QTRY_COMPARE(control<EventLogView>(form.get(), QStringLiteral("ListView1"))->rowCount(), 1);
    m_standin->clearReceived();
    nickname->setPlainText(QStringLiteral("Later"));
    use(form.get(), QStringLiteral("Command5"));
    QCOMPARE(m_standin->received().filter(QStringLiteral("SetAccountFriendlyName")).size(), 1);
    QVERIFY(MessageBox::takeRecorded().isEmpty());
}

void TestForm1::minimiseWithoutNotificationAreaStaysReachable()
{
    // Has to be set before load, because the window and its tray icon are made there.
    TrayIcon::availableOverride = false;
    auto form = load();
    auto* tray = form->findChild<TrayIcon*>();
    form->setWindowState(Qt::WindowMinimized);
    // Without a notification area the window is minimised but not hidden, as there would be no
    // icon to bring it back with. Menu item 1 takes the place of the language item and restores
    // it.
    QVERIFY(form->isVisible());
    QVERIFY(!tray->isShown());
    QVERIFY(!menuItem(form.get(), 0)->isVisible());
    QVERIFY(menuItem(form.get(), 1)->isVisible());
    menuItem(form.get(), 1)->trigger();
    QVERIFY(!form->isMinimized());
    QVERIFY(menuItem(form.get(), 0)->isVisible());
    QVERIFY(!menuItem(form.get(), 1)->isVisible());
}

void TestForm1::minimiseIntoTrayAndBack()
{
    TrayIcon::availableOverride = true;
    auto form = load();
    auto* tray = form->findChild<TrayIcon*>();
    // The window's own icon is given a moment after its first frame.
    QTRY_VERIFY(!form->windowIcon().isNull());
    // Icons have no comparison of their own, so the cache key stands for the picture: restoring
    // the window has to bring back this very icon.
    const qint64 ownIcon = form->windowIcon().cacheKey();
    // Two ticks in the first stay show frames 0 and 1; the next stay goes on with 2, then 0.
    const int shownFrames[2][2] = {{0, 1}, {2, 0}};
    for (int stay = 0; stay < 2; ++stay) {
        form->setWindowState(Qt::WindowMinimized);
        QVERIFY(!form->isVisible());
        QVERIFY(tray->isShown());
        QCOMPARE(tray->toolTip(), QStringLiteral("Corvello"));
        QVERIFY(tray->Timer1->isActive());
        // The language item is out of reach while the window is in the tray.
        QVERIFY(!menuItem(form.get(), 0)->isVisible());
        QVERIFY(menuItem(form.get(), 1)->isVisible());
        for (int frame : shownFrames[stay]) {
            // The tick is made by hand, so the frame that is checked does not depend on how much
            // time has passed.
            tray->tick();
            QCOMPARE(form->windowIcon().cacheKey(), tray->frame(frame).cacheKey());
        }
        // Events arriving meanwhile are logged all the same.
        QVERIFY(m_standin->act({QStringLiteral("state"), QStringLiteral("ann@example.com"), QStringLiteral("34")}));
        // Asks for the window as the tray icon does. It has to undo all that minimising did: the
        // icon in the tray, the timer, the window's picture and the swapped menu items.
        emit tray->restoreRequested();
        QVERIFY(form->isVisible());
        QVERIFY(!form->isMinimized());
        QVERIFY(!tray->isShown());
        QVERIFY(!tray->Timer1->isActive());
        QCOMPARE(form->windowIcon().cacheKey(), ownIcon);
        QVERIFY(menuItem(form.get(), 0)->isVisible());
        QVERIFY(!menuItem(form.get(), 1)->isVisible());
        QVERIFY(m_standin->act({QStringLiteral("state"), QStringLiteral("ann@example.com"), QStringLiteral("2")}));
    }
    auto* log = control<EventLogView>(form.get(), QStringLiteral("ListView1"));
    // Each of the two stays sent ann's state twice, once while the window was hidden and once
    // after it was back, so four rows are due. The states alternate between 34 and 2, which makes
    // each one a real change.
    QTRY_COMPARE(log->rowCount(), 4);
    // Ending from the tray withdraws the icon.
    form->setWindowState(Qt::WindowMinimized);
    QVERIFY(tray->isShown());
    menuItem(form.get(), 4)->trigger();
    QVERIFY(!tray->isShown());
}

void TestForm1::columnsFollowTheListWidth()
{
    auto form = load();
    auto* log = control<EventLogView>(form.get(), QStringLiteral("ListView1"));
    const QPixmap before = log->backgroundPicture();
    // Controls keep their places when the window is resized, so give the list a new width first
    // and let the window's resize divide it.
    log->resize(log->width() - 93, log->height());
    form->resize(form->width() + 40, form->height() + 30);
    QCoreApplication::processEvents();
    // Pixels are turned into twips at 15 to the pixel. The first column takes the width divided by
    // 3.1 and the other two the width divided by 3, so a list 310 pixels wide gives 100, 103.3 and
    // 103.3; the tolerance of one pixel covers the rounding.
    const double w = log->width() * 15.0;
    QVERIFY(qAbs(log->horizontalHeader()->sectionSize(0) - w / 3.1 / 15.0) <= 1.0);
    QVERIFY(qAbs(log->horizontalHeader()->sectionSize(1) - w / 3.0 / 15.0) <= 1.0);
    QVERIFY(qAbs(log->horizontalHeader()->sectionSize(2) - w / 3.0 / 15.0) <= 1.0);
    // The picture has to be as wide as the list, so it follows the list's new width and not the
    // window's.
    QCOMPARE(log->backgroundPicture().width(), log->width());
    // With bands on, a resize paints them anew; with bands off, it paints none.
    QVERIFY(log->backgroundPicture().cacheKey() != before.cacheKey());
    QTest::mouseClick(control<QCheckBox>(form.get(), QStringLiteral("Check1")), Qt::LeftButton);
    QVERIFY(log->backgroundPicture().isNull());
    form->resize(form->width() - 40, form->height() - 30);
    QCoreApplication::processEvents();
    QVERIFY(log->backgroundPicture().isNull());
}

void TestForm1::aboutIsModalAndRollsUp()
{
    auto form = load();
    auto* log = control<EventLogView>(form.get(), QStringLiteral("ListView1"));
    form->AddLogEntry(QStringLiteral("a@example.com"), QStringLiteral("A"), QStringLiteral("Online"), 1);
    auto* clear = control<QPushButton>(form.get(), QStringLiteral("cmdClear"));
    auto clearButtonCentre = [&] { return clear->mapTo(form.get(), clear->rect().center()); };
    // Turns null if the box deletes itself on closing, so the loop that closes it can stop without
    // touching a dead object.
    QPointer<frmAbout> seen;
    bool sawBox = false;
    bool formBlocked = false;
    // Opening the about box does not return until it is closed, so the checks are queued
    // beforehand and run in the box's own event loop. The captured locals are still alive then,
    // because the trigger below is waiting.
    QTimer::singleShot(0, this, [&] {
        seen = qobject_cast<frmAbout*>(QApplication::activeModalWidget());
        if (!seen)
            return;
        sawBox = true;
        // While the box is open the main window takes no input: a click that goes through the
        // window system, as a person's does, must not reach the button.
        QTest::mouseClick(form->windowHandle(), Qt::LeftButton, {}, clearButtonCentre());
        // The log held one row; had the click reached the Clear button, it would be empty.
        formBlocked = log->rowCount() == 1;
        seen->Picture1_Click();
        // The closing steps are made by hand rather than waited for, until the box is hidden or
        // gone.
        while (seen && seen->isVisible())
            seen->tickClose();
    });
    menuItem(form.get(), 2)->trigger();
    QVERIFY2(sawBox, "the about box was not the active modal window");
    QVERIFY(formBlocked);
    QVERIFY(QApplication::activeModalWidget() == nullptr);
    // The same click at the same place now has to clear the log. That proves that the earlier one
    // was aimed at the button and was stopped by the open box.
    QTest::mouseClick(form->windowHandle(), Qt::LeftButton, {}, clearButtonCentre());
    QTRY_COMPARE(log->rowCount(), 0);
}

namespace {

// Opens one window of the program over a loaded main window, in the current language.
QWidget* openWindow(Form1* form, const QString& name)
{
    if (name == QLatin1String("Form1"))
        return form;
    if (name == QLatin1String("Form2"))
        return Form2::Open();
    if (name == QLatin1String("Form3")) {
        // The monitor is opened through its button, which hands back no pointer, so it is looked
        // for among the top-level windows. Visibility counts because a closed monitor can stay
        // loaded but hidden.
        QTest::mouseClick(control<QPushButton>(form, QStringLiteral("cmdMonitor")), Qt::LeftButton);
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (qobject_cast<Form3*>(w) && w->isVisible())
                return w;
        }
        return nullptr;
    }
    if (name == QLatin1String("Form5")) {
        // Shown without modality, so the test goes on while it is open.
        auto* finder = new Form5;
        // Nobody else owns this window, so it has to delete itself when closeWindows closes it.
        finder->setAttribute(Qt::WA_DeleteOnClose);
        finder->show();
        return finder;
    }
    if (name == QLatin1String("frmAbout")) {
        auto* about = new frmAbout;
        about->setAttribute(Qt::WA_DeleteOnClose);
        about->show();
        // The opening animation is stepped through until its timer stops, so the caller gets a box
        // that is fully open.
        while (about->Timer1->isActive())
            about->tickOpen();
        return about;
    }
    if (name == QLatin1String("MessengerSetup"))
        return form->openSetup();
    if (name == QLatin1String("Form4")) {
        auto* popup = new Form4;
        popup->lblState->setText(resText(127));
        popup->lblNickname->setText(QStringLiteral("Ann"));
        popup->lblEmail->setText(QStringLiteral("(ann@example.com)"));
        popup->show();
        // As with the about box, the pop-up is run to the end of its opening steps. It is not
        // deleted on closing; closeWindows discards it through Form4::discardAll.
        while (popup->Timer1->isActive())
            popup->Timer1_Timer();
        return popup;
    }
    // A name that is not known gives null, as does a monitor that did not open; the callers check
    // for it before they go on.
    return nullptr;
}

// Has to run while the main window still exists, so the tests call it from a scope guard declared
// after the form.
void closeWindows(Form1* form)
{
    for (QWidget* w : QApplication::topLevelWidgets()) {
        // Menus are left alone, being top-level widgets too but part of the main window. Closing a
        // window marked for deletion deletes it later, so the pointers still to come in the list
        // stay valid.
        if (w != form && w->isVisible() && !qobject_cast<QMenu*>(w))
            w->close();
    }
    Form4::discardAll();
    // Deletions asked for with deleteLater normally wait for the event loop. Carrying them out
    // here keeps old windows out of the next look through the top-level widgets.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Focus and key events count only in the active window, so the result has to be checked before
// keys are sent.
bool activate(QWidget* window)
{
    window->activateWindow();
    return QTest::qWaitForWindowActive(window);
}

QString focusName()
{
    QWidget* f = QApplication::focusWidget();
    return f ? f->objectName() : QStringLiteral("<none>");
}

} // namespace

// Each sequence ends with the control it began with, so the test covers the full round and not
// just the way to the last stop. Panel(2) is missing because its notice is hidden while the
// account is signed in.
void TestForm1::tabOrder_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<QStringList>("sequence");
    const QStringList main{"Text1",       "Command5",        "cmdBlankNickname",  "ImageCombo1", "ListView1",
                           "Check1",      "picEtomicons",    "txtWarningMessage", "Command3",    "cmdDefaultMessage",
                           "cmdShow",     "cmdClear",        "cmdMonitor",        "cmdColorChnager", "cmdFind",
                           "cmdExit",     "Panel(1)",        "Text1"};
    const QStringList emoticons{"Picture1(0)", "Option1(0)", "Command1", "Command4", "Picture1(0)"};
    const QStringList monitor{"TreeView1", "chkOffline", "chkState", "cmdOK", "Command1", "TreeView1"};
    const QStringList finder{"List1", "Check1", "Command1", "Command2", "Command3", "List1"};
    // The three options are one stop, moved between with the arrow keys.
    const QStringList setup{"optDemo", "cmdUse", "cmdClose", "optDemo"};
    // The same order in Arabic, where the mirrored windows read it from the right.
    for (const char* language : {"English", "Arabic"}) {
        QTest::addRow("main window, %s", language) << "Form1" << main;
        QTest::addRow("emoticons, %s", language) << "Form2" << emoticons;
        QTest::addRow("monitor, %s", language) << "Form3" << monitor;
        QTest::addRow("finder, %s", language) << "Form5" << finder;
        QTest::addRow("set-up, %s", language) << "MessengerSetup" << setup;
    }
}

void TestForm1::tabOrder()
{
    QFETCH(QString, window);
    QFETCH(QStringList, sequence);
    // The language comes from the end of the row's name, so a new row has to keep the "…, Arabic"
    // ending to be run in Arabic.
    const bool arabic = QString::fromLatin1(QTest::currentDataTag()).endsWith(QLatin1String("Arabic"));
    storeLang(arabic ? QStringLiteral("1000") : QStringLiteral("0"));
    auto form = load();
    QWidget* w = openWindow(form.get(), window);
    QVERIFY(w);
    auto cleanup = qScopeGuard([&] { closeWindows(form.get()); });
    QVERIFY(activate(w));
    control<QWidget>(w, sequence.first())->setFocus(Qt::TabFocusReason);
    QStringList seen{focusName()};
    for (qsizetype i = 1; i < sequence.size(); ++i) {
        // The key goes to whichever control has the focus at that moment, so one stop that fails
        // to pass it on shows in the recorded names.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        seen << focusName();
    }
    QCOMPARE(seen, sequence);
    // Back the other way.
    QStringList back{focusName()};
    for (qsizetype i = 1; i < sequence.size(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
        // Names are put in front because the walk goes backwards. For a round A, B, C, A it meets
        // C, then B, then A, and the list reads A, B, C, A again, which can be compared with the
        // same sequence.
        back.prepend(focusName());
    }
    QCOMPARE(back, sequence);
    if (window == QLatin1String("Form1")) {
        // The first row, nickname box before its buttons, runs from the reading side.
        const int nickname = control<QWidget>(w, "Text1")->mapToGlobal(QPoint()).x();
        const int change = control<QWidget>(w, "Command5")->mapToGlobal(QPoint()).x();
        // In English the box lies to the left of its button, in Arabic to the right, so the
        // comparison has to be true in exactly the Arabic rows.
        QCOMPARE(nickname > change, arabic);
    }
}

// The effect is either one of the words that the test knows, such as "nothing" or "closed", or
// else the exact request that the messenger has to receive.
void TestForm1::escapeAndEnter_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("focus");
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("effect");
    QTest::newRow("main window, Escape") << "Form1" << "cmdClear" << int(Qt::Key_Escape) << "nothing";
    QTest::newRow("emoticon picture, Enter") << "Form1" << "picEtomicons" << int(Qt::Key_Return) << "emoticons open";
    QTest::newRow("emoticon picture, Space") << "Form1" << "picEtomicons" << int(Qt::Key_Space) << "emoticons open";
    QTest::newRow("inbox panel, Enter") << "Form1" << "Panel(1)" << int(Qt::Key_Return) << "ShowInbox()";
    QTest::newRow("inbox panel, Space") << "Form1" << "Panel(1)" << int(Qt::Key_Space) << "ShowInbox()";
    QTest::newRow("log row, Enter") << "Form1" << "ListView1" << int(Qt::Key_Return)
                                    << "LaunchConversation(\"ann@example.com\")";
    QTest::newRow("emoticons, Escape") << "Form2" << "Picture1(0)" << int(Qt::Key_Escape) << "closed";
    QTest::newRow("monitor, Escape") << "Form3" << "chkState" << int(Qt::Key_Escape) << "hidden, still loaded";
    QTest::newRow("monitor contact, Enter") << "Form3" << "TreeView1" << int(Qt::Key_Return)
                                            << "LaunchConversation(\"ann@example.com\")";
    QTest::newRow("finder, Escape") << "Form5" << "List1" << int(Qt::Key_Escape) << "closed";
    QTest::newRow("set-up, Escape") << "MessengerSetup" << "optDemo" << int(Qt::Key_Escape) << "closed";
}

void TestForm1::escapeAndEnter()
{
    QFETCH(QString, window);
    QFETCH(QString, focus);
    QFETCH(int, key);
    QFETCH(QString, effect);
    // Stored before the window is made, and with a known value: the monitor row changes this
    // option and then checks that Escape alone has not saved the change.
    AppSettings::save(QStringLiteral("State"), QStringLiteral("0"));
    auto form = load();
    // Gives the list a row for Enter to act on; its address is the one that the expected
    // conversation names.
    form->AddLogEntry(QStringLiteral("ann@example.com"), QStringLiteral("Ann"), QStringLiteral("Online"), 1);
    // A window may be deleted by the key it is sent, and the pointer then turns null instead of
    // dangling.
    QPointer<QWidget> w = openWindow(form.get(), window);
    QVERIFY(w);
    auto cleanup = qScopeGuard([&] { closeWindows(form.get()); });
    QVERIFY(activate(w));
    auto* target = control<QWidget>(w, focus);
    target->setFocus(Qt::TabFocusReason);
    if (focus == QLatin1String("ListView1")) {
        auto* log = qobject_cast<EventLogView*>(target);
        log->setCurrentIndex(log->model()->index(0, 0));
    } else if (focus == QLatin1String("TreeView1")) {
        auto* tree = qobject_cast<QTreeWidget*>(target);
        tree->setCurrentItem(qobject_cast<Form3*>(w)->node(QStringLiteral("ann@example.com")));
    } else if (window == QLatin1String("Form3")) {
        QTest::mouseClick(target, Qt::LeftButton); // the option the close must store
    }
    // Opening windows and setting the focus may have sent requests of their own, so the record is
    // cleared last, just before the key.
    m_standin->clearReceived();
    QTest::keyClick(target, Qt::Key(key));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    if (effect == QLatin1String("nothing")) {
        QVERIFY(form->isVisible());
        QVERIFY(m_standin->received().isEmpty());
    } else if (effect == QLatin1String("emoticons open")) {
        QPointer<Form2> composer = Form2::Open();
        QVERIFY(composer && composer->isVisible());
        QCOMPARE(QApplication::topLevelWidgets().count(composer.data()), 1);
    } else if (effect.startsWith(QLatin1String("closed"))) {
        // Escape may delete the window or just hide it, and both count as closed. The monitor is
        // stricter: it has to be hidden but still there.
        QTRY_VERIFY(!w || !w->isVisible());
    } else if (effect == QLatin1String("hidden, still loaded")) {
        // As Ok: the options are stored only when the window unloads.
        QVERIFY(w && !w->isVisible());
        QCOMPARE(AppSettings::get(QStringLiteral("State"), QString()), QStringLiteral("0"));
    } else {
        QCOMPARE(m_standin->received(), QStringList{effect});
    }
    QVERIFY(MessageBox::takeRecorded().isEmpty());
}

void TestForm1::fileMenuOpensFromTheKeyboard_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::newRow("F10") << int(Qt::Key_F10) << int(Qt::NoModifier);
    QTest::newRow("Alt+F") << int(Qt::Key_F) << int(Qt::AltModifier);
}

// The keys are sent to the nickname box, which takes text, so the test also shows that they open
// the menu instead of being typed in.
void TestForm1::fileMenuOpensFromTheKeyboard()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    auto form = load();
    QVERIFY(activate(form.get()));
    auto* nickname = control<QPlainTextEdit>(form.get(), QStringLiteral("Text1"));
    nickname->setFocus(Qt::TabFocusReason);
    const QString before = nickname->toPlainText();
    auto* menu = form->menuBar()->actions().first()->menu();
    QTest::keyClick(nickname, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QTRY_VERIFY(menu->isVisible());
    // A menu opened by keyboard needs an item marked from the start, or the arrow keys and Enter
    // would have nothing to begin from; it may be neither hidden nor a separator.
    QVERIFY(menu->activeAction());
    QVERIFY(menu->activeAction()->isVisible() && !menu->activeAction()->isSeparator());
    QCOMPARE(nickname->toPlainText(), before);
    menu->close();
}

void TestForm1::everyNamedControlHasAnAccessibleName_data()
{
    QTest::addColumn<int>("offset");
    QTest::newRow("English") << 0;
    QTest::newRow("Arabic") << 1000;
}

void TestForm1::everyNamedControlHasAnAccessibleName()
{
    QFETCH(int, offset);
    storeLang(QString::number(offset));
    auto form = load();
    auto cleanup = qScopeGuard([&] { closeWindows(form.get()); });
    // Gaps are collected over all the windows and reported together, so one run names each control
    // that lacks something.
    QStringList missing;
    for (const char* name : {"Form1", "Form2", "Form3", "Form4", "Form5", "frmAbout", "MessengerSetup"}) {
        QWidget* w = openWindow(form.get(), QLatin1String(name));
        QVERIFY2(w, name);
        QAccessibleInterface* window = QAccessible::queryAccessibleInterface(w);
        // A window a screen reader lists has a title and is a window, not a filler.
        if (w->windowTitle().isEmpty() || window->text(QAccessible::Name).isEmpty())
            missing << QStringLiteral("%1 (title)").arg(QLatin1String(name));
        if (window->role() == QAccessible::Client)
            missing << QStringLiteral("%1 (role)").arg(QLatin1String(name));
        QList<QWidget*> controls = w->findChildren<QWidget*>();
        for (QWidget* c : std::as_const(controls)) {
            // Skips unnamed widgets, Qt's inner ones, hidden ones and anything that is a window in
            // its own right, since other windows have their own turn in the outer loop.
            if (c->objectName().isEmpty() || c->objectName().startsWith(QLatin1String("qt_")) || !c->isVisibleTo(w)
                || c->isWindow())
                continue;
            // An empty status panel has nothing to say until the search writes in it.
            if (auto* label = qobject_cast<QLabel*>(c); label && label->text().isEmpty() && label->pixmap().isNull()
                                                        && c->accessibleName().isEmpty() && c->objectName().startsWith(QLatin1String("Panel(")))
                continue;
            QAccessibleInterface* a = QAccessible::queryAccessibleInterface(c);
            // Plain containers (the client area, a bar of panels) are no controls of their own.
            if (a && a->role() == QAccessible::Client && !c->focusPolicy())
                continue;
            // A name made of blanks counts as missing, because a screen reader would have nothing
            // to say for it.
            if (!a || a->text(QAccessible::Name).trimmed().isEmpty())
                missing << QStringLiteral("%1/%2").arg(QLatin1String(name), c->objectName());
        }
    }
    QVERIFY2(missing.isEmpty(), qPrintable(missing.join(QStringLiteral(", "))));
    // The two "Change" buttons are told apart.
    QVERIFY(control<QWidget>(form.get(), "Command5")->accessibleName()
            != control<QWidget>(form.get(), "Command3")->accessibleName());
}

void TestForm1::qtDialogsFollowTheLanguage()
{
    auto form = load();
    QStringList cancelTexts;
    QList<Qt::LayoutDirection> directions;
    // The dialog is handed to this function instead of waiting for a person. It notes the Cancel
    // button's text and the reading direction and gives back no colour, as a cancelled dialog
    // would.
    ColorDialog::setTestAnswer([&](QColorDialog& dialog) -> std::optional<QColor> {
        auto* buttons = dialog.findChild<QDialogButtonBox*>();
        cancelTexts << (buttons ? buttons->button(QDialogButtonBox::Cancel)->text() : QString());
        directions << dialog.layoutDirection();
        return std::nullopt;
    });
    // The function refers to locals of this test, so it has to be taken out before they go. The
    // guard is declared after them and therefore runs first, also when a check fails.
    auto reset = qScopeGuard([] { ColorDialog::setTestAnswer({}); });
    auto* colour = control<QPushButton>(form.get(), QStringLiteral("cmdColorChnager"));
    QTest::mouseClick(colour, Qt::LeftButton);
    menuItem(form.get(), 0)->trigger();
    // Qt's own translation is loaded with the switch to Arabic and taken out with the switch back,
    // as the second check shows.
    QVERIFY(qtTranslationLoaded());
    QTest::mouseClick(colour, Qt::LeftButton);
    menuItem(form.get(), 0)->trigger();
    QVERIFY(!qtTranslationLoaded());
    QTest::mouseClick(colour, Qt::LeftButton);
    // Qt's own catalogue: "Cancel" in Arabic, and back; the dialog reads as its window does.
    QCOMPARE(cancelTexts, (QStringList{QStringLiteral("Cancel"), QStringLiteral("ألغِ"), QStringLiteral("Cancel")}));
    QCOMPARE(directions, (QList<Qt::LayoutDirection>{Qt::LeftToRight, Qt::RightToLeft, Qt::LeftToRight}));
    // The program's own windows keep their start from the left, to be mirrored control by control.
    QCOMPARE(QGuiApplication::layoutDirection(), Qt::LeftToRight);
}

void TestForm1::menusReadAsTheWindow_data()
{
    QTest::addColumn<QString>("stored");
    QTest::newRow("English") << "0";
    QTest::newRow("Arabic") << "1000";
}

void TestForm1::menusReadAsTheWindow()
{
    QFETCH(QString, stored);
    storeLang(stored);
    auto form = load();
    const bool arabic = form->layoutDirection() == Qt::RightToLeft;
    QCOMPARE(arabic, stored == QLatin1String("1000"));
    // The window menu and the state list open as windows of their own; their items stand on
    // the side the window reads from.
    auto* menu = control<QMenu>(form.get(), QStringLiteral("mnuPopUp"));
    // popup returns at once, unlike exec, so the menu can be pictured while it is open.
    menu->popup(form->mapToGlobal(QPoint(0, 0)));
    QVERIFY(QTest::qWaitForWindowExposed(menu));
    // The picture decides and not the direction property: text that stands at the right has a
    // smaller right margin on its shortest line, whatever the widget claims.
    const auto [menuLeft, menuRight] = inkMargins(menu->grab().toImage());
    menu->close();
    auto* combo = control<QComboBox>(form.get(), QStringLiteral("ImageCombo1"));
    combo->showPopup();
    // The list lies in a pop-up window of its own, so the wait is for that window and not for the
    // main one.
    QVERIFY(QTest::qWaitForWindowExposed(combo->view()->window()));
    const auto [listLeft, listRight] = inkMargins(combo->view()->grab().toImage());
    combo->hidePopup();
    if (arabic) {
        QVERIFY2(menuRight < menuLeft, qPrintable(QStringLiteral("menu %1 | %2").arg(menuLeft).arg(menuRight)));
        QVERIFY2(listRight < listLeft, qPrintable(QStringLiteral("list %1 | %2").arg(listLeft).arg(listRight)));
    } else {
        QVERIFY2(menuLeft < menuRight, qPrintable(QStringLiteral("menu %1 | %2").arg(menuLeft).arg(menuRight)));
        QVERIFY2(listLeft < listRight, qPrintable(QStringLiteral("list %1 | %2").arg(listLeft).arg(listRight)));
    }
}

void TestForm1::secondStartBringsTheWindowBack()
{
    TrayIcon::availableOverride = true;
    QTemporaryDir dir;
    // A lock of the test's own in a temporary folder, passed to the second process by path, so
    // both compete for the same one.
    const QString lock = dir.filePath(QStringLiteral("corvello.lock"));
    auto form = load(Form1::LoadResult::Running, lock);
    form->setWindowState(Qt::WindowMinimized);
    QVERIFY(!form->isVisible());
    // A second start, in a process of its own, gives way and rings.
    QProcess second;
    // The child's error output goes straight through, which leaves standard output with nothing
    // but the box text compared below.
    second.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    second.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--second-start"), lock});
    QVERIFY(second.waitForStarted());
    // The wait runs this process's event loop, which the window needs in order to hear the second
    // start and come back.
    QTRY_VERIFY_WITH_TIMEOUT(form->isVisible(), 10000);
    QVERIFY(!form->isMinimized());
    QVERIFY(!form->findChild<TrayIcon*>()->isShown());
    // The child may have ended while the window was being waited for, and waitForFinished returns
    // false for a process that is no longer running, so the state is asked first.
    QVERIFY(second.state() == QProcess::NotRunning || second.waitForFinished(TestTime::bound(10000)));
    QCOMPARE(second.exitCode(), 0);
    QCOMPARE(second.readAllStandardOutput().trimmed(), QByteArray("There's already an active instance of Corvello."));
    // m_guard is a member and would keep its lock until cleanup, after the temporary folder has
    // gone. Both are therefore let go here, the window first.
    form.reset();
    m_guard.reset();
}

namespace {

// The contacts of the monitor's tree as "GROUP:address,address", group by group.
QStringList monitorTree(Form3* monitor)
{
    QStringList out;
    // Groups hang below the item with the key "R", and the contacts below the groups.
    QTreeWidgetItem* root = monitor->node(QStringLiteral("R"));
    for (int g = 0; g < root->childCount(); ++g) {
        QTreeWidgetItem* group = root->child(g);
        QStringList contacts;
        for (int c = 0; c < group->childCount(); ++c)
            contacts << Form3::keyOf(group->child(c));
        // Groups without contacts are left out, so a contact that moves shows up as its old group
        // vanishing and its new one appearing.
        if (!contacts.isEmpty())
            out << Form3::keyOf(group) + u':' + contacts.join(u',');
    }
    return out;
}

// The texts are read as Latin-1, so this is for plain names and addresses; one of the numeric
// state codes goes in as it is.
QJsonObject personJson(const char* address, const char* name, int state)
{
    return {{QStringLiteral("address"), QLatin1String(address)}, {QStringLiteral("name"), QLatin1String(name)},
            {QStringLiteral("state"), state}};
}

} // namespace

void TestForm1::newMessengerIsReadAfresh_data()
{
    QTest::addColumn<bool>("killed");
    QTest::newRow("the first one quits") << false;
    QTest::newRow("the first one is killed") << true;
}

// Another program that takes the messenger's name is another messenger, with its own account and
// lists: the windows read them afresh, and nothing of the first one's lists carries over.
void TestForm1::newMessengerIsReadAfresh()
{
    QFETCH(bool, killed);
    auto form = load();
    auto* monitor = qobject_cast<Form3*>(openWindow(form.get(), QStringLiteral("Form3")));
    QVERIFY(monitor);
    auto* nickname = control<QPlainTextEdit>(form.get(), QStringLiteral("Text1"));
    auto* combo = control<QComboBox>(form.get(), QStringLiteral("ImageCombo1"));
    auto* log = control<EventLogView>(form.get(), QStringLiteral("ListView1"));
    auto* finder = qobject_cast<Form5*>(openWindow(form.get(), QStringLiteral("Form5")));
    QVERIFY(finder);
    // Counts the rows of one of the finder's lists by its control name.
    const auto finderList = [finder](const char* name) {
        return control<QListView>(finder, QLatin1String(name))->model()->rowCount();
    };
    QTRY_COMPARE(nickname->toPlainText(), StandinFixture::ownName);
    // The group follows the contact's state: further down, state 2 stands in C1, state 34 in C4
    // and state 1 in C7.
    QCOMPARE(monitorTree(monitor), (QStringList{QStringLiteral("C1:ann@example.com"), QStringLiteral("C7:bob@example.com")}));
    QTest::mouseClick(control<QPushButton>(finder, QStringLiteral("Command1")), Qt::LeftButton);
    QTRY_COMPARE(finderList("List2"), 2);

    // In the "killed" row the messenger is paused and so not answering when it is stopped; in the
    // other it is stopped while it runs normally.
    if (killed) {
        QVERIFY(m_standin->pause());
        m_standin->stop();
    } else {
        m_standin->stop();
    }
    // Numbered from the same start as the first one's lists, with other members.
    StandinProcess second;
    // Each value differs from the demo account's, so anything left over from the first messenger
    // shows: another address, seven unread mails instead of three, and state 10, which the combo
    // shows as Busy.
    const QJsonObject profile{
        {QStringLiteral("account"), personJson("other@example.org", "Second Self", 10)},
        {QStringLiteral("people"), QJsonArray{personJson("carl@example.org", "Carl", 2), personJson("dana@example.org", "Dana", 34)}},
        {QStringLiteral("contactList"), QJsonArray{QStringLiteral("carl@example.org"), QStringLiteral("dana@example.org")}},
        {QStringLiteral("reverseList"), QJsonArray{QStringLiteral("carl@example.org")}},
        {QStringLiteral("unreadMail"), QJsonObject{{QStringLiteral("0"), 7}}},
    };
    QVERIFY2(second.start(profile), qPrintable(second.lastError()));

    QTRY_COMPARE(nickname->toPlainText(), QStringLiteral("Second Self"));
    QTRY_COMPARE(panelText(form.get()), QStringLiteral("You have 7 unread emails in your inbox"));
    QVERIFY(form->UnreadCount() == 7);
    QTRY_COMPARE(combo->currentText(), QStringLiteral("Busy"));
    QTRY_COMPARE(monitorTree(monitor),
                 (QStringList{QStringLiteral("C1:carl@example.org"), QStringLiteral("C4:dana@example.org")}));
    // What the finder found was the first one's: gone, and a new search is the new one's.
    QCOMPARE(finderList("List2"), 0);
    QCOMPARE(finderList("List3"), 0);
    QTest::mouseClick(control<QPushButton>(finder, QStringLiteral("Command1")), Qt::LeftButton);
    QTRY_COMPARE(finderList("List2"), 2);
    // Both contacts are in the contact list but only carl is in the reverse list, so the search
    // has one result, dana.
    QCOMPARE(finder->results()->rowCount(), 1);
    QCOMPARE(finder->results()->text(0), QStringLiteral("dana@example.org"));

    // Its events are about its own contacts, in its own lists.
    const int rows = log->rowCount();
    QVERIFY(second.act({QStringLiteral("state"), QStringLiteral("carl@example.org"), QStringLiteral("1")}));
    QTRY_COMPARE(log->rowCount(), rows + 1);
    QCOMPARE(log->rowAt(rows).email, QStringLiteral("carl@example.org"));
    // Carl's change to state 1 moves him from C1 to C7, and C1 drops out of the text because it is
    // now empty.
    QTRY_COMPARE(monitorTree(monitor),
                 (QStringList{QStringLiteral("C4:dana@example.org"), QStringLiteral("C7:carl@example.org")}));
    // And what is asked of it is asked for its own account.
    second.clearReceived();
    nickname->setPlainText(QStringLiteral("Renamed"));
    QTest::mouseClick(control<QPushButton>(form.get(), QStringLiteral("Command5")), Qt::LeftButton);
    // The request has to carry the new account's address; the first one's would mean that the
    // window had kept the old account.
    QCOMPARE(second.received().filter(QStringLiteral("SetAccountFriendlyName")),
             QStringList{QStringLiteral(R"(SetAccountFriendlyName("other@example.org", "Renamed"))")});
    QVERIFY(MessageBox::takeRecorded().isEmpty());
}

// The test program plays three parts. With --second-start it is another start of the program, with
// --hold-lock it is a process that keeps a lock, and otherwise it runs the tests. The first two
// need the lock's path as their next argument and are started by the tests themselves.
int main(int argc, char* argv[])
{
    // A second start of the program against a lock that another instance holds.
    if (argc > 2 && qstrcmp(argv[1], "--second-start") == 0) {
        // Qt reads the platform when the application object is made, so this has to come first;
        // the child then needs no display.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        QApplication app(argc, argv);
        MessageBox::setRecording(true);
        InstanceGuard guard(QString::fromLocal8Bit(argv[2]));
        Form1 form;
        // Any result but giving way ends with code 1, which the test sees as a failure. On success
        // the recorded box is printed, as the parent process cannot look at it otherwise.
        if (form.Form_Load(guard) != Form1::LoadResult::GaveWay)
            return 1;
        const auto boxes = MessageBox::takeRecorded();
        printf("%s\n", boxes.isEmpty() ? "" : qPrintable(boxes.first().text));
        return 0;
    }
    // A stand-in for another instance holding the lock.
    if (argc > 2 && qstrcmp(argv[1], "--hold-lock") == 0) {
        // No window is shown in this part, so the core application is enough.
        QCoreApplication app(argc, argv);
        InstanceGuard guard(QString::fromLocal8Bit(argv[2]));
        if (guard.acquire() != InstanceGuard::Result::Acquired)
            return 1;
        printf("locked\n");
        // Output to a pipe is held back in a buffer. Without the flush the line would not reach
        // startHolder, which would wait until its time ran out.
        fflush(stdout);
        // The event loop keeps the process alive, and with it the guard and its lock, until the
        // test kills it.
        return app.exec();
    }
    QApplication app(argc, argv);
    TestForm1 test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_form1.moc"
