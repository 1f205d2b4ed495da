// SPDX-License-Identifier: GPL-3.0-or-later
#include "AppSettings.h"
#include "ColorDialog.h"
#include "Controls.h"
#include "Form1.h"
#include "ImTweaks.h"
#include "InstanceGuard.h"
#include "Language.h"
#include "MessageBox.h"
#include "Registry.h"
#include "StandinFixture.h"

#include <QAction>
#include <QColorDialog>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// Drives the main window as a user would, by mouse clicks and a menu action on controls found by
// name, then checks the stored values, the recorded message boxes and the preview colour. The test
// functions take their cases from a matching _data() table and get their window from load(), which
// writes the language setting first. State that outlives a window, namely the two registry files,
// the recorded boxes, LanguageOffset and XDG_CONFIG_DIRS, is reset by init() before a case or by
// cleanup() after it. initTestCase() must come first, since it turns on the recording and starts
// the demo account.
QPlainTextEdit* box(QWidget* form)
{
    return control<QPlainTextEdit>(form, QStringLiteral("txtWarningMessage"));
}

// The press and release are handled before this returns, so a caller can check the outcome on the
// next line without waiting.
void click(QWidget* form, const char* name)
{
    QTest::mouseClick(control<QPushButton>(form, QLatin1String(name)), Qt::LeftButton);
}

// The same menu entry goes both ways: from offset 0 it leads to 1000, and triggered again it
// brings back the texts of offset 0.
void switchLanguage(QWidget* form)
{
    control<QAction>(form, QStringLiteral("mnuPop(0)"))->trigger();
}

// The stored value as the messenger would read it; a null QVariant when absent.
QVariant stored(const QString& path)
{
    return Registry::read(path).value_or(QVariant());
}

} // namespace

// Qt Test calls initTestCase() once, then init() and cleanup() around every row of a data table,
// so no row sees what another one stored.
class TestTweaks : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void warningBox_data();
    void warningBox();
    void languageSwitchResetsAWarningThatHoldsText_data();
    void languageSwitchResetsAWarningThatHoldsText();
    void colourChoice_data();
    void colourChoice();
    void refusedMachineWriteIsExplained_data();
    void refusedMachineWriteIsExplained();

private:
    std::unique_ptr<Form1> load(int offset);

    StandinFixture m_standin;
    // Made anew by load(). The form is a local of the test function and is gone by the time
    // cleanup() resets this, so the guard outlives the form it was passed to.
    std::unique_ptr<InstanceGuard> m_guard;
    // XDG_CONFIG_DIRS as it was after the demo account started; one test points the variable
    // elsewhere.
    QByteArray m_machineDirs;
};

void TestTweaks::initTestCase()
{
    // Static because the handler must be a plain function pointer: the lambda can't capture, yet
    // it has to reach the handler that was there before.
    static QtMessageHandler previous = nullptr;
    previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& context, const QString& message) {
        if (!message.contains(QLatin1String("propagateSizeHints")))
            previous(type, context, message);
    });
    MessageBox::setRecording(true);
    QVERIFY2(m_standin.startDemoAccount(), qPrintable(m_standin.lastError()));
    m_machineDirs = qgetenv("XDG_CONFIG_DIRS");
    // Never the machine's own folder, whoever runs the tests.
    QVERIFY(!m_machineDirs.isEmpty());
}

void TestTweaks::init()
{
    // remove() merely returns false when there is no file, so a first run with nothing stored
    // passes through here as well.
    QFile::remove(Registry::fileOf(Registry::Hive::CurrentUser));
    QFile::remove(Registry::fileOf(Registry::Hive::LocalMachine));
    MessageBox::takeRecorded();
}

void TestTweaks::cleanup()
{
    // Qt Test runs this after a failed check too, which is why the variable is restored here and
    // not only at the end of the test that changes it.
    qputenv("XDG_CONFIG_DIRS", m_machineDirs);
    // The answer set by colourChoice() refers to locals of that function, so it must not stay
    // installed once the function has returned.
    ColorDialog::setTestAnswer({});
    m_guard.reset();
    LanguageOffset = 0;
}

// The offset is saved before the form exists, so that the form starts in that language. QVERIFY
// returns without a value and can't be used in a function with a result, so a failed load only
// leaves a warning in the log and the caller's own checks have to catch it.
std::unique_ptr<Form1> TestTweaks::load(int offset)
{
    AppSettings::save(QStringLiteral("Lang"), QString::number(offset));
    m_guard = std::make_unique<InstanceGuard>();
    auto form = std::make_unique<Form1>();
    if (form->Form_Load(*m_guard) != Form1::LoadResult::Running)
        qWarning("the main window did not load");
    form->show();
    return form;
}

