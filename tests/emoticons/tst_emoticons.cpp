// SPDX-License-Identifier: GPL-3.0-or-later
#include "Clipboard.h"
#include "Controls.h"
#include "Emoticons.h"
#include "Form2.h"
#include "Language.h"
#include "MessageBox.h"
#include "Twips.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

namespace {

using Cells = QMap<int, int>; // cell -> emoticon; every other cell is empty

// Builds the object name, such as "Picture1(27)", that belongs to the cell. Cells are numbered
// along the rows, twenty to a row, so 27 is the eighth cell of the second row.
QWidget* cell(QWidget* form, int i)
{
    return control<QLabel>(form, QStringLiteral("Picture1(%1)").arg(i));
}

// Acts on the window as a person would, one step a word:
// "sel k" palette k, "left i" / "right i" / "middle i" press on cell i, "row r", "col c", "all",
// "reopen" close the window and open a new one.
void act(QPointer<Form2>& form, const QString& step)
{
    // "left 7" gives the word "left" and n = 7. A step of one word, such as "all", leaves n at 0,
    // which its branch does not read. toInt() also gives 0 for a word that is no number, so a
    // mistyped step would act on item 0.
    const QStringList w = step.split(QLatin1Char(' '));
    const int n = w.size() > 1 ? w[1].toInt() : 0;
    // Sends the press without a release, so these steps pass only if a cell changes on the press
    // itself. The buttons get a full click instead.
    const auto press = [&](Qt::MouseButton b) { QTest::mousePress(cell(form, n), b); };
    if (w[0] == QLatin1String("sel"))
        QTest::mouseClick(control<QToolButton>(form, QStringLiteral("Option1(%1)").arg(n)), Qt::LeftButton);
    else if (w[0] == QLatin1String("left"))
        press(Qt::LeftButton);
    else if (w[0] == QLatin1String("right"))
        press(Qt::RightButton);
    else if (w[0] == QLatin1String("middle"))
        press(Qt::MiddleButton);
    else if (w[0] == QLatin1String("row"))
        QTest::mouseClick(control<QPushButton>(form, QStringLiteral("Command3(%1)").arg(n)), Qt::LeftButton);
    else if (w[0] == QLatin1String("col"))
        QTest::mouseClick(control<QPushButton>(form, QStringLiteral("Command2(%1)").arg(n)), Qt::LeftButton);
    else if (w[0] == QLatin1String("all"))
        QTest::mouseClick(control<QPushButton>(form, QStringLiteral("cmdAll")), Qt::LeftButton);
    else if (w[0] == QLatin1String("reopen")) {
        // The QPointer goes null only when the window object is destroyed, so hiding the window
        // would not satisfy the wait. The wait keeps events running, which lets a deletion left to
        // the event loop happen. As form is a reference, the caller's pointer then names the new
        // window.
        QTest::mouseClick(control<QPushButton>(form, QStringLiteral("Command4")), Qt::LeftButton);
        QTRY_VERIFY(form.isNull());
        form = Form2::Open();
    } else
        qFatal("unknown step %s", qPrintable(step));
}

// Gives the named rows over their full width: rows({0, 6}, 2) holds cells 0 to 19 and 120 to 139.
// A row named twice overwrites itself with the same value.
Cells rows(std::initializer_list<int> rs, int emoticon)
{
    Cells c;
    for (int r : rs)
        for (int col = 0; col < 20; ++col)
            c.insert(20 * r + col, emoticon);
    return c;
}

// Gives one cell in each of the seven rows, twenty apart: column(5, 0) holds 5, 25, 45 and so on
// up to 125.
Cells column(int col, int emoticon)
{
    Cells c;
    for (int r = 0; r < 7; ++r)
        c.insert(20 * r + col, emoticon);
    return c;
}

// Ends the line with CR LF, the last line of a text included: line(":)", 3) is ":):):)" and the
// line end.
QString line(const QString& code, int times)
{
    return code.repeated(times) + QStringLiteral("\r\n");
}

} // namespace

