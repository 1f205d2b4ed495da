// SPDX-License-Identifier: GPL-3.0-or-later
#include "Controls.h"
#include "FinchProcess.h"
#include "Form1.h"
#include "InstanceGuard.h"
#include "Language.h"
#include "MessageBox.h"
#include "MessengerChoice.h"
#include "MessengerChooser.h"
#include "MessengerSetup.h"
#include "MessengerUserData.h"
#include "ProsodyServer.h"
#include "StandinProcess.h"
#include "StatusPanel.h"
#include "XmppAccounts.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDBusConnection>
#include <QDBusReply>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <memory>

// Drives the choice of a messenger from the chooser, from the setup window and from the main
// window's start, with programs started over the session bus and a local prosody server. A test
// makes or stores a choice, waits for the outcome, and then compares the stored choice, the
// program holding the messenger's bus name and what the windows and recorded message boxes say.
// The server lives for the whole run, while the stored choice, the language and the bus name are
// put back around each test. The metatypes let choices and accounts travel through test columns
// and signal spies.
Q_DECLARE_METATYPE(MessengerChoice)
Q_DECLARE_METATYPE(MessengerChoice::Kind)
Q_DECLARE_METATYPE(MessengerChooser::PurpleAccountEntry)

namespace {

using Outcome = MessengerChooser::Outcome;
using Kind = MessengerChoice::Kind;

// Blocks until the bus daemon itself answers. An error reply, such as the one for a name without
// an owner, comes back as nullopt, so a caller can tell it from a number.
std::optional<uint> askBus(const QString& method, const QVariantList& args)
{
    QDBusMessage m = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                                    QStringLiteral("org.freedesktop.DBus"), method);
    m.setArguments(args);
    const QDBusReply<uint> reply = QDBusConnection::sessionBus().call(m);
    if (!reply.isValid())
        return std::nullopt;
    return reply.value();
}

// The process that holds the messenger's name: its pid, 0 for none.
pid_t holderPid()
{
    // 0 can stand for no holder because no client of the bus has that pid. The call asks the
    // daemon and not the messenger, so asking does not start one.
    return pid_t(askBus(QStringLiteral("GetConnectionUnixProcessID"), {MessengerBus::serviceName()}).value_or(0));
}

// The program that holds the messenger's name; empty when none does.
QString holder()
{
    const pid_t pid = holderPid();
    // The exe link in /proc names the program that really runs, whatever its command line says. A
    // process that ended since the pid was read has no such link, and the result is empty as for
    // no holder.
    return pid > 0 ? QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).canonicalFilePath() : QString();
}

// Resolves links in a path fixed at build time, so that it can be compared as text with what
// holder() reads from /proc.
QString program(const char* path)
{
    return QFileInfo(QString::fromLocal8Bit(path)).canonicalFilePath();
}

// Ends whichever messenger the bus started, as the session's end would.
void endMessenger()
{
    // The check on the pid matters: kill() with 0 would signal the whole process group, this test
    // included.
    if (const pid_t pid = holderPid(); pid > 0)
        ::kill(pid, SIGTERM);
    // The signal only asks the process to end. Waiting until the name is free keeps a next start
    // from meeting the old holder.
    QVERIFY(StandinProcess::waitForService(false, 20000));
}

QString panelText(QWidget* form, int index)
{
    // Panels are found by a name that carries their index, so index 2 looks for "Panel(2)".
    return control<StatusPanel>(form, QStringLiteral("Panel(%1)").arg(index))->text();
}

template <typename T>
T* in(QWidget* window, const char* name)
{
    return control<T>(window, QLatin1String(name));
}

} // namespace

// Qt Test runs the private slots in the order they are declared, with init() and cleanup() around
// every test and every data row. A slot ending in _data fills the rows for the slot of the same
// name.
class TestSetup : public QObject {
    Q_OBJECT

    ProsodyServer m_server;
    // Declared before the guard, so it is destroyed after it: the folder outlives the lock file's
    // user.
    QTemporaryDir m_lockDir;
    // Form_Load() takes the guard by reference. It is kept here, and not in load(), so that it
    // outlives the form, which is a local of the test and gone before cleanup() resets this.
    std::unique_ptr<InstanceGuard> m_guard;

