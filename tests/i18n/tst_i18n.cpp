// SPDX-License-Identifier: GPL-3.0-or-later
#include "Language.h"
#include "MirrorForm.h"
#include "ShownLiterals.h"

#include <QDirIterator>
#include <QFile>
#include <QGroupBox>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

// Checks the two-language interface from string lookup to the sources themselves. Qt Test runs the
// private slots in declared order and feeds each slot the rows of its `_data` partner. The early
// tests compare looked-up, filled-in and displayed strings with fixed expectations; the mirroring
// tests build a fresh window each and compare its layout before and after. The literal scanner is
// first proved on small snippets, then run over the real source tree, and the string table is
// checked for both languages. The lookup test changes the global LanguageOffset and puts it back
// to 0, as the other tests don't set it.
class TestI18n : public QObject {
    Q_OBJECT
private slots:
    void lookupByOffset_data();
    void lookupByOffset();
    void emptyRangesStayEmpty();
    void fillInReplacesEveryPlaceholder();
    void displayedShowsReorderingControls_data();
    void displayedShowsReorderingControls();
    void mirrorTwiceRestoresLayout();
    void mirrorSwapsPlacesAndAlignment();
    void mirrorSurvivesControlDestroyedMeanwhile();
    void shownLiteralsAreFound_data();
    void shownLiteralsAreFound();
    void everyShownTextHasAStringId();
    void everyTextHasBothLanguages();
};

void TestI18n::lookupByOffset_data()
{
    // The id is the same in both languages; offset 0 selects the English text and 1000 the other
    // one.
    QTest::addColumn<int>("id");
    QTest::addColumn<int>("offset");
    QTest::addColumn<QString>("text");
    QTest::newRow("product") << 101 << 0 << "Corvello";
    QTest::newRow("product ar") << 101 << 1000 << "Corvello";
    // The language item reads crosswise: the English table holds the Arabic word and the Arabic
    // table the English one.
    QTest::newRow("language item en") << 103 << 0 << QStringLiteral("عربي");
    QTest::newRow("language item ar") << 103 << 1000 << "English";
    QTest::newRow("offline ar") << 301 << 1000 << QStringLiteral("هذا الشخص غير متصل");
    QTest::newRow("warning en") << 132 << 0
                                << "Never give out your password or credit card number in an instant message conversation.";
    QTest::newRow("error prefix en") << 142 << 0 << "Error Number:";
    QTest::newRow("last en") << 305 << 0 << "Alert me when the state is changed";
}

void TestI18n::lookupByOffset()
{
    QFETCH(int, id);
    QFETCH(int, offset);
    QFETCH(QString, text);
    // resText gets only the bare id, so the language has to be chosen here before the call.
    LanguageOffset = qint16(offset);
    QCOMPARE(resText(id), text);
    LanguageOffset = 0;
}

void TestI18n::emptyRangesStayEmpty()
{
    // LoadResString takes the final number, offset included, so gaps are tried in both ranges:
    // 1009, 1143 and 1306 are 9, 143 and 306 plus 1000. A number without a text must give an empty
    // string.
    for (int id : {0, 9, 100, 143, 200, 205, 300, 306, 1009, 1143, 1306})
        QVERIFY2(LoadResString(id).isEmpty(), qPrintable(QString::number(id)));
}

void TestI18n::fillInReplacesEveryPlaceholder()
{
    QCOMPARE(fillIn(LoadResString(131), QStringLiteral("3")), QStringLiteral("You have 3 unread emails in your inbox"));
    QCOMPARE(fillIn(QStringLiteral("%s and %s"), QStringLiteral("x")), QStringLiteral("x and x"));
    // An empty value still replaces the placeholder, and the spaces on both its sides stay, hence
    // the two in a row.
    QCOMPARE(fillIn(LoadResString(131), QString()), QStringLiteral("You have  unread emails in your inbox"));
}