// Drives the emoticon window through its own controls and compares the grid, the cells, the
// clipboard and the recorded message boxes. A slot ending in _data fills the table for the slot of
// the same name, which then runs once for each row, with init() before and cleanup() after. The
// fill flag, the language offset and the clipboard outlive a window, so tests have to set or reset
// them rather than count on a new window for that.
class TestEmoticons : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void windowPlacesAndTexts_data();
    void windowPlacesAndTexts();
    void gridFollowsPressesAndFills_data();
    void gridFollowsPressesAndFills();
    void sendsTheDrawingAsCodes_data();
    void sendsTheDrawingAsCodes();
    void refusedClipboardIsReported();
    void pictureOpensOneWindowWithoutModality();
    void keysPaintAsTheMouseDoes();

private:
    // Guarded because the window can be destroyed by its own close button or by a test. Deleting
    // it in cleanup() is then a harmless delete of null.
    QPointer<Form2> m_form;
};

// Stays on for the whole run. The tests read the boxes back with takeRecorded().
void TestEmoticons::initTestCase()
{
    MessageBox::setRecording(true);
}

// Runs before each data row as well as before each plain test. Taking the recorded boxes empties
// the list, so a later check for exactly one box counts only those of the current test.
void TestEmoticons::init()
{
    LanguageOffset = 0;
    ClearNext = false;
    MessageBox::takeRecorded();
}

// Runs after a failed test too. That matters for the refusing clipboard: a failed check returns
// early from its test, and the refusal would otherwise last into the next one.
void TestEmoticons::cleanup()
{
    delete m_form;
    Clipboard::setRefusing(false);
}

// The offset is added to a string's English id to reach the Arabic one: the title is 201 in
// English and 1201 in Arabic.
void TestEmoticons::windowPlacesAndTexts_data()
{
    QTest::addColumn<int>("offset");
    QTest::newRow("English") << 0;
    QTest::newRow("Arabic") << 1000;
}

void TestEmoticons::windowPlacesAndTexts()
{
    QFETCH(int, offset);
    LanguageOffset = qint16(offset);
    m_form = Form2::Open();
    QVERIFY(QTest::qWaitForWindowExposed(m_form));
    QCOMPARE(m_form->windowTitle(), LoadResString(201 + offset));
    QCOMPARE(control<QPushButton>(m_form, QStringLiteral("Command1"))->text(), LoadResString(202 + offset));
    QCOMPARE(control<QPushButton>(m_form, QStringLiteral("Command4"))->text(), LoadResString(5 + offset));
    QCOMPARE(m_form->layoutDirection(), offset ? Qt::RightToLeft : Qt::LeftToRight);
    QCOMPARE(m_form->size(), QSize(Twips::toPixels(8280), Twips::toPixels(5415)));
    // Arabic turns the reading order only: every control stands at its own place.
    const struct {
        const char* name;
        // Place and size in twips, converted only when compared. The repeated items are checked by
        // their far ends: cell 139 is column 19 of row 6, so x is 600 + 375 * 19 = 7725 and y is
        // 480 + 345 * 6 = 2550. Palette button 44 is column 14 of row 2, fifteen buttons to a row.
        QRect twips;
    } places[] = {
        {"Picture1(0)", {600, 480, 375, 345}},     {"Picture1(139)", {600 + 375 * 19, 480 + 345 * 6, 375, 345}},
        {"Command2(19)", {615 + 375 * 19, 210, 375, 285}}, {"Command3(6)", {240, 480 + 345 * 6, 375, 345}},
        {"cmdAll", {240, 210, 375, 285}},          {"Option1(44)", {1320 + 360 * 14, 3240 + 360 * 2, 375, 375}},
        {"Command1", {1320, 4680, 1815, 495}},     {"Command4", {4920, 4680, 1815, 495}},
    };
    for (const auto& p : places) {
        QCOMPARE(control<QWidget>(m_form, QLatin1String(p.name))->geometry(),
                 Twips::rect(p.twips.x(), p.twips.y(), p.twips.width(), p.twips.height()));
    }
    // The last check fixes the starting choice: a new window has emoticon 0 selected, and that is
    // why steps without "sel" are expected to paint 0.
    for (int k = 0; k < Emoticons::count; ++k) {
        auto* option = control<QToolButton>(m_form, QStringLiteral("Option1(%1)").arg(k));
        QCOMPARE(option->toolTip(), Emoticons::code(k));
        QVERIFY(!option->icon().isNull());
        QCOMPARE(option->isChecked(), k == 0);
    }
}