// "typed" is put in the box first, then "buttons" are clicked in order. A null "value" means that
// nothing may have been stored. In the first row cmdDefaultMessage fills the empty box with string
// 132 and Command3 then stores it; at offset 1000 the same pair gives string 1132.
void TestTweaks::warningBox_data()
{
    QTest::addColumn<int>("offset");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("buttons");
    QTest::addColumn<QString>("inBox");
    QTest::addColumn<QVariant>("value");

    const QStringList both{"cmdDefaultMessage", "Command3"};
    QTest::newRow("Default, then Change") << 0 << "" << both << LoadResString(132) << QVariant(LoadResString(132));
    QTest::newRow("Arabic default") << 1000 << "" << both << LoadResString(1132) << QVariant(LoadResString(1132));
    QTest::newRow("Default alone writes nothing") << 0 << "typed" << QStringList{"cmdDefaultMessage"}
                                                  << LoadResString(132) << QVariant();
    QTest::newRow("empty box") << 0 << "" << QStringList{"Command3"} << "" << QVariant(QString());
    // Outer spaces, a line break and quotes show that the store returns the text neither trimmed
    // nor cut at the first line.
    QTest::newRow("typed text as it stands") << 0 << "  two\nlines, \"quoted\" " << QStringList{"Command3"}
                                             << "  two\nlines, \"quoted\" " << QVariant("  two\nlines, \"quoted\" ");
}

void TestTweaks::warningBox()
{
    QFETCH(int, offset);
    QFETCH(QString, typed);
    QFETCH(QStringList, buttons);
    QFETCH(QString, inBox);
    QFETCH(QVariant, value);
    auto form = load(offset);
    QVERIFY(stored(ImTweaks::warningValue).isNull()); // nothing written at start
    box(form.get())->setPlainText(typed);
    for (const QString& b : buttons)
        click(form.get(), qPrintable(b));
    QCOMPARE(box(form.get())->toPlainText(), inBox);
    const QVariant actual = stored(ImTweaks::warningValue);
    // Compared before the text, because a null QVariant also converts to an empty string and a
    // missing value would pass for a stored empty one.
    QCOMPARE(actual.isNull(), value.isNull());
    if (!value.isNull())
        QCOMPARE(actual.toString(), value.toString());
    QVERIFY(MessageBox::takeRecorded().isEmpty());
}

// Spaces alone count as an empty box, while a single line break counts as text; the rows fix that
// boundary.
void TestTweaks::languageSwitchResetsAWarningThatHoldsText_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("reset");
    QTest::newRow("only spaces") << "    " << false;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("text") << "my own warning" << true;
    QTest::newRow("a line break is text") << "\n" << true;
}

void TestTweaks::languageSwitchResetsAWarningThatHoldsText()
{
    QFETCH(QString, typed);
    QFETCH(bool, reset);
    auto form = load(0);
    box(form.get())->setPlainText(typed);
    switchLanguage(form.get());
    QCOMPARE(int(LanguageOffset), 1000);
    if (!reset) {
        QCOMPARE(box(form.get())->toPlainText(), typed);
        QVERIFY(stored(ImTweaks::warningValue).isNull());
        return;
    }
    QCOMPARE(box(form.get())->toPlainText(), LoadResString(1132));
    QCOMPARE(stored(ImTweaks::warningValue).toString(), LoadResString(1132));
    // The box now holds string 1132, which is itself text, so switching back replaces it and
    // stores string 132.
    switchLanguage(form.get());
    QCOMPARE(stored(ImTweaks::warningValue).toString(), LoadResString(132));
    QVERIFY(MessageBox::takeRecorded().isEmpty());
}

// "value" is red + 256 * green + 65536 * blue. Pure blue is therefore 255 * 65536 = 16711680, and
// white is 255 + 65280 + 16711680 = 16777215. No colour gives -1, which marks the cancelled row.
void TestTweaks::colourChoice_data()
{
    QTest::addColumn<int>("offset");
    QTest::addColumn<QColor>("chosen"); // invalid: Cancel
    QTest::addColumn<int>("value");
    QTest::newRow("pure red") << 0 << QColor(255, 0, 0) << 255;
    QTest::newRow("pure blue") << 0 << QColor(0, 0, 255) << 16711680;
    QTest::newRow("white, Arabic") << 1000 << QColor(255, 255, 255) << 16777215;
    QTest::newRow("Cancel") << 0 << QColor() << -1;
}