void TestI18n::displayedShowsReorderingControls_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    // Text without reordering controls is shown exactly as it comes.
    QTest::newRow("empty") << QString() << QString();
    QTest::newRow("plain") << "Ann <b>R</b>" << "Ann <b>R</b>";
    QTest::newRow("Arabic") << QStringLiteral("ليلى") << QStringLiteral("ليلى");
    QTest::newRow("mixed") << QStringLiteral("Sami - سامي (2)") << QStringLiteral("Sami - سامي (2)");
    QTest::newRow("marks stay") << QStringLiteral("ليلى\u200F 2\u200E\u061C") << QStringLiteral("ليلى\u200F 2\u200E\u061C");
    QTest::newRow("line breaks stay") << "two\nlines" << "two\nlines";
    // A right-to-left override would show "gpj.exe" as "exe.jpg".
    QTest::newRow("override") << QStringLiteral("\u202Egpj.exe") << "<U+202E>gpj.exe";
    // Being closed doesn't help an embedding or override: U+202C is spelled out along with the
    // characters it ends.
    QTest::newRow("every embedding and override, closed or not")
        << QStringLiteral("a\u202Ab\u202Bc\u202Cd\u202De\u202E") << "a<U+202A>b<U+202B>c<U+202C>d<U+202D>e<U+202E>";
    QTest::newRow("closed isolate stays") << QStringLiteral("a\u2067ب\u2069c") << QStringLiteral("a\u2067ب\u2069c");
    QTest::newRow("nested isolates stay") << QStringLiteral("\u2066a\u2068b\u2069\u2069") << QStringLiteral("\u2066a\u2068b\u2069\u2069");
    QTest::newRow("open initiator") << QStringLiteral("a\u2068b") << "a<U+2068>b";
    QTest::newRow("lone PDI") << QStringLiteral("a\u2069b") << "a<U+2069>b";
    // U+2069 closes the innermost open isolate, here U+2067, so that pair stays and only the outer
    // U+2066 is spelled out.
    QTest::newRow("outer initiator left open") << QStringLiteral("\u2066\u2067x\u2069") << QStringLiteral("<U+2066>\u2067x\u2069");
    // One of each is not enough: the closing character has to come after its initiator.
    QTest::newRow("PDI before its initiator") << QStringLiteral("\u2069x\u2066") << "<U+2069>x<U+2066>";
    // Pairs are matched within one line. The initiator is still open at the break, and the U+2069
    // on the next line then has nothing to close.
    QTest::newRow("isolate across a line break") << QStringLiteral("a\u2067b\nc\u2069") << "a<U+2067>b\nc<U+2069>";
    // The isolate is properly closed and stays, but that does not shelter the override within it.
    QTest::newRow("override inside an isolate") << QStringLiteral("\u2068\u202Ex\u2069") << QStringLiteral("\u2068<U+202E>x\u2069");
}

void TestI18n::displayedShowsReorderingControls()
{
    QFETCH(QString, text);
    QFETCH(QString, shown);
    QCOMPARE(displayed(text), shown);
}

namespace {
struct Snapshot {
    QRect geometry;
    std::optional<TextAlign> align;
    Qt::LayoutDirection direction;
    bool operator==(const Snapshot&) const = default;
};

// QCOMPARE finds this overload by argument type and frees the result with delete[], which is why
// it is made with qstrdup. A missing alignment prints as -1.
char* toString(const Snapshot& s)
{
    return qstrdup(QStringLiteral("(%1,%2 %3x%4 align %5 dir %6)")
                       .arg(s.geometry.x()).arg(s.geometry.y()).arg(s.geometry.width()).arg(s.geometry.height())
                       .arg(s.align ? int(*s.align) : -1).arg(int(s.direction))
                       .toUtf8().constData());
}

// Lists the named descendants at every depth, then the window itself. Snapshots are compared by
// position, so two of them match only if the child order is unchanged as well.
QList<Snapshot> snapshot(QWidget* window)
{
    QList<Snapshot> out;
    for (QWidget* w : window->findChildren<QWidget*>()) {
        if (w->objectName().isEmpty() || w->objectName().startsWith(QLatin1String("qt_")))
            continue; // the toolkit's own parts of a control
        out.append({w->geometry(), controlAlignment(w), w->layoutDirection()});
    }
    out.append({window->geometry(), std::nullopt, window->layoutDirection()});
    return out;
}

// The controls are children of `window`, which is declared first so that it exists when they are
// built and which deletes those still alive at the end.
struct Window {
    QWidget window;
    QGroupBox* frame = new QGroupBox(&window);
    QLabel* inFrame = new QLabel(QStringLiteral("in frame"), frame);
    QLabel* right = new QLabel(QStringLiteral("right"), &window);
    QLabel* centred = new QLabel(QStringLiteral("centred"), &window);
    QPlainTextEdit* edit = new QPlainTextEdit(&window);
    QPushButton* button = new QPushButton(QStringLiteral("b"), &window);