void TestEmoticons::gridFollowsPressesAndFills_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<Cells>("expected");
    // The value of the global flag after the last step. False means that the next fill button
    // fills, true that it empties; each fill turns it over.
    QTest::addColumn<bool>("clearNext");

    QTest::newRow("left press takes the selection") << QStringList{"sel 3", "left 7"} << Cells{{7, 3}} << false;
    QTest::newRow("right press empties") << QStringList{"sel 3", "left 7", "right 7"} << Cells{} << false;
    QTest::newRow("middle press empties") << QStringList{"left 7", "left 8", "middle 8"} << Cells{{7, 0}} << false;
    // The first "row 0" fills the row, the second empties it, and "col 5" fills again. Three fills
    // leave the flag true.
    QTest::newRow("row 0, row 0, column 5") << QStringList{"row 0", "row 0", "col 5"} << column(5, 0) << true;
    // "col 0" fills its column with 1, and cell 21 in the next column is painted by hand. "col 1"
    // is then an emptying fill, so it wipes cell 21 although that cell was not part of a fill.
    QTest::newRow("a second fill empties whatever it covers")
        << QStringList{"sel 1", "col 0", "left 21", "col 1"} << column(0, 1) << false;
    // "all" fills the 140 cells with 2, and "row 3" takes cells 60 to 79 out again.
    Cells allButRow3 = rows({0, 1, 2, 4, 5, 6}, 2);
    QTest::newRow("all, then a row empties") << QStringList{"sel 2", "all", "row 3"} << allButRow3 << false;
    QTest::newRow("emoticon 15 with its space") << QStringList{"sel 15", "left 0"} << Cells{{0, 15}} << false;
    // The window starts afresh; the alternation of the fill buttons does not.
    QTest::newRow("reopening") << QStringList{"sel 9", "row 0", "reopen", "left 4", "row 1"} << Cells{{4, 0}} << false;
}

void TestEmoticons::gridFollowsPressesAndFills()
{
    QFETCH(QStringList, steps);
    QFETCH(Cells, expected);
    QFETCH(bool, clearNext);
    m_form = Form2::Open();
    QVERIFY(QTest::qWaitForWindowExposed(m_form));
    for (const QString& step : steps)
        act(m_form, step);
    for (int i = 0; i < 140; ++i) {
        auto* c = static_cast<QLabel*>(cell(m_form, i));
        // A cell missing from the map must be empty, so a stray painted cell fails as surely as a
        // missing one. The grid value, the tooltip and the picture have to agree for all 140
        // cells.
        const int k = expected.value(i, noCell);
        QCOMPARE(m_form->Cells()[size_t(i)], k);
        QCOMPARE(c->toolTip(), k == noCell ? QString() : Emoticons::code(k));
        QCOMPARE(c->pixmap().isNull(), k == noCell);
        if (k != noCell)
            QCOMPARE(c->size(), QSize(23, 23)); // the picture and its frame
    }
    QCOMPARE(ClearNext, clearNext);
}