    // Given as host and port because the domain in the accounts' addresses is not known to any DNS
    // here. The port is read on each call, since it belongs to the running server.
    QString server() const { return QStringLiteral("127.0.0.1:%1").arg(m_server.port()); }
    // A choice in which everything is right for the test server. The tests spoil one part at a
    // time, the password or the CA file, so that a refusal can have one cause.
    MessengerChoice xmppChoice() const
    {
        MessengerChoice c;
        c.kind = Kind::Xmpp;
        c.address = m_server.jid(me);
        c.server = server();
        c.caFile = m_server.caFile();
        return c;
    }
    std::unique_ptr<Form1> load()
    {
        m_guard = std::make_unique<InstanceGuard>(m_lockDir.filePath(QStringLiteral("corvello.lock")));
        auto form = std::make_unique<Form1>();
        // A form that does not reach Running is still returned. QVERIFY cannot stand here, as it
        // returns without a value, so a warning in the log is what points to the cause.
        if (form->Form_Load(*m_guard) != Form1::LoadResult::Running)
            qWarning("the main window gave way");
        form->show();
        return form;
    }
    // A click as a person gives it: on an option or a tick, at its mark, which stands on the
    // reading side.
    static void press(QWidget* w, const char* name)
    {
        auto* b = in<QAbstractButton>(w, name);
        // Radio buttons and tick boxes react within the area of their mark and text. In a wide
        // widget with a short text the centre can lie outside it, so these are clicked near the
        // edge.
        const bool mark = qobject_cast<QRadioButton*>(b) || qobject_cast<QCheckBox*>(b);
        // Six pixels in from the reading edge: in a widget 200 wide that is x = 6 from left to
        // right, and x = 194 when mirrored.
        const int x = b->layoutDirection() == Qt::RightToLeft ? b->width() - 6 : 6;
        QTest::mouseClick(b, Qt::LeftButton, {}, mark ? QPoint(x, b->height() / 2) : b->rect().center());
    }

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void parseAccounts_data();
    void parseAccounts();
    void chooserStoresAndStarts_data();
    void chooserStoresAndStarts();
    void chooserReplacesTheRunningMessenger();
    void startUpStartsTheChosenMessenger_data();
    void startUpStartsTheChosenMessenger();
    void demoFromTheWindow();
    void xmppFromTheWindow_data();
    void xmppFromTheWindow();
    void xmppByKeyboardOnly();
    void arrowsKeepTheFocusOnTheOptions();
    void theStatusBelongsToTheOptionShown();
    void pidginFromTheWindow();
    void chosenPidginAccountStaysWithoutPidgin();
    void arabicIsMirrored();
};

void TestSetup::initTestCase()
{
    // Boxes are collected for takeRecorded() from here on, which is how the tests read them.
    MessageBox::setRecording(true);
    QVERIFY2(m_server.prepare(), qPrintable(m_server.lastError()));
    // The accounts and the roster are given after prepare() and before start(), so the server
    // knows them from its first sign-in.
    m_server.addAccount(me, myPassword);
    m_server.addAccount(QStringLiteral("ann"), password(QStringLiteral("ann")));
    m_server.setRoster(me, {{QStringLiteral("ann"), QStringLiteral("both"), QStringLiteral("Ann")}});
    QVERIFY2(m_server.start(), qPrintable(m_server.lastError()));
}

// Removes what an earlier test can have left behind. The stored choice goes too, so a test that
// wants one has to save it itself.
void TestSetup::init()
{
    LanguageOffset = 0;
    MessageBox::takeRecorded();
    QFile::remove(MessengerChoice::filePath());
    // With a wait of 0 this asks once: a messenger still holding the name would make every later
    // check of holder() say nothing about this test.
    QVERIFY(!StandinProcess::waitForService(true, 0));
}

// Runs after a failed test as well, where a check has returned early and left windows or a
// messenger behind.
void TestSetup::cleanup()
{
    for (QWidget* w : QApplication::topLevelWidgets()) {
        // Top-level widgets of other kinds are left alone; a setup window still open is closed
        // before its messenger is ended.
        if (qobject_cast<MessengerSetup*>(w))
            w->close();
    }
    endMessenger();
    m_guard.reset();
    LanguageOffset = 0;
}