    Window()
    {
        // snapshot() skips controls without a name, so each gets one here; the address keeps the
        // two or more labels apart.
        for (QWidget* c : std::initializer_list<QWidget*>{frame, inFrame, right, centred, edit, button})
            c->setObjectName(c->metaObject()->className() + QString::number(quintptr(c)));
        window.resize(400, 300);
        frame->setGeometry(10, 10, 300, 100);
        // Relative to the frame, not the window, which is why its mirrored place is worked out
        // from the frame's width.
        inFrame->setGeometry(20, 30, 50, 20);
        right->setGeometry(5, 150, 100, 20);
        setControlAlignment(right, TextAlign::Right);
        centred->setGeometry(200, 150, 80, 20);
        setControlAlignment(centred, TextAlign::Center);
        edit->setGeometry(10, 200, 200, 60);
        button->setGeometry(300, 250, 90, 30);
    }
};
} // namespace

void TestI18n::mirrorTwiceRestoresLayout()
{
    Window w;
    const auto before = snapshot(&w.window);
    MirrorForm(&w.window);
    // Without this, a MirrorForm that did nothing would pass the test.
    QVERIFY(snapshot(&w.window) != before);
    MirrorForm(&w.window);
    const auto after = snapshot(&w.window);
    // The loop below indexes `after` by the size of `before`, so the sizes have to agree first.
    QCOMPARE(after.size(), before.size());
    for (qsizetype i = 0; i < before.size(); ++i)
        QCOMPARE(after.at(i), before.at(i));
}

void TestI18n::mirrorSwapsPlacesAndAlignment()
{
    Window w;
    MirrorForm(&w.window);
    QCOMPARE(w.window.layoutDirection(), Qt::RightToLeft);
    // Inside a frame the frame's outer width is the mirror; elsewhere the window's client width.
    QCOMPARE(w.inFrame->x(), 300 - 20 - 50);
    // The frame ends at 310 in a window 400 wide, leaving 90 on its right; mirrored, those 90 are
    // on its left.
    QCOMPARE(w.frame->x(), 400 - 10 - 300);
    QCOMPARE(w.button->x(), 400 - 300 - 90);
    QCOMPARE(w.button->y(), 250);
    QCOMPARE(controlAlignment(w.right), TextAlign::Left);
    // This label was never given an alignment; it starts at the left, a label's default, and has
    // to swap too.
    QCOMPARE(controlAlignment(w.inFrame), TextAlign::Right);
    QCOMPARE(controlAlignment(w.centred), TextAlign::Center);
    QCOMPARE(w.edit->layoutDirection(), Qt::RightToLeft);
    QCOMPARE(controlAlignment(w.edit), TextAlign::Right);
}

void TestI18n::mirrorSurvivesControlDestroyedMeanwhile()
{
    Window w;
    // A QPointer turns null when its object is deleted, which lets the test see afterwards that
    // the button is gone.
    QPointer<QPushButton> doomed = w.button;
    // Runs in the mirroring's first pause, before the button's turn has come.
    QTimer::singleShot(0, this, [&] { delete doomed; });
    // The test does not return to the event loop before the next check, so the timer can fire only
    // if MirrorForm processes events itself. The lambda's reference to `doomed` is still valid
    // then.
    MirrorForm(&w.window);
    QVERIFY(doomed.isNull());
    QCOMPARE(w.window.layoutDirection(), Qt::RightToLeft);
    // The remaining controls must still be mirrored to the end: 400 - 10 - 200 puts the edit at
    // 190.
    QCOMPARE(w.edit->x(), 400 - 10 - 200);
    QCOMPARE(w.edit->layoutDirection(), Qt::RightToLeft);
}

// Lets the expected findings travel as a column of test data.
Q_DECLARE_METATYPE(QList<ShownLiteral>)

char* toString(const ShownLiteral& l)
{
    // Call and literal are filled in by one arg() call, so a place marker such as %2 inside the
    // literal is not replaced in turn.
    return qstrdup(QStringLiteral("line %1, %2(\"%3\")").arg(l.line).arg(l.call, l.literal).toUtf8().constData());
}