void TestEmoticons::sendsTheDrawingAsCodes_data()
{
    QTest::addColumn<Cells>("grid");
    QTest::addColumn<int>("offset");
    QTest::addColumn<QString>("text"); // empty: nothing to send

    // The width is the unbroken run from cell 0 along the top row: cells 0, 1 and 2, so cell 5
    // after the gap is left out. The height is the run down the left column: cells 0 and 20, so
    // cell 60 is left out. In the second line cell 21 is empty and adds nothing, which leaves
    // ":)(h)".
    QTest::newRow("rectangle from the top row and left column")
        << Cells{{0, 0}, {1, 0}, {2, 0}, {20, 0}, {22, 3}, {5, 0}, {60, 0}} << 0
        << line(":)", 3) + QStringLiteral(":)(h)\r\n");
    Cells full;
    for (int i = 0; i < 140; ++i)
        full.insert(i, 7);
    QTest::newRow("full grid") << full << 0 << line(":d", 20).repeated(7);
    QTest::newRow("one row") << rows({0}, 16) << 0 << line("(l)", 20);
    QTest::newRow("one cell") << Cells{{0, 44}} << 0 << line("(n)", 1);
    // With cell 60 gone the left column runs through rows 0 to 2 only. Cell 61 does not keep row 3
    // in the text, and the filled rows below it are not reached.
    Cells gap = column(0, 0);
    gap.remove(60);
    gap.insert(61, 1);
    QTest::newRow("gap in row 3 ends the text") << gap << 0 << line(":)", 1).repeated(3);
    QTest::newRow("emoticon 15 first") << Cells{{0, 15}, {1, 20}} << 0 << QStringLiteral(" (u)(S)\r\n");
    QTest::newRow("Arabic") << Cells{{0, 10}} << 1000 << line(":'(", 1);
    // Both runs start at cell 0, so without it there is no rectangle and nothing to send, however
    // much is painted elsewhere.
    QTest::newRow("empty top left cell") << Cells{{1, 0}, {20, 0}, {21, 0}} << 0 << QString();
    QTest::newRow("empty grid, Arabic") << Cells{} << 1000 << QString();
}

void TestEmoticons::sendsTheDrawingAsCodes()
{
    QFETCH(Cells, grid);
    QFETCH(int, offset);
    QFETCH(QString, text);
    LanguageOffset = qint16(offset);
    // A known text on the clipboard shows in the empty cases that nothing was written over it.
    QGuiApplication::clipboard()->setText(QStringLiteral("held before"));
    m_form = Form2::Open();
    QVERIFY(QTest::qWaitForWindowExposed(m_form));
    // Paints through the palette and the cells, choosing the emoticon afresh before each press
    // because neighbours in the map may differ.
    for (auto it = grid.cbegin(); it != grid.cend(); ++it) {
        act(m_form, QStringLiteral("sel %1").arg(it.value()));
        act(m_form, QStringLiteral("left %1").arg(it.key()));
    }
    QTest::mouseClick(control<QPushButton>(m_form, QStringLiteral("Command1")), Qt::LeftButton);
    const auto boxes = MessageBox::takeRecorded();
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes[0].title, QStringLiteral("Corvello"));
    const int rtl = offset ? 1572864 : 0;
    if (text.isEmpty()) {
        QCOMPARE(boxes[0].text, LoadResString(441 + offset));
        QCOMPARE(boxes[0].flags, rtl);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("held before"));
    } else {
        QCOMPARE(QGuiApplication::clipboard()->text(), text);
        // The text takes the place of "%s" in string 203, with two line ends before it and two
        // more after its own.
        const QString shown = QStringLiteral("\r\n\r\n") + text + QStringLiteral("\r\n\r\n");
        QCOMPARE(boxes[0].text, LoadResString(203 + offset).replace(QStringLiteral("%s"), shown));
        QCOMPARE(boxes[0].flags, 64 + rtl);
    }
    // Sending reads the grid and leaves it as it was.
    for (auto it = grid.cbegin(); it != grid.cend(); ++it)
        QCOMPARE(m_form->Cells()[size_t(it.key())], it.value());
}