// Each line of the output is a quoted name, a quoted protocol and the words for a state. Empty
// output is understood and means no accounts, which is not the same as output that makes no sense.
void TestSetup::parseAccounts_data()
{
    using Entry = MessengerChooser::PurpleAccountEntry;
    using State = MessengerChooser::AccountState;
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<bool>("understood");
    QTest::addColumn<QList<Entry>>("accounts");
    QTest::newRow("none") << QByteArray() << true << QList<Entry>{};
    QTest::newRow("two") << QByteArray("\"me@corvello.test/finch\" \"prpl-jabber\" signed in\n\"sam\" \"prpl-irc\" disabled\n")
                         << true
                         << QList<Entry>{{QStringLiteral("me@corvello.test/finch"), QStringLiteral("prpl-jabber"), State::SignedIn},
                                         {QStringLiteral("sam"), QStringLiteral("prpl-irc"), State::Disabled}};
    QTest::newRow("quoted name") << QByteArray("\"a \\\"b\\\" \\u00e9\\n\" \"prpl-jabber\" signed off\n") << true
                                 << QList<Entry>{{QStringLiteral("a \"b\" é\n"), QStringLiteral("prpl-jabber"), State::SignedOff}};
    QTest::newRow("unquoted") << QByteArray("sam prpl-irc signed in\n") << false << QList<Entry>{};
    QTest::newRow("unknown state") << QByteArray("\"sam\" \"prpl-irc\" away\n") << false << QList<Entry>{};
    // The quote before prpl-irc closes the name as "sam ", and what follows it is not a quoted
    // protocol.
    QTest::newRow("unterminated") << QByteArray("\"sam \"prpl-irc\" signed in\n") << false << QList<Entry>{};
}

void TestSetup::parseAccounts()
{
    QFETCH(QByteArray, output);
    QFETCH(bool, understood);
    QFETCH(QList<MessengerChooser::PurpleAccountEntry>, accounts);
    const auto parsed = MessengerChooser::parseAccounts(output);
    // Whether there is a result is compared first, so the list is read only where there is one. In
    // the rows that are not understood the accounts column plays no part.
    QCOMPARE(parsed.has_value(), understood);
    if (parsed)
        QVERIFY(*parsed == accounts);
}

// The column "says" is a part of the detail text, "stored" the kind found on disk afterwards, and
// "started" the program holding the name, empty for none. The XMPP rows need the server's port,
// which is there because initTestCase() runs before the rows are made.
void TestSetup::chooserStoresAndStarts_data()
{
    QTest::addColumn<MessengerChoice>("choice");
    QTest::addColumn<QString>("password");
    QTest::addColumn<Outcome>("outcome");
    QTest::addColumn<QString>("says");
    QTest::addColumn<Kind>("stored");
    QTest::addColumn<QString>("started");

    MessengerChoice demo;
    demo.kind = Kind::Demo;
    MessengerChoice pidgin;
    pidgin.kind = Kind::Purple;
    pidgin.account = QStringLiteral("me@corvello.test/finch");
    QTest::newRow("demo") << demo << QString() << Outcome::Done << QString() << Kind::Demo
                          << program(CORVELLO_STANDIN_EXE);
    // Pidgin need not run yet: the bridge waits for it.
    QTest::newRow("Pidgin's account") << pidgin << QString() << Outcome::Done << QString() << Kind::Purple
                                      << program(CORVELLO_PURPLE_EXE);
    // An account that cannot sign in is neither kept nor started.
    QTest::newRow("XMPP, wrong password") << xmppChoice() << QStringLiteral("not it") << Outcome::Refused
                                          << QStringLiteral("wrong JID or password") << Kind::None << QString();
    // The address, the server and the password are right in this row. Without the CA file nothing
    // vouches for the test server's certificate, so that alone causes the refusal.
    MessengerChoice untrusted = xmppChoice();
    untrusted.caFile.clear();
    QTest::newRow("XMPP, untrusted certificate") << untrusted << myPassword << Outcome::Refused
                                                 << QStringLiteral("certificate is not trusted") << Kind::None << QString();
    // The tests' bus has no secret store: the password is refused there, not kept elsewhere.
    QTest::newRow("XMPP, no secret store") << xmppChoice() << myPassword << Outcome::Refused
                                           << QStringLiteral("No secret store") << Kind::None << QString();
}

void TestSetup::chooserStoresAndStarts()
{
    QFETCH(MessengerChoice, choice);
    QFETCH(QString, password);
    QFETCH(Outcome, outcome);
    QFETCH(QString, says);
    QFETCH(Kind, stored);
    QFETCH(QString, started);
    MessengerChooser chooser;
    // The spy is there before use() is called, so an outcome cannot slip by between the call and
    // the wait.
    QSignalSpy used(&chooser, &MessengerChooser::used);
    chooser.use(choice, password);
    QVERIFY(chooser.busy());
    QVERIFY(used.wait(90000));
    QCOMPARE(used.first().at(0).value<Outcome>(), outcome);
    const QString detail = used.first().at(1).toString();
    QVERIFY2(detail.contains(says), qPrintable(detail));
    QVERIFY(!chooser.busy());
    // Read back from the file, not from the chooser, so this is what a later start would find.
    const MessengerChoice kept = MessengerChoice::load();
    QCOMPARE(kept.kind, stored);
    if (stored != Kind::None)
        QVERIFY(kept == choice);
    QCOMPARE(holder(), started);
    // The password was never written down: neither the choice nor anything else in the
    // config folder holds it.
    if (!password.isEmpty()) {
        // Goes one folder up from the choice's own: for a choice in config/app/ it lists config/
        // and then each folder directly in it, which brings app/ in again. Rows with an empty
        // password are left out, as an empty string is found in any file.
        const QDir config(QFileInfo(MessengerChoice::filePath()).absolutePath() + QStringLiteral("/.."));
        QStringList files;
        for (const QString& f : config.entryList(QDir::Files | QDir::NoDotAndDotDot))
            files << config.filePath(f);
        for (const QString& sub : config.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            for (const QString& f : QDir(config.filePath(sub)).entryList(QDir::Files))
                files << config.filePath(sub + u'/' + f);
        }
        for (const QString& f : files) {
            QFile file(f);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QVERIFY2(!file.readAll().contains(password.toUtf8()), qPrintable(f));
        }
    }
}

