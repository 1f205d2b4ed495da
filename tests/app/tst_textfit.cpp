// SPDX-License-Identifier: GPL-3.0-or-later
// Every window at the logical DPI this run was started with (QT_FONT_DPI, with Qt's own scaling
// off, so the fonts grow and the pixels do not): no text may be cut by the rectangle it is
// drawn in, in either language.
#include "AppSettings.h"
#include "CaptionButton.h"
#include "EventLogView.h"
#include "FitLabel.h"
#include "Form1.h"
#include "Form2.h"
#include "Form3.h"
#include "Form4.h"
#include "Form5.h"
#include "InstanceGuard.h"
#include "Language.h"
#include "MessageBox.h"
#include "MessengerSetup.h"
#include "ProgramFont.h"
#include "StandinFixture.h"
#include "Twips.h"
#include "WideListComboBox.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QScreen>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QStyleOptionGroupBox>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <functional>
#include <memory>

namespace {

QString caption(const QString& text)
{
    QString out = text;
    // A mnemonic's ampersand is not drawn; a doubled one is drawn once.
    out.replace(QLatin1String("&&"), QStringLiteral("\x01"));
    out.remove(QLatin1Char('&'));
    out.replace(QChar(1), QLatin1Char('&'));
    return out;
}

// Where the style draws a button's caption.
QRect buttonContents(const QAbstractButton* button, QStyle::SubElement element)
{
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    return button->style()->subElementRect(element, &option, button);
}

// What of a control's text its rectangle cannot show, or empty when all of it shows.
QString cutIn(QWidget* w)
{
    const QFontMetrics fm = w->fontMetrics();
    const auto wider = [&](const QString& text, int room) {
        return fm.horizontalAdvance(text) > room
                   ? QStringLiteral("\"%1\" needs %2 px, has %3").arg(text).arg(fm.horizontalAdvance(text)).arg(room)
                   : QString();
    };
    const auto taller = [&](int needed, int room) {
        return needed > room ? QStringLiteral("needs %1 px high, has %2").arg(needed).arg(room) : QString();
    };

    if (auto* fit = qobject_cast<FitLabel*>(w)) {
        if (fit->text().isEmpty())
            return {};
        // It shrinks its face to its height; what it may not do is leave letters out.
        const QString shown = fit->shownLines().join(QLatin1Char(' ')).simplified();
        return shown == fit->text().simplified() ? QString() : QStringLiteral("shows \"%1\" of \"%2\"").arg(shown, fit->text());
    }
    if (auto* label = qobject_cast<QLabel*>(w)) {
        if (label->text().isEmpty())
            return {};
        const QRect area = label->contentsRect();
        if (label->wordWrap()) {
            const QRect needed = fm.boundingRect(area, Qt::TextWordWrap | label->alignment(), label->text());
            return taller(needed.height(), area.height());
        }
        const QString across = wider(label->text(), area.width());
        return across.isEmpty() ? taller(fm.height(), area.height()) : across;
    }
    if (auto* box = qobject_cast<QCheckBox*>(w)) {
        if (box->text().isEmpty())
            return {};
        const QRect area = buttonContents(box, QStyle::SE_CheckBoxContents);
        const QString across = wider(caption(box->text()), area.width());
        return across.isEmpty() ? taller(fm.height(), area.height()) : across;
    }
    if (auto* button = qobject_cast<QPushButton*>(w)) {
        if (button->text().isEmpty())
            return {};
        QRect area = buttonContents(button, QStyle::SE_PushButtonContents);
        if (qobject_cast<CaptionButton*>(button)) {
            // It breaks a caption too wide for one line into lines.
            area.adjust(1, 0, -1, 0);
            const QRect needed = fm.boundingRect(area, Qt::AlignCenter | Qt::TextWordWrap, caption(button->text()));
            if (needed.width() > area.width())
                return wider(caption(button->text()), area.width());
            return taller(needed.height(), area.height());
        }
        const QString across = wider(caption(button->text()), area.width());
        return across.isEmpty() ? taller(fm.height(), area.height()) : across;
    }
    if (auto* group = qobject_cast<QGroupBox*>(w)) {
        if (group->title().isEmpty())
            return {};
        QStyleOptionGroupBox option;
        option.initFrom(group);
        option.text = group->title();
        option.subControls = QStyle::SC_GroupBoxLabel | QStyle::SC_GroupBoxFrame;
        const QRect label = group->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, group);
        const QRect contents = group->contentsRect();
        // The title must lie inside the box, and its ink clear of the controls drawn over it.
        QString cut = wider(caption(group->title()), group->width() - 2 * fm.averageCharWidth());
        QImage ink(group->size(), QImage::Format_ARGB32_Premultiplied);
        ink.fill(Qt::transparent);
        {
            QPainter p(&ink);
            p.setFont(group->font());
            p.setPen(Qt::black);
            p.drawText(label, Qt::AlignCenter | Qt::TextShowMnemonic, group->title());
        }
        const auto inked = [&ink](const QRect& r) {
            const QRect area = r & ink.rect();
            for (int y = area.top(); y <= area.bottom(); ++y)
                for (int x = area.left(); x <= area.right(); ++x)
                    if (qAlpha(ink.pixel(x, y)) > 64)
                        return true;
            return false;
        };
        for (QWidget* child : group->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (cut.isEmpty() && child->isVisibleTo(group) && inked(child->geometry()))
                cut = QStringLiteral("title \"%1\" at %2,%3 %4x%5 under %6 at %7,%8 %9x%10")
                          .arg(group->title()).arg(label.x()).arg(label.y()).arg(label.width()).arg(label.height())
                          .arg(child->objectName()).arg(child->x()).arg(child->y()).arg(child->width()).arg(child->height());
        }
        return cut.isEmpty() ? taller(label.height(), contents.height() + contents.top()) : cut;
    }
    if (auto* combo = dynamic_cast<WideListComboBox*>(w)) {
        for (int i = 0; i < combo->count(); ++i) {
            const QString cut = wider(combo->itemText(i), combo->textRoom(i));
            if (!cut.isEmpty())
                return cut;
        }
        return {};
    }
    if (auto* combo = qobject_cast<QComboBox*>(w)) {
        // Whichever item is chosen shows in the field.
        QStyleOptionComboBox option;
        option.initFrom(combo);
        option.editable = combo->isEditable();
        const QRect field = combo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo);
        for (int i = 0; i < combo->count(); ++i) {
            const int icon = combo->itemIcon(i).isNull() ? 0 : combo->iconSize().width() + 4;
            const QString cut = wider(combo->itemText(i), field.width() - icon);
            if (!cut.isEmpty())
                return cut;
        }
        return taller(fm.height(), field.height());
    }
    if (auto* header = qobject_cast<QHeaderView*>(w)) {
        if (header->orientation() != Qt::Horizontal)
            return {};
        const int margin = header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
        for (int i = 0; i < header->count(); ++i) {
            const QString text = header->model()->headerData(i, Qt::Horizontal).toString();
            const QString cut = wider(text, header->sectionSize(i) - 2 * margin);
            if (!cut.isEmpty())
                return cut;
        }
        return taller(fm.height(), header->height());
    }
    if (auto* view = qobject_cast<QAbstractItemView*>(w)) {
        // Every row a line of text high; how wide the text runs is the view's to scroll.
        const QModelIndex first = view->model() ? view->model()->index(0, 0) : QModelIndex();
        if (!first.isValid())
            return {};
        const int row = view->visualRect(first).height();
        return taller(view->fontMetrics().height(), row);
    }
    if (auto* edit = qobject_cast<QPlainTextEdit*>(w))
        return taller(fm.lineSpacing(), edit->viewport()->height());
    return {};
}