void TestEmoticons::refusedClipboardIsReported()
{
    QGuiApplication::clipboard()->setText(QStringLiteral("held before"));
    m_form = Form2::Open();
    act(m_form, QStringLiteral("left 0"));
    // Switched on only now, after the painting, so that the send button is what meets the refusal.
    // The warning must appear and the text held before must survive.
    Clipboard::setRefusing(true);
    QTest::mouseClick(control<QPushButton>(m_form, QStringLiteral("Command1")), Qt::LeftButton);
    const auto boxes = MessageBox::takeRecorded();
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes[0].text, LoadResString(442));
    QCOMPARE(boxes[0].flags, 48);
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("held before"));
}

void TestEmoticons::pictureOpensOneWindowWithoutModality()
{
    // Counts the visible windows of this class in the whole application, whoever made them, so a
    // second one could not go unnoticed.
    const auto composers = [] {
        QList<Form2*> shown;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* f = qobject_cast<Form2*>(w); f && f->isVisible())
                shown.append(f);
        }
        return shown;
    };
    QWidget main;
    auto* picture = new QLabel(&main);
    picture->resize(45, 24);
    Form2::OpenFrom(picture);
    main.show();
    QVERIFY(QTest::qWaitForWindowExposed(&main));
    QTest::mouseClick(picture, Qt::RightButton);
    QVERIFY(composers().isEmpty());
    QTest::mouseClick(picture, Qt::LeftButton);
    QCOMPARE(composers().size(), 1);
    // Held in the member so that cleanup() disposes of the window even when a check below fails.
    m_form = composers().first();
    QVERIFY(!m_form->isModal());
    QVERIFY(!QApplication::activeModalWidget());
    // While it is open, the picture brings the same window forward.
    act(m_form, QStringLiteral("left 3"));
    QTest::mouseClick(picture, Qt::LeftButton);
    QCOMPARE(composers().size(), 1);
    QCOMPARE(m_form->Cells()[3], 0);
}

namespace {

// Where a control stands for the arrow keys: the drawing (fill buttons and cells) or the palette.
struct Spot {
    bool palette;
    int row;
    int column;
};

// Gives the drawing one grid for the arrow keys: fill buttons take row 0 and column 0, and the
// cells start at row 1, column 1. The palette has a grid of its own.
Spot spotOf(const QString& name)
{
    const int n = name.section(QLatin1Char('('), 1).chopped(1).toInt();
    // Button 44 is row 2, column 14.
    if (name.startsWith(QLatin1String("Option1")))
        return {true, n / 15, n % 15};
    if (name == QLatin1String("cmdAll"))
        return {false, 0, 0};
    // The button for column 4 gets row 0, column 5, straight above cell 4 at row 1, column 5.
    if (name.startsWith(QLatin1String("Command2")))
        return {false, 0, n + 1};
    if (name.startsWith(QLatin1String("Command3")))
        return {false, n + 1, 0};
    // What is left is taken for a cell: cell 22 is row 2, column 3.
    return {false, n / 20 + 1, n % 20 + 1};
}

// Asks for the focus widget anew at each key, since the key before may have moved the focus.
void key(Qt::Key k, Qt::KeyboardModifiers mods = {})
{
    QTest::keyClick(QApplication::focusWidget(), k, mods);
}

// Walks the focus to the control with the keyboard alone and presses key on it.
void pressByKeys(const QString& target, Qt::Key press)
{
    const Spot to = spotOf(target);
    Spot at = spotOf(QApplication::focusWidget()->objectName());
    // Arrow keys are used only within one grid; Tab goes from the drawing to the palette and
    // Shift+Tab back. The focus may land anywhere in the new grid, so the place is read again.
    if (at.palette != to.palette) {
        key(Qt::Key_Tab, to.palette ? Qt::NoModifier : Qt::ShiftModifier);
        at = spotOf(QApplication::focusWidget()->objectName());
    }
    // The place is only counted from here on, one step a key. From cell 1 to the button of column
    // 4, that is from (1, 2) to (0, 5), it takes one Up and three Rights.
    for (; at.row < to.row; ++at.row)
        key(Qt::Key_Down);
    for (; at.row > to.row; --at.row)
        key(Qt::Key_Up);
    for (; at.column < to.column; ++at.column)
        key(Qt::Key_Right);
    for (; at.column > to.column; --at.column)
        key(Qt::Key_Left);
    // Catches a walk that went astray before the key can act on a wrong control. A failure leaves
    // this function only, so the caller has to look for it.
    QCOMPARE(QApplication::focusWidget()->objectName(), target);
    key(press);
}

} // namespace