void TestSetup::chooserReplacesTheRunningMessenger()
{
    MessengerChooser chooser;
    QSignalSpy used(&chooser, &MessengerChooser::used);
    QSignalSpy stages(&chooser, &MessengerChooser::stage);
    MessengerChoice demo;
    demo.kind = Kind::Demo;
    chooser.use(demo);
    QVERIFY(used.wait(60000));
    // takeFirst() empties the spy, so the outcome of the second use() is again at index 0.
    QCOMPARE(used.takeFirst().at(0).value<Outcome>(), Outcome::Done);
    // The pid is kept because the name will belong to another process soon, and then no longer
    // leads to this one.
    const pid_t standin = holderPid();
    QVERIFY(standin > 0);
    // Drops the stages of the first start, which had no messenger to stop. The count of two below
    // is for the replacement alone.
    stages.clear();

    MessengerChoice pidgin;
    pidgin.kind = Kind::Purple;
    chooser.use(pidgin);
    QVERIFY(used.wait(60000));
    QCOMPARE(used.takeFirst().at(0).value<Outcome>(), Outcome::Done);
    QCOMPARE(holder(), program(CORVELLO_PURPLE_EXE));
    QCOMPARE(stages.size(), 2);
    QCOMPARE(stages.at(0).at(0).value<MessengerChooser::Stage>(), MessengerChooser::Stage::Stopping);
    QCOMPARE(stages.at(1).at(0).value<MessengerChooser::Stage>(), MessengerChooser::Stage::Starting);
    // The stand-in ended cleanly, rather than being left to wait for a name it lost.
    QTRY_VERIFY(!QFileInfo::exists(QStringLiteral("/proc/%1/exe").arg(standin)));
    QCOMPARE(MessengerChoice::load().kind, Kind::Purple);
}

void TestSetup::startUpStartsTheChosenMessenger_data()
{
    QTest::addColumn<Kind>("chosen");
    QTest::newRow("nothing chosen") << Kind::None;
    QTest::newRow("the demo chosen") << Kind::Demo;
    // Its password cannot be read here (no secret store): the bridge ends before it serves.
    QTest::newRow("an XMPP account chosen, no secret store") << Kind::Xmpp;
}

void TestSetup::startUpStartsTheChosenMessenger()
{
    QFETCH(Kind, chosen);
    // The choice is saved before the main window loads, as an earlier run would have left it. With
    // None nothing is saved and the file stays absent, as init() made it.
    if (chosen == Kind::Demo) {
        MessengerChoice demo;
        demo.kind = Kind::Demo;
        QVERIFY(demo.save());
    } else if (chosen == Kind::Xmpp) {
        QVERIFY(xmppChoice().save());
    }
    auto form = load();
    // Asked for and not yet answered: the account is signed out while the messenger starts, and
    // nothing says it is not running.
    QCOMPARE(panelText(form.get(), 2), fillIn(LoadResString(461), isolated(LoadResString(601))));
    QVERIFY(MessageBox::takeRecorded().isEmpty());
    // A nickname in this field is the tests' sign that the main window has reached a messenger.
    auto* nickname = in<QPlainTextEdit>(form.get(), "Text1");
    if (chosen == Kind::Demo) {
        // A later start reaches the chosen messenger without a question.
        QTRY_VERIFY_WITH_TIMEOUT(!nickname->toPlainText().isEmpty(), 30000);
        QCOMPARE(in<QComboBox>(form.get(), "ImageCombo1")->count(), 7);
        QVERIFY(MessageBox::takeRecorded().isEmpty());
        QVERIFY(!form->setupWindow());
        QCOMPARE(holder(), program(CORVELLO_STANDIN_EXE));
        return;
    }
    // The panel is shown while the start is pending, so its going away marks the moment when the
    // outcome, and with it the box, can be checked.
    auto* starting = control<StatusPanel>(form.get(), QStringLiteral("Panel(2)"));
    QTRY_VERIFY_WITH_TIMEOUT(!starting->isVisible(), 30000);
    const QList<MessageBox::Shown> boxes = MessageBox::takeRecorded();
    QCOMPARE(boxes.size(), 1);
    if (chosen == Kind::Xmpp) {
        // The choice stands; the box says where to change it, and asks nothing itself.
        QVERIFY2(boxes[0].text.startsWith(QStringLiteral("Error Number:429\r\nThe messenger you chose did not start (")),
                 qPrintable(boxes[0].text));
        QVERIFY(!form->setupWindow());
        QCOMPARE(MessengerChoice::load().kind, Kind::Xmpp);
        return;
    }
    // The start failed fast: the start-up box as without a messenger, then the choice to make.
    QCOMPARE(boxes[0].text, QStringLiteral("Error Number:429\r\n") + Form1::messengerHint());
    // The window exists at this point but may not be shown yet, hence the wait for it to be
    // visible.
    auto* setup = form->setupWindow();
    QVERIFY(setup);
    QTRY_VERIFY(setup->isVisible());
}