void TestI18n::shownLiteralsAreFound_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QList<ShownLiteral>>("found");
    using L = QList<ShownLiteral>;
    QTest::newRow("label text") << "label->setText(QStringLiteral(\"Hello there\"));" << L{{1, "setText", "Hello there"}};
    QTest::newRow("from the table") << "label->setText(resText(108));" << L{};
    QTest::newRow("over lines, after a value")
        << "x();\nShowProblemBox(this,\n    fillIn(resText(443), path) + QStringLiteral(\"\\r\\n\") + u\"see why\"_s);"
        << L{{2, "ShowProblemBox", "see why"}};
    QTest::newRow("escapes are no word") << "box->setToolTip(QStringLiteral(\"\\r\\n\\t\\u2068%1\\u2069\"));" << L{};
    QTest::newRow("punctuation and places") << "l->setText(QStringLiteral(\"(\") + a + QStringLiteral(\") %1:\"));" << L{};
    QTest::newRow("an own failure") << "throw MessengerError(9, QStringLiteral(\"No entry\"));" << L{{1, "MessengerError", "No entry"}};
    // The pattern admits a variable name before the bracket, but the finding carries the bare
    // MessengerError.
    QTest::newRow("a named one, braced") << "const MessengerError e{91, QStringLiteral(\"Not set\")};"
                                         << L{{1, "MessengerError", "Not set"}};
    QTest::newRow("a box") << "MessageBox::show(nullptr, QStringLiteral(\"Gone\"), 64, title);"
                           << L{{1, "MessageBox::show", "Gone"}};
    QTest::newRow("names of things are no text") << "w->setObjectName(QStringLiteral(\"Form1\"));\nAppSettings::get(\"Lang\");" << L{};
    QTest::newRow("commented out") << "// w->setText(\"Old\");\n/* w->setToolTip(\"Older\"); */ w->setText(t);" << L{};
    // Escaped quotes don't end the literal, nor do brackets inside it count. It is reported as
    // written, backslashes included.
    QTest::newRow("a quote inside") << "w->setText(QStringLiteral(\"say \\\"hi\\\" (x)\"));" << L{{1, "setText", "say \\\"hi\\\" (x)"}};
    // Three brackets are open at the quoted one. Were it counted, the next two would bring the
    // depth to 0 and end the call before "ok" is reached.
    QTest::newRow("a character that is a bracket") << "w->setText(QString(QChar(')')) + QStringLiteral(\"ok\"));"
                                                   << L{{1, "setText", "ok"}};
}

void TestI18n::shownLiteralsAreFound()
{
    QFETCH(QString, source);
    QFETCH(QList<ShownLiteral>, found);
    QCOMPARE(ShownLiterals::find(source), found);
}

void TestI18n::everyShownTextHasAStringId()
{
    // Every text Corvello writes itself comes from the string table in the chosen language; a
    // literal set as a text, a tool tip, a screen reader's name or a box's message would stay
    // English in the Arabic interface.
    const QString root = QStringLiteral(CORVELLO_SOURCE_DIR);
    // Findings are gathered over the whole tree and checked at the end, so one failure names them
    // all.
    QStringList found;
    int files = 0;
    for (QDirIterator it(root, {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files, QDirIterator::Subdirectories);
         it.hasNext();) {
        QFile f(it.next());
        QVERIFY2(f.open(QIODevice::ReadOnly), qPrintable(f.fileName()));
        ++files;
        for (const ShownLiteral& l : ShownLiterals::find(QString::fromUtf8(f.readAll())))
            found << QStringLiteral("%1:%2: %3(\"%4\")").arg(f.fileName().mid(root.size() + 1)).arg(l.line).arg(l.call, l.literal);
    }
    // A wrong root would yield few files or none, and an empty list of findings would then prove
    // nothing.
    QVERIFY2(files > 50, qPrintable(root));
    QVERIFY2(found.isEmpty(), qPrintable(found.join(u'\n')));
}

void TestI18n::everyTextHasBothLanguages()
{
    QFile f(QStringLiteral(":/strings.json"));
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QJsonObject table = QJsonDocument::fromJson(f.readAll()).object();
    // Unreadable JSON gives an empty object, and the loop would pass without checking a single
    // text.
    QVERIFY(!table.isEmpty());
    for (auto it = table.begin(); it != table.end(); ++it) {
        const int id = it.key().toInt();
        // toInt gives 0 for a key that is no number, which fails here. Ids stay below 1000 because
        // id + 1000 is the Arabic text: a key 1101 would collide with the Arabic of 101.
        QVERIFY2(id > 0 && id < 1000, qPrintable(it.key()));
        QVERIFY2(!LoadResString(id).isEmpty() && !LoadResString(id + 1000).isEmpty(), qPrintable(it.key()));
        // A placeholder the one language has and the other lacks would lose a value.
        for (const char* mark : {"%s", "%1", "%2", "%3"}) {
            // Only presence is compared, so word order may differ between the languages.
            QCOMPARE(LoadResString(id).contains(QLatin1String(mark)), LoadResString(id + 1000).contains(QLatin1String(mark)));
        }
    }
}

// Creates the application object that the widgets in the mirroring tests need before any of them
// is built.
QTEST_MAIN(TestI18n)
#include "tst_i18n.moc"