// The steps end with cells 0, 20, 40 and 60 filled in the left column and cell 1 empty, so the
// text is four lines of one code. "row 2" comes twice because the flag is true after "col 4": the
// first empties the row, the second fills it with 44.
void TestEmoticons::keysPaintAsTheMouseDoes()
{
    // The same drawing twice, once by mouse and once by keys, in the words of act().
    const QStringList steps{"sel 3", "left 0", "left 1", "left 2", "sel 17", "left 20", "left 22", "right 1",
                            "col 4", "sel 44", "left 40", "row 2", "row 2", "left 60"};
    QStringList sent;
    QList<EmoticonGrid> grids;
    for (const bool byKeys : {false, true}) {
        // The mouse pass makes three fills and ends with the flag true; without this the key pass
        // would start by emptying.
        ClearNext = false;
        // Keeps the first pass's text from passing for the second's.
        QGuiApplication::clipboard()->clear();
        m_form = Form2::Open();
        m_form->activateWindow();
        // focusWidget() is null while no window of the application is active, and the key helpers
        // use it unchecked.
        QVERIFY(QTest::qWaitForWindowActive(m_form));
        // The drawing's first place is the top left cell.
        QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("Picture1(0)"));
        for (const QString& step : steps) {
            if (!byKeys) {
                act(m_form, step);
                continue;
            }
            const QStringList w = step.split(QLatin1Char(' '));
            const QString n = w[1];
            if (w[0] == QLatin1String("sel"))
                pressByKeys(QStringLiteral("Option1(%1)").arg(n), Qt::Key_Space);
            else if (w[0] == QLatin1String("left"))
                pressByKeys(QStringLiteral("Picture1(%1)").arg(n), Qt::Key_Space);
            else if (w[0] == QLatin1String("right"))
                pressByKeys(QStringLiteral("Picture1(%1)").arg(n), Qt::Key_Delete);
            else if (w[0] == QLatin1String("col"))
                pressByKeys(QStringLiteral("Command2(%1)").arg(n), Qt::Key_Space);
            else if (w[0] == QLatin1String("row"))
                pressByKeys(QStringLiteral("Command3(%1)").arg(n), Qt::Key_Space);
            if (QTest::currentTestFailed())
                return;
        }
        grids.append(m_form->Cells());
        if (byKeys) {
            // The palette is one place in the Tab order, and the send button the next.
            if (!spotOf(QApplication::focusWidget()->objectName()).palette)
                key(Qt::Key_Tab);
            key(Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("Command1"));
            key(Qt::Key_Space);
        } else {
            QTest::mouseClick(control<QPushButton>(m_form, QStringLiteral("Command1")), Qt::LeftButton);
        }
        QCOMPARE(MessageBox::takeRecorded().size(), 1);
        sent.append(QGuiApplication::clipboard()->text());
        delete m_form;
    }
    // Two empty texts would be equal as well.
    QVERIFY(!sent[0].isEmpty());
    QCOMPARE(sent[1], sent[0]);
    // The text covers only the sent rectangle, one cell wide here; the grids also show that column
    // 4 and row 2 came out alike.
    QVERIFY(grids[1] == grids[0]);
}

QTEST_MAIN(TestEmoticons)
#include "tst_emoticons.moc"