void TestSetup::demoFromTheWindow()
{
    auto form = load();
    // init() removed the choice, so the start fails and the main window opens the setup window by
    // itself.
    QTRY_VERIFY_WITH_TIMEOUT(form->setupWindow(), 30000);
    // Throws away the box of the failed start. The check for no boxes further down then covers
    // what happens after the choice.
    MessageBox::takeRecorded();
    auto* setup = form->setupWindow();
    // Closing may hide the window or delete it. The guarded pointer becomes null in the second
    // case, so either counts as closed.
    QPointer<MessengerSetup> guard(setup);
    QVERIFY(in<QRadioButton>(setup, "optDemo")->isChecked());
    press(setup, "cmdUse");
    QTRY_VERIFY_WITH_TIMEOUT(!guard || !guard->isVisible(), 30000);
    QCOMPARE(MessengerChoice::load().kind, Kind::Demo);
    // The main window attaches as to a messenger that comes later.
    QTRY_VERIFY_WITH_TIMEOUT(!in<QPlainTextEdit>(form.get(), "Text1")->toPlainText().isEmpty(), 30000);
    QCOMPARE(in<QComboBox>(form.get(), "ImageCombo1")->count(), 7);
    QVERIFY(MessageBox::takeRecorded().isEmpty());

    // Opened again from the window menu, it shows what is chosen.
    form->findChild<QAction*>(QStringLiteral("mnuMessenger"))->trigger();
    // Fetched again, since the earlier pointer may belong to a window that is gone.
    setup = form->setupWindow();
    QVERIFY(setup && setup->isVisible());
    QVERIFY(in<QRadioButton>(setup, "optDemo")->isChecked());
}

void TestSetup::xmppFromTheWindow_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("password");
    // False means that the advanced fields are filled in and then hidden again: their values must
    // not be used.
    QTest::addColumn<bool>("advanced");
    QTest::addColumn<QString>("serverField"); // empty: the tests' prosody
    QTest::addColumn<QString>("caField");     // empty: the tests' CA
    QTest::addColumn<QString>("says");
    // Names the field that gets the focus when the window itself refuses the entry. Empty means
    // that the entry passes the window and is refused later by the chooser.
    QTest::addColumn<QString>("focus");
    const QString jid = m_server.jid(me);
    QTest::newRow("no address") << QString() << myPassword << true << QString() << QString() << LoadResString(723)
                                << "txtAddress";
    QTest::newRow("an address with a resource") << jid + QStringLiteral("/home") << myPassword << true << QString()
                                                << QString() << LoadResString(723) << "txtAddress";
    QTest::newRow("no password") << jid << QString() << true << QString() << QString() << LoadResString(724)
                                 << "txtPassword";
    // A port has 16 bits, so 99999 lies beyond the highest, 65535.
    QTest::newRow("not a port") << jid << myPassword << true << QStringLiteral("127.0.0.1:99999") << QString()
                                << LoadResString(725) << "txtServer";
    QTest::newRow("no such CA file") << jid << myPassword << true << QString() << QStringLiteral("/nonexistent/ca.pem")
                                     << fillIn(LoadResString(726), QStringLiteral("/nonexistent/ca.pem")) << "txtCaFile";
    // The path exists and yet is not a file, so a check for existence alone would let it through.
    const QString folder = QFileInfo(m_server.caFile()).absolutePath();
    QTest::newRow("a folder as CA file") << jid << myPassword << true << QString() << folder
                                         << fillIn(LoadResString(726), folder) << "txtCaFile";
    QTest::newRow("wrong password") << jid << QStringLiteral("not it") << true << QString() << QString()
                                    << QStringLiteral("wrong JID or password") << "";
    // Without the advanced part, the server is the domain's, which no DNS knows here.
    QTest::newRow("no such domain") << jid << myPassword << false << QString() << QString()
                                    << QStringLiteral("corvello.test") << "";
    QTest::newRow("signed in, no secret store") << jid << myPassword << true << QString() << QString()
                                                << QStringLiteral("No secret store") << "";
}