// Every control of the window that shows, and what of each one's text is cut.
QStringList cutTexts(QWidget* window)
{
    QStringList out;
    QList<QWidget*> all = window->findChildren<QWidget*>();
    all.prepend(window);
    for (QWidget* w : all) {
        if (w != window && !w->isVisibleTo(window))
            continue;
        const QString cut = cutIn(w);
        if (!cut.isEmpty())
            out.append(QStringLiteral("%1 %2: %3").arg(QLatin1String(w->metaObject()->className()),
                                                         w->objectName(), cut));
    }
    return out;
}

} // namespace

class TestTextFit : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void layoutGrowsWithTheDpi();
    void desktopFontSizeGrowsTheLayout_data();
    void desktopFontSizeGrowsTheLayout();
    void programFontOutlastsATheme();
    void everyTextFits_data();
    void everyTextFits();

private:
    std::unique_ptr<StandinFixture> m_standin;
};

void TestTextFit::initTestCase()
{
    static QtMessageHandler previous = nullptr;
    previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& context, const QString& message) {
        if (!message.contains(QLatin1String("propagateSizeHints")))
            previous(type, context, message);
    });
    MessageBox::setRecording(true);
    // What the program does at start: its own face, its layout's scale.
    ProgramFont::apply();
}

void TestTextFit::init()
{
    LanguageOffset = 0;
    m_standin = std::make_unique<StandinFixture>();
    QVERIFY2(m_standin->startDemoAccount(), qPrintable(m_standin->lastError()));
}

