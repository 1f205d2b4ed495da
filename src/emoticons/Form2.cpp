// SPDX-License-Identifier: GPL-3.0-or-later
#include "Form2.h"

#include "Accessibility.h"
#include "Blank.h"
#include "CaptionButton.h"
#include "CentreOnScreen.h"
#include "Clipboard.h"
#include "DoEvents.h"
#include "EmoticonCell.h"
#include "Emoticons.h"
#include "KeyGrid.h"
#include "Language.h"
#include "MessageBox.h"
#include "Twips.h"

#include <QButtonGroup>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QScreen>
#include <QToolButton>

// A window for drawing with emoticons: a grid of cells with fill buttons along two edges, a
// palette below it, and a button that copies the drawing as text. Single presses and fills both go
// through setCell, which keeps m_cells, the cell's picture and its accessible name in step; the
// copy is composed from m_cells alone. Open reuses the window that openWindow remembers. Loading
// and filling let other events run between steps, so the window may be gone before they finish,
// and both watch it through a QPointer.
bool ClearNext = false;

namespace {

// Becomes null by itself when the window is deleted on closing, so the next Open builds a new one
// instead of using a dead pointer.
QPointer<Form2> openWindow;

// A click on the picture: pressed and released over it with the left button; from the
// keyboard, Enter or Space on it.
class Opener : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::MouseButtonRelease) {
            auto* mouse = static_cast<QMouseEvent*>(event);
            auto* picture = static_cast<QWidget*>(watched);
            if (mouse->button() == Qt::LeftButton && picture->rect().contains(mouse->position().toPoint()))
                Form2::Open();
        } else if (event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            // The keypad flag is masked out so that the number pad's Enter counts, while
            // Shift+Enter or Ctrl+Space does not.
            const bool plain = (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
            if (plain && (key->key() == Qt::Key_Space || key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
                Form2::Open();
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }
};

using Twips::place;

// indexed("Option1", 7) gives "Option1(7)".
QString indexed(const char* name, int i)
{
    return QStringLiteral("%1(%2)").arg(QLatin1String(name)).arg(i);
}

// In twips, like the other positions here. setCell works out a cell's place again from these and
// the origin 600, 480, so a change to the origin has to be made there as well as in the
// constructor.
constexpr int cellWidth = 375;
constexpr int cellHeight = 345;

} // namespace

Form2::Form2(QWidget* parent) : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                                                    | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("Form2"));
    Accessibility::setRole("Form2", QAccessible::Window);
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedSize(Twips::toPixels(8280), Twips::toPixels(5415));
    // Index 0 is a real emoticon, so an array of zeros would not be an empty grid.
    m_cells.fill(noCell);

    for (int i = 0; i < gridColumns * gridRows; ++i) {
        // Cell 47 is in row 2, column 7, and so stands at 600 + 375 * 7 = 3225 across and 480 +
        // 345 * 2 = 1170 down.
        const int r = i / gridColumns, c = i % gridColumns;
        auto* cell = place(new EmoticonCell(this), indexed("Picture1", i), 600 + cellWidth * c, 480 + cellHeight * r,
                           cellWidth, cellHeight);
        cell->setFrameStyle(QFrame::WinPanel | QFrame::Sunken);
        cell->setAlignment(Qt::AlignCenter);
        connect(cell, &EmoticonCell::pressed, this, [this, i](Qt::MouseButton b) { Picture1_MouseDown(i, b); });
        Picture1.append(cell);
    }
    for (int c = 0; c < gridColumns; ++c) {
        auto* b = place(new QPushButton(this), indexed("Command2", c), 615 + cellWidth * c, 210, 375, 285);
        // The cells of one column from top to bottom: for column 3 they are 3, 23, 43 and so on to
        // 123. The lambda keeps its own copy of the list.
        QList<int> cells;
        for (int r = 0; r < gridRows; ++r)
            cells.append(gridColumns * r + c);
        connect(b, &QPushButton::clicked, this, [this, cells] { fill(cells); });
        Command2.append(b);
    }
    for (int r = 0; r < gridRows; ++r) {
        auto* b = place(new QPushButton(this), indexed("Command3", r), 240, 480 + cellHeight * r, 375, 345);
        QList<int> cells;
        for (int c = 0; c < gridColumns; ++c)
            cells.append(gridColumns * r + c);
        connect(b, &QPushButton::clicked, this, [this, cells] { fill(cells); });
        Command3.append(b);
    }
    cmdAll = place(new QPushButton(this), QStringLiteral("cmdAll"), 240, 210, 375, 285);
    connect(cmdAll, &QPushButton::clicked, this, [this] {
        QList<int> cells;
        for (int i = 0; i < gridColumns * gridRows; ++i)
            cells.append(i);
        fill(cells);
    });

    m_palette = new QButtonGroup(this);
    m_palette->setExclusive(true);
    // Three rows of fifteen: emoticon 17 is in row 1, column 2, at 2040, 3600. The step of 360 is
    // less than the width of 375, so neighbouring buttons share an edge. The group's id is the
    // emoticon index, which idClicked hands straight to m_selected.
    for (int k = 0; k < Emoticons::count; ++k) {
        auto* b = place(new QToolButton(this), indexed("Option1", k), 1320 + 360 * (k % 15), 3240 + 360 * (k / 15),
                        375, 375);
        b->setCheckable(true);
        b->setIconSize(Twips::scaled(QSize(19, 19)));
        b->setToolTip(Emoticons::code(k));
        m_palette->addButton(b, k);
        Option1.append(b);
    }
    // Checking a button in code does not emit idClicked, so this marks the first entry without
    // setting m_selected.
    Option1.first()->setChecked(true);
    connect(m_palette, &QButtonGroup::idClicked, this, [this](int k) { m_selected = k; });

    Command1 = place(new CaptionButton(this), QStringLiteral("Command1"), 1320, 4680, 1815, 495);
    Command4 = place(new CaptionButton(this), QStringLiteral("Command4"), 4920, 4680, 1815, 495);
    connect(Command1, &QPushButton::clicked, this, &Form2::Command1_Click);
    connect(Command4, &QPushButton::clicked, this, &QWidget::close);

    // The pictures grow with the grid they are drawn in.
    for (int k = 0; k < Emoticons::count; ++k) {
        QPixmap picture = Emoticons::picture(k);
        const QSize size = Twips::scaled(picture.deviceIndependentSize().toSize());
        // scaled() counts device pixels, hence the ratio: a target of 24 x 24 at ratio 2 asks for
        // 48 x 48. A null picture is left as it is but still appended, since the position in
        // ImageList1 is the emoticon index.
        if (!picture.isNull() && size != picture.deviceIndependentSize().toSize())
            picture = picture.scaled(size * picture.devicePixelRatio(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        ImageList1.append(picture);
    }

    // The drawing takes one place in the Tab order, the palette another: the fill buttons along
    // the top and the left edge and the cells are one field for the arrow keys.
    QList<QList<QWidget*>> drawing{{cmdAll}};
    for (QPushButton* b : std::as_const(Command2))
        drawing[0].append(b);
    for (int r = 0; r < gridRows; ++r) {
        QList<QWidget*> row{Command3[r]};
        for (int c = 0; c < gridColumns; ++c)
            row.append(Picture1[r * gridColumns + c]);
        drawing.append(row);
    }
    // Eight rows of 21: cmdAll and the column buttons on top, then each row's fill button followed
    // by its twenty cells.
    new KeyGrid(drawing, Picture1.first(), this);
    QList<QList<QWidget*>> palette(Emoticons::count / 15);
    for (int k = 0; k < Emoticons::count; ++k)
        palette[k / 15].append(Option1[k]);
    new KeyGrid(palette, Option1.first(), this);
    setTabOrder(Option1.last(), Command1);
    setTabOrder(Command1, Command4);
}

Form2* Form2::Open()
{
    // The pointer is set before Form_Load runs, so another Open arriving while events are handled
    // there finds this window and does not build a second. It is tested again afterwards because
    // the window may have gone in the meantime, in which case null is returned.
    if (!openWindow) {
        openWindow = new Form2;
        openWindow->Form_Load();
    }
    if (openWindow) {
        openWindow->show();
        // The offscreen platform has nothing to raise and says so on every call.
        if (QGuiApplication::platformName() != QLatin1String("offscreen")) {
            openWindow->raise();
            openWindow->activateWindow();
        }
    }
    return openWindow;
}

void Form2::OpenFrom(QWidget* picture)
{
    // The picture owns the filter, which goes when the picture does.
    picture->installEventFilter(new Opener(picture));
}

void Form2::Form_Load()
{
    const QPointer<Form2> self(this);
    for (int k = 0; k < Emoticons::count; ++k) {
        Option1[k]->setIcon(ImageList1.at(k));
        // Once this fails no member may be touched any more, so LoadFormRes is skipped too.
        if (!DoEvents(self))
            return;
    }
    LoadFormRes();
}

void Form2::LoadFormRes()
{
    setWindowTitle(resText(201));
    Command1->setText(resText(202));
    Command4->setText(resText(5));
    for (int i = 0; i < gridColumns * gridRows; ++i)
        describeCell(i);
    for (int c = 0; c < gridColumns; ++c)
        Command2[c]->setAccessibleName(resText(533).arg(c + 1));
    for (int r = 0; r < gridRows; ++r)
        Command3[r]->setAccessibleName(resText(534).arg(r + 1));
    cmdAll->setAccessibleName(resText(535));
    for (int k = 0; k < Emoticons::count; ++k) {
        Option1[k]->setAccessibleName(resText(536).arg(embedded(Emoticons::code(k))));
        Option1[k]->setAccessibleDescription(resText(537));
    }
    // Only the reading order turns; every control keeps its place.
    if (isArabic())
        setLayoutDirection(Qt::RightToLeft);
}

// Reads the emoticon from m_cells, so setCell has to store it before calling. Rows and columns are
// spoken from 1: cell 47 is row 3, column 8.
void Form2::describeCell(int index)
{
    EmoticonCell* cell = Picture1[index];
    const int r = index / gridColumns + 1, c = index % gridColumns + 1;
    const int emoticon = m_cells[size_t(index)];
    if (emoticon == noCell) {
        cell->setAccessibleName(resText(531).arg(r).arg(c));
    } else {
        const QString code = Emoticons::code(emoticon);
        cell->setAccessibleName(resText(530).arg(r).arg(c).arg(embedded(code)));
    }
    cell->setAccessibleDescription(resText(532));
}

void Form2::keyPressEvent(QKeyEvent* event)
{
    // Escape is the close button.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void Form2::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Centred on the first show only; later ones leave the window where it was moved to.
    if (!m_shownOnce) {
        m_shownOnce = true;
        centreOnScreen(this);
    }
}

void Form2::setCell(int index, int emoticon)
{
    EmoticonCell* cell = Picture1[index];
    m_cells[size_t(index)] = emoticon;
    if (emoticon == noCell) {
        cell->clear();
        cell->setToolTip(QString());
        // A filled cell has taken its picture's size, so emptying it has to restore the full grid
        // size.
        cell->setGeometry(Twips::rect(600 + cellWidth * (index % gridColumns), 480 + cellHeight * (index / gridColumns),
                                      cellWidth, cellHeight));
        describeCell(index);
        return;
    }
    const QPixmap& picture = ImageList1.at(emoticon);
    cell->setPixmap(picture);
    cell->setToolTip(Emoticons::code(emoticon));
    // The cell takes the size of its picture, frame included.
    const int frame = 2 * cell->frameWidth();
    // With a frame 2 pixels wide, a 19 x 19 picture makes a cell of 23 x 23. The top left corner
    // stays put.
    cell->resize(picture.deviceIndependentSize().toSize() + QSize(frame, frame));
    describeCell(index);
}

void Form2::Picture1_MouseDown(int index, Qt::MouseButton button)
{
    // Any button but the left one empties the cell.
    setCell(index, button == Qt::LeftButton ? m_selected : noCell);
}

void Form2::fill(const QList<int>& cells)
{
    const QPointer<Form2> self(this);
    for (int i : cells) {
        // Both are read anew for every cell: a palette click during the fill takes effect at once.
        setCell(i, ClearNext ? noCell : m_selected);
        if (!DoEvents(self))
            break;
    }
    // Fills take turns: one draws, the next empties, whichever fill button is used. The flag lives
    // outside the window, so it can still be flipped after the loop broke off because the window
    // went, and it carries over to the next window.
    ClearNext = !ClearNext;
}

void Form2::Command1_Click()
{
    const QString text = ComposeEmoticonText(m_cells);
    const int rtl = isArabic() ? MessageBox::RightToLeft : 0;
    // Also reached when cells are filled but the top left one is not, as the composed text is then
    // empty.
    if (isBlank(text)) {
        MessageBox::show(this, resText(441), MessageBox::OkOnly | rtl, resText(101));
        return;
    }
    if (!Clipboard::putText(text)) {
        MessageBox::show(this, resText(442), MessageBox::Exclamation | rtl, resText(101));
        return;
    }
    // Two line ends on either side set the drawing off from the sentence by a blank line, so its
    // first row starts at the left edge.
    const QString gap = QStringLiteral("\r\n\r\n");
    MessageBox::show(this, fillIn(resText(203), gap + text + gap), MessageBox::Information | rtl, resText(101));
}