void TestSetup::xmppFromTheWindow()
{
    QFETCH(QString, address);
    QFETCH(QString, password);
    QFETCH(bool, advanced);
    QFETCH(QString, serverField);
    QFETCH(QString, caField);
    QFETCH(QString, says);
    QFETCH(QString, focus);
    MessengerSetup setup;
    setup.show();
    // Qt has a focus widget only in an active window, and the checks of the focus below need one.
    QVERIFY(QTest::qWaitForWindowActive(&setup));
    press(&setup, "optXmpp");
    QVERIFY(in<QWidget>(&setup, "fraXmpp")->isVisible());
    QVERIFY(!in<QWidget>(&setup, "txtServer")->isVisible());
    in<QLineEdit>(&setup, "txtAddress")->setText(address);
    in<QLineEdit>(&setup, "txtPassword")->setText(password);
    // Ticked in every row, because the fields are hidden until then. Rows without the advanced
    // part press it a second time after filling them.
    press(&setup, "chkAdvanced");
    QVERIFY(in<QWidget>(&setup, "txtServer")->isVisible());
    in<QLineEdit>(&setup, "txtServer")->setText(serverField.isEmpty() ? server() : serverField);
    in<QLineEdit>(&setup, "txtCaFile")->setText(caField.isEmpty() ? m_server.caFile() : caField);
    if (!advanced)
        press(&setup, "chkAdvanced");
    QSignalSpy used(setup.chooser(), &MessengerChooser::used);
    press(&setup, "cmdUse");
    auto* status = in<QLabel>(&setup, "lblStatus");
    if (!focus.isEmpty()) {
        // Refused in the window itself, at the field to mend.
        QCOMPARE(status->text(), says);
        QCOMPARE(QApplication::focusWidget()->objectName(), focus);
        QVERIFY(!setup.chooser()->busy());
    } else {
        // While the chooser works the button is disabled, so a second click cannot start another
        // attempt. It has to come back after the refusal.
        QCOMPARE(status->text(), LoadResString(718));
        QVERIFY(!in<QWidget>(&setup, "cmdUse")->isEnabled());
        QVERIFY(used.wait(90000));
        QVERIFY2(status->text().contains(says), qPrintable(status->text()));
        QVERIFY(in<QWidget>(&setup, "cmdUse")->isEnabled());
    }
    QVERIFY(status->isVisible());
    QVERIFY(setup.isVisible());
    // Holds for every row, as each ends in a refusal: nothing is stored and nothing is started.
    QCOMPARE(MessengerChoice::load().kind, Kind::None);
    QCOMPARE(holder(), QString());
}

void TestSetup::xmppByKeyboardOnly()
{
    // Pidgin's account was chosen before: the window opens on that option.
    MessengerChoice pidgin;
    pidgin.kind = Kind::Purple;
    QVERIFY(pidgin.save());
    MessengerSetup setup;
    setup.show();
    QVERIFY(QTest::qWaitForWindowActive(&setup));
    QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("optPurple"));
    QTRY_VERIFY_WITH_TIMEOUT(!setup.chooser()->busy(), 30000); // Pidgin's accounts read
    // Both helpers ask for the focus widget at every call, so the keys go wherever the key before
    // has moved the focus.
    const auto key = [](Qt::Key k) { QTest::keyClick(QApplication::focusWidget(), k); };
    const auto type = [](const QString& text) { QTest::keyClicks(QApplication::focusWidget(), text); };
    // The options run demo, XMPP, Pidgin, so one step up from Pidgin is XMPP. An arrow checks the
    // option it moves to, and Tab then leaves the options for the first field.
    key(Qt::Key_Up);
    QVERIFY(in<QRadioButton>(&setup, "optXmpp")->isChecked());
    key(Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("txtAddress"));
    type(m_server.jid(me));
    key(Qt::Key_Tab);
    type(QStringLiteral("not it"));
    key(Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("chkAdvanced"));
    // Space ticks the box and shows the server and CA fields, which are then the next stops for
    // Tab.
    key(Qt::Key_Space);
    key(Qt::Key_Tab);
    type(server());
    key(Qt::Key_Tab);
    type(m_server.caFile());
    QSignalSpy used(setup.chooser(), &MessengerChooser::used);
    // Enter is the window's own button, from any field.
    key(Qt::Key_Return);
    QVERIFY(used.wait(90000));
    QString status = in<QLabel>(&setup, "lblStatus")->text();
    QVERIFY2(status.contains(QLatin1String("wrong JID or password")), qPrintable(status));
    // The focus is back where Enter was pressed; the password is mended from there.
    QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("txtCaFile"));
    // Back from the CA file over the server and the advanced tick to the password: three steps.
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
    QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("txtPassword"));
    // Selects the wrong password, so that typing replaces it instead of adding to it.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
    type(myPassword);
    key(Qt::Key_Return);
    QVERIFY(used.wait(90000));
    status = in<QLabel>(&setup, "lblStatus")->text();
    QVERIFY2(status.contains(QLatin1String("No secret store")), qPrintable(status));
    // Refused, the account takes nothing's place: the choice before it stands.
    QCOMPARE(MessengerChoice::load().kind, Kind::Purple);
    // Escape closes it, as its Close button does.
    key(Qt::Key_Escape);
    QVERIFY(!setup.isVisible());
}