void TestTextFit::cleanup()
{
    Form4::discardAll();
    m_standin.reset();
    LanguageOffset = 0;
}

void TestTextFit::layoutGrowsWithTheDpi()
{
    // The run's DPI really is the one the windows see, and the twips follow it.
    const int dpi = qEnvironmentVariableIntValue("QT_FONT_DPI");
    QVERIFY(dpi > 0);
    QCOMPARE(qRound(QGuiApplication::primaryScreen()->logicalDotsPerInchY()), dpi);
    QCOMPARE(Twips::toPixels(1440), dpi);
    Form2 form;
    QCOMPARE(form.size(), QSize(qRound(8280.0 * dpi / 1440), qRound(5415.0 * dpi / 1440)));
}

void TestTextFit::desktopFontSizeGrowsTheLayout_data()
{
    QTest::addColumn<QFont>("desktop");
    QTest::addColumn<double>("factor");
    const auto points = [](double size) {
        QFont f(QStringLiteral("DejaVu Sans"));
        f.setPointSizeF(size);
        return f;
    };
    QFont pixels(QStringLiteral("DejaVu Sans"));
    pixels.setPixelSize(24);
    QTest::newRow("the usual 9 pt") << points(9) << 1.0;
    QTest::newRow("smaller never shrinks") << points(7) << 1.0;
    QTest::newRow("12 pt") << points(12) << 12.0 / 9;
    QTest::newRow("18 pt") << points(18) << 2.0;
    // 24 pixels are 18 pt at 96 dpi.
    QTest::newRow("in pixels") << pixels << 2.0;
}

void TestTextFit::desktopFontSizeGrowsTheLayout()
{
    QFETCH(QFont, desktop);
    QFETCH(double, factor);
    QCOMPARE(ProgramFont::sizeFactorFor(desktop, 96), factor);
    const double before = Twips::textSizeFactor();
    auto restore = qScopeGuard([before] { Twips::setTextSizeFactor(before); });
    Twips::setTextSizeFactor(factor);
    // The layout and the font grow together, on top of the DPI.
    const double dpi = QGuiApplication::primaryScreen()->logicalDotsPerInchY();
    QCOMPARE(Twips::toPixels(1440), qRound(dpi * factor));
    QCOMPARE(ProgramFont::font().pointSizeF(), 8 * factor);
}