void TestTweaks::colourChoice()
{
    QFETCH(int, offset);
    QFETCH(QColor, chosen);
    QFETCH(int, value);
    auto form = load(offset);
    // What an earlier choice left behind must stay when this one is cancelled.
    QVERIFY(!Registry::write(ImTweaks::colorValue, 4660u));
    auto* preview = control<QLabel>(form.get(), QStringLiteral("picPreView"));
    const QColor previewBefore = preview->palette().color(QPalette::Window);

    bool customBlack = true;
    // Called with the dialog in place of a user: a colour stands for OK and nullopt for Cancel.
    // The captures are references, so what it finds in customBlack can be checked after the click.
    ColorDialog::setTestAnswer([&](QColorDialog& dialog) -> std::optional<QColor> {
        for (int i = 0; i < QColorDialog::customCount(); ++i)
            customBlack = customBlack && QColorDialog::customColor(i) == QColor(Qt::black);
        // Left for the next call, which must start from black again.
        QColorDialog::setCustomColor(0, Qt::red);
        if (dialog.parentWidget() != form.get())
            qWarning("the dialog is not over the main window");
        return chosen.isValid() ? std::optional<QColor>(chosen) : std::nullopt;
    });
    click(form.get(), "cmdColorChnager");
    QVERIFY(customBlack);

    const auto boxes = MessageBox::takeRecorded();
    // A cancelled dialog leaves all three traces alone: the stored number, the preview and the
    // list of message boxes.
    if (value == -1) {
        QCOMPARE(stored(ImTweaks::colorValue).toUInt(), 4660u);
        QCOMPARE(preview->palette().color(QPalette::Window), previewBefore);
        QVERIFY(boxes.isEmpty());
        return;
    }
    QCOMPARE(stored(ImTweaks::colorValue).toUInt(), uint(value));
    QCOMPARE(preview->palette().color(QPalette::Window), chosen);
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes[0].text, LoadResString(133 + offset));
    QCOMPARE(boxes[0].title, LoadResString(134 + offset));
    // The second number is added only at offset 1000, so the white row expects 64 + 1572864 =
    // 1572928.
    QCOMPARE(boxes[0].flags, 64 + (offset ? 1572864 : 0));
}

// The warning text is written by two routes, the button and the language switch, and a refusal has
// to be reported on both.
void TestTweaks::refusedMachineWriteIsExplained_data()
{
    QTest::addColumn<bool>("bySwitch");
    QTest::newRow("Change") << false;
    QTest::newRow("language switch") << true;
}

void TestTweaks::refusedMachineWriteIsExplained()
{
    QFETCH(bool, bySwitch);
    auto form = load(0);
    // A folder under a plain file can be made by no one, root included.
    QTemporaryDir dir;
    const QString plain = dir.filePath(QStringLiteral("plain"));
    QFile f(plain);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();
    // Changed only after load(), so the window starts normally and the write is the first thing to
    // meet the unusable folder.
    qputenv("XDG_CONFIG_DIRS", QFile::encodeName(plain + QStringLiteral("/xdg")));
    const QString folder = QFileInfo(Registry::fileOf(Registry::Hive::LocalMachine)).absolutePath();

    box(form.get())->setPlainText(QStringLiteral("mine"));
    if (bySwitch)
        switchLanguage(form.get());
    else
        click(form.get(), "Command3");
    // The switch has already changed the language when the message is made, so that row expects
    // strings 1443 and 1444 instead of 443 and 444.
    const int offset = bySwitch ? 1000 : 0;
    const auto boxes = MessageBox::takeRecorded();
    QCOMPARE(boxes.size(), 1);
    // It names the value and the folder that refused it, in the current language.
    const QString& text = boxes[0].text;
    // section() keeps what stands before the first %s, the part that is the same whatever is
    // filled in.
    QVERIFY2(text.startsWith(LoadResString(443 + offset).section(QStringLiteral("%s"), 0, 0)), qPrintable(text));
    QVERIFY2(text.contains(LoadResString(444 + offset).section(QStringLiteral("%s"), 0, 0)), qPrintable(text));
    QVERIFY2(text.contains(ImTweaks::warningValue), qPrintable(text));
    QVERIFY2(text.contains(folder), qPrintable(text));
    QCOMPARE(boxes[0].flags, 48 + (bySwitch ? 1572864 : 0));
    QVERIFY(stored(ImTweaks::warningValue).isNull());
    // The program goes on: the switch completes, and a writable place takes the value again.
    QCOMPARE(box(form.get())->toPlainText(), bySwitch ? LoadResString(1132) : QStringLiteral("mine"));
    QCOMPARE(form->layoutDirection(), bySwitch ? Qt::RightToLeft : Qt::LeftToRight);
    qputenv("XDG_CONFIG_DIRS", m_machineDirs);
    // The box holds string 1132 after a switch and "mine" otherwise; whichever it is must now be
    // stored.
    click(form.get(), "Command3");
    QCOMPARE(stored(ImTweaks::warningValue).toString(), box(form.get())->toPlainText());
}

QTEST_MAIN(TestTweaks)
#include "tst_tweaks.moc"