void TestSetup::arrowsKeepTheFocusOnTheOptions()
{
    MessengerSetup setup;
    setup.show();
    QVERIFY(QTest::qWaitForWindowActive(&setup));
    QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("optDemo"));
    // Down follows the same order as on screen, from the demo over XMPP to Pidgin, and checks each
    // option it reaches.
    for (const char* next : {"optXmpp", "optPurple"}) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
        QVERIFY(in<QRadioButton>(&setup, next)->isChecked());
    }
    // Pidgin's accounts are read as its part is chosen; the focus stays where the arrows put it.
    QTRY_VERIFY_WITH_TIMEOUT(!setup.chooser()->busy(), 30000);
    QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("optPurple"));
}

void TestSetup::theStatusBelongsToTheOptionShown()
{
    MessengerSetup setup;
    setup.show();
    QVERIFY(QTest::qWaitForWindowActive(&setup));
    auto* status = in<QLabel>(&setup, "lblStatus");
    // No Pidgin runs in this test, so the reading ends with the message that the later checks look
    // for.
    press(&setup, "optPurple");
    QTRY_VERIFY_WITH_TIMEOUT(!setup.chooser()->busy(), 30000);
    QCOMPARE(status->text(), LoadResString(716));
    QVERIFY(status->isVisible());
    // Pidgin not running is no word on the XMPP account's part, and comes back with Pidgin's.
    press(&setup, "optXmpp");
    QVERIFY(!status->isVisible());
    press(&setup, "optPurple");
    QCOMPARE(status->text(), LoadResString(716));
    QVERIFY(status->isVisible());
    // Left while the accounts are read again: what the reading comes to stays with its part.
    press(&setup, "cmdRefresh");
    press(&setup, "optDemo");
    QTRY_VERIFY_WITH_TIMEOUT(!setup.chooser()->busy(), 30000);
    QVERIFY2(!status->isVisible(), qPrintable(status->text()));
    press(&setup, "optPurple");
    QCOMPARE(status->text(), LoadResString(716));
}