void TestTextFit::programFontOutlastsATheme()
{
    // Some desktop themes set their own font once their settings are read, after start.
    const QFont ours = QApplication::font();
    QFont theirs(QStringLiteral("DejaVu Sans"));
    theirs.setPointSize(12);
    QApplication::setFont(theirs);
    QTRY_COMPARE(QApplication::font(), ours);
    QCOMPARE(ours.family(), QStringLiteral("Noto Sans"));
}

void TestTextFit::everyTextFits_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<int>("offset");
    for (const char* window : {"Form1", "Form2", "Form3", "Form4", "Form5", "MessengerSetup/demo", "MessengerSetup/xmpp",
                               "MessengerSetup/pidgin"}) {
        QTest::addRow("%s English", window) << QString::fromLatin1(window) << 0;
        QTest::addRow("%s Arabic", window) << QString::fromLatin1(window) << 1000;
    }
}

void TestTextFit::everyTextFits()
{
    QFETCH(QString, window);
    QFETCH(int, offset);
    AppSettings::save(QStringLiteral("Lang"), QString::number(offset));
    LanguageOffset = qint16(offset);

    std::unique_ptr<InstanceGuard> guard;
    std::unique_ptr<QWidget> form;
    if (window == QLatin1String("Form1")) {
        guard = std::make_unique<InstanceGuard>();
        auto* main = new Form1;
        form.reset(main);
        QCOMPARE(main->Form_Load(*guard), Form1::LoadResult::Running);
        // A row in the log, so its height is measured too.
        main->findChild<EventLogView*>(QStringLiteral("ListView1"))
            ->AddLogEntry(QStringLiteral("ann@example.com"), QStringLiteral("Ann"), LoadResString(135 + offset), 1);
    } else if (window == QLatin1String("Form2")) {
        form = std::make_unique<Form2>();
    } else if (window == QLatin1String("Form3")) {
        form = std::make_unique<Form3>();
    } else if (window == QLatin1String("Form4")) {
        auto* popup = new Form4;
        form.reset(popup);
        popup->lblState->setText(LoadResString(135 + offset));
        popup->lblNickname->setText(QStringLiteral("Grace Hopper"));
        popup->lblEmail->setText(QStringLiteral("(grace@example.com)"));
        // Fully out, as it holds for its seven seconds.
        popup->show();
        while (popup->Timer1->isActive())
            popup->Timer1_Timer();
    } else if (window.startsWith(QLatin1String("MessengerSetup"))) {
        auto* setup = new MessengerSetup;
        form.reset(setup);
        const QString part = window.section(u'/', 1);
        if (part == QLatin1String("xmpp")) {
            setup->findChild<QRadioButton*>(QStringLiteral("optXmpp"))->setChecked(true);
            setup->findChild<QCheckBox*>(QStringLiteral("chkAdvanced"))->setChecked(true);
            // The longest of the bridge's sentences, with a cause of the TLS library's in it.
            auto* status = setup->findChild<QLabel*>(QStringLiteral("lblStatus"));
            status->setText(QStringLiteral(
                "The server's certificate is not trusted (certificate verify failed: self-signed certificate in "
                "certificate chain): for a server with a CA of its own give that CA with --ca-file CA.pem, otherwise "
                "do not sign in there."));
            status->show();
        } else if (part == QLatin1String("pidgin")) {
            // With no Pidgin, the window's own sentence says so.
            setup->findChild<QRadioButton*>(QStringLiteral("optPurple"))->setChecked(true);
            QTRY_VERIFY_WITH_TIMEOUT(!setup->chooser()->busy(), 30000);
        }
    } else {
        form = std::make_unique<Form5>();
    }
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    QCOMPARE(LanguageOffset, qint16(offset));
    const QStringList cut = cutTexts(form.get());
    QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QLatin1String("\n"))));
}

int main(int argc, char* argv[])
{
    // The logical DPI, not a scale factor: fonts grow by it while the pixels stay, which is what a
    // layout to the pixel cannot take.
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    QApplication app(argc, argv);
    TestTextFit test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_textfit.moc"