void TestSetup::pidginFromTheWindow()
{
    // The demo runs; the window from the menu puts Pidgin's account in its place.
    MessengerChoice demo;
    demo.kind = Kind::Demo;
    QVERIFY(demo.save());
    auto form = load();
    auto* nickname = in<QPlainTextEdit>(form.get(), "Text1");
    QTRY_VERIFY_WITH_TIMEOUT(!nickname->toPlainText().isEmpty(), 30000);
    // Kept so that the change of messenger can be seen: the field is filled already, and only
    // another name proves that the account was read anew.
    const QString demoName = nickname->toPlainText();
    form->findChild<QAction*>(QStringLiteral("mnuMessenger"))->trigger();
    auto* setup = form->setupWindow();
    QVERIFY(setup);
    QPointer<MessengerSetup> guard(setup);
    auto* list = in<QListWidget>(setup, "lstAccounts");
    auto* status = in<QLabel>(setup, "lblStatus");
    // Read as the part is chosen; with no Pidgin, only "whichever signs in" is there.
    press(setup, "optPurple");
    QTRY_COMPARE_WITH_TIMEOUT(status->text(), LoadResString(716), 30000);
    QCOMPARE(list->count(), 1);

    // Finch is the text client built on the same library as Pidgin, and offers its accounts
    // without needing a screen.
    FinchProcess finch;
    finch.setAccount(m_server, me, myPassword);
    QVERIFY2(finch.start(), qPrintable(finch.lastError()));
    press(setup, "cmdRefresh");
    // The second row is finch's account; the first stays "whichever signs in".
    QTRY_COMPARE_WITH_TIMEOUT(list->count(), 2, 30000);
    QVERIFY(status->text().isEmpty());
    const QString item = list->item(1)->text();
    QVERIFY2(item.contains(m_server.jid(me)) && item.contains(QLatin1String("prpl-jabber"))
                 && item.contains(LoadResString(732)),
             qPrintable(item));
    // The text of the item is for reading. The account's exact name is in the user data, and that
    // is what the stored choice must hold.
    const QString name = list->item(1)->data(Qt::UserRole).toString();
    list->setCurrentRow(1);
    press(setup, "cmdUse");
    QTRY_VERIFY_WITH_TIMEOUT(!guard || !guard->isVisible(), 30000);
    const MessengerChoice kept = MessengerChoice::load();
    QCOMPARE(kept.kind, Kind::Purple);
    QCOMPARE(kept.account, name);
    QCOMPARE(holder(), program(CORVELLO_PURPLE_EXE));
    // The bridge signs in with finch's account, and the main window reads the account anew.
    QTRY_VERIFY2_WITH_TIMEOUT(!nickname->toPlainText().isEmpty() && nickname->toPlainText() != demoName,
                              qPrintable(nickname->toPlainText() + u'|' + panelText(form.get(), 2)), 30000);
    QCOMPARE(in<QComboBox>(form.get(), "ImageCombo1")->count(), 7);
    QVERIFY(MessageBox::takeRecorded().isEmpty());
    // The bridge is ended before the client it works through. cleanup() calls this again and then
    // finds no holder.
    endMessenger();
    finch.stop();
}

void TestSetup::chosenPidginAccountStaysWithoutPidgin()
{
    MessengerChoice chosen;
    chosen.kind = Kind::Purple;
    chosen.account = QStringLiteral("sam@example.org/pidgin");
    QVERIFY(chosen.save());
    MessengerSetup setup;
    // The window is not shown here: constructing it with a Pidgin choice stored is enough to begin
    // the reading.
    QTRY_VERIFY_WITH_TIMEOUT(!setup.chooser()->busy(), 30000);
    QCOMPARE(in<QLabel>(&setup, "lblStatus")->text(), LoadResString(716));
    auto* list = in<QListWidget>(&setup, "lstAccounts");
    // One row is "whichever signs in", the other the chosen account, which no reading has
    // confirmed.
    QCOMPARE(list->count(), 2);
    QCOMPARE(list->currentItem()->data(Qt::UserRole).toString(), chosen.account);
}

void TestSetup::arabicIsMirrored()
{
    QHash<QString, QRect> english;
    {
        // The English window lives in a block of its own, so it is gone before the language
        // changes.
        MessengerSetup setup;
        for (QWidget* w : setup.findChildren<QWidget*>()) {
            // Widgets are matched by name between the two windows, so unnamed ones and Qt's own
            // inner parts cannot be compared.
            if (!w->objectName().isEmpty() && !w->objectName().startsWith(QLatin1String("qt_")))
                english.insert(w->objectName(), w->geometry());
        }
    }
    // Arabic texts have the English number plus 1000, so 700 becomes 1700 and 717 becomes 1717.
    // The offset has to be set before the window is made.
    LanguageOffset = 1000;
    MessengerSetup setup;
    QCOMPARE(setup.windowTitle(), LoadResString(1700));
    QCOMPARE(setup.layoutDirection(), Qt::RightToLeft);
    QCOMPARE(in<QAbstractButton>(&setup, "cmdUse")->text(), LoadResString(1717));
    for (QWidget* w : setup.findChildren<QWidget*>()) {
        if (!english.contains(w->objectName()))
            continue;
        const QRect e = english.value(w->objectName());
        const int width = w->parentWidget()->width();
        // The distance from the left becomes the distance from the right: in a parent 400 wide, a
        // widget at x = 20 with a width of 100 goes to 400 - 20 - 100 = 280. Height and vertical
        // place stay.
        QCOMPARE(w->geometry(), QRect(width - e.x() - e.width(), e.y(), e.width(), e.height()));
    }
    // Addresses and paths still read from the left.
    QCOMPARE(in<QWidget>(&setup, "txtAddress")->layoutDirection(), Qt::LeftToRight);
    QCOMPARE(in<QWidget>(&setup, "lstAccounts")->layoutDirection(), Qt::RightToLeft);
}

QTEST_MAIN(TestSetup)
#include "tst_setup.moc"
