// SPDX-License-Identifier: GPL-3.0-or-later
#include "EventLogView.h"

#include "Accessibility.h"
#include "EventLogModel.h"
#include "ItemViewAccessible.h"
#include "Twips.h"

#include <QCoreApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPainter>
#include <QPaintEvent>
#include <QStyleOptionHeader>

namespace {
// The pictures are 16 pixels at 96 dpi, and grow with the text, so the rows keep room for it.
int imageSize()
{
    return Twips::scaled(16);
}

// The ledger's bands are the same cream and grey under any palette, so the text on them is too.
const QColor textOnBands(0, 0, 0);

// Measures its sections in the weight they are drawn in. Qt's own header measures them in
// bold, to fit a highlighted section, which this list never shows: that alone would load a
// second face of the font before the window's first frame.
class LogHeader : public QHeaderView {
public:
    using QHeaderView::QHeaderView;

protected:
    QSize sectionSizeFromContents(int logicalIndex) const override
    {
        QStyleOptionHeader option;
        initStyleOption(&option);
        option.section = logicalIndex;
        option.text = model()->headerData(logicalIndex, orientation(), Qt::DisplayRole).toString();
        if (isSortIndicatorShown() && sortIndicatorSection() == logicalIndex)
            option.sortIndicator = sortIndicatorOrder() == Qt::AscendingOrder ? QStyleOptionHeader::SortDown
                                                                             : QStyleOptionHeader::SortUp;
        QSize size = style()->sizeFromContents(QStyle::CT_HeaderSection, &option, QSize(), this);
        // Room for the indicator in every section, as Qt leaves it.
        if (isSortIndicatorShown())
            size.rwidth() += size.height() + style()->pixelMetric(QStyle::PM_HeaderMargin, &option, this);
        return size;
    }
};

int positiveModulo(int value, int divisor)
{
    const int m = value % divisor;
    return m < 0 ? m + divisor : m;
}
}

EventLogView::EventLogView(QWidget* parent) : QTableView(parent), m_model(new EventLogModel(this))
{
    setHorizontalHeader(new LogHeader(Qt::Horizontal, this));
    setModel(m_model);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setIconSize(QSize(imageSize(), imageSize()));
    setShowGrid(false);
    setWordWrap(false);
    setCornerButtonEnabled(false);
    setSortingEnabled(false); // our own header handling: the clicked column never matters
    // Tab leaves the log for the next control; the arrow keys move through the rows.
    setTabKeyNavigation(false);
    ItemViewAccessible::install(this);

    QHeaderView* rows = verticalHeader();
    rows->hide();
    rows->setMinimumSectionSize(1);
    rows->setSectionResizeMode(QHeaderView::Fixed);
    // One line per row, as high as the pictures plus one: the height the ledger bands take.
    rows->setDefaultSectionSize(iconSize().height() + 1);

    QHeaderView* columns = horizontalHeader();
    columns->setSectionsClickable(true);
    columns->setHighlightSections(false);
    columns->setDefaultAlignment(Qt::AlignLeading | Qt::AlignVCenter);
    connect(columns, &QHeaderView::sectionClicked, this, &EventLogView::headerClicked);

    // Only a mouse click opens a conversation; moving through the rows with the keyboard
    // must not start one conversation per row passed.
    connect(this, &QAbstractItemView::clicked, this, [this](const QModelIndex& index) {
        if (index.isValid())
            emit ItemClick(m_model->rowAt(index.row()).email);
    });
}

EventLogView::~EventLogView() = default;

void EventLogView::AddLogEntry(const QString& email, const QString& nickname, const QString& eventText,
                               int imageIndex)
{
    const int shown = m_model->append(email, nickname, eventText, imageIndex);
    m_newest = QPersistentModelIndex(m_model->index(shown, EventLogModel::EmailColumn));
    // Scrolling waits for the event loop: in a flood of events the view then lays itself out
    // once per pass instead of once per row, and the newest row is the one shown.
    if (!m_scrollPending) {
        m_scrollPending = true;
        QMetaObject::invokeMethod(this, &EventLogView::scrollToNewest, Qt::QueuedConnection);
    }
}

void EventLogView::scrollToNewest()
{
    m_scrollPending = false;
    if (!m_newest.isValid())
        return;
    // The view's layout after the inserts may still be waiting, and so may the scroll bars
    // it shows or hides (which shrinks the viewport); scrolling before them would leave the
    // row half hidden.
    executeDelayedItemsLayout();
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    scrollTo(m_newest);
    if (m_newest.isValid()) {
        const LogRow& row = m_model->rowAt(m_newest.row());
        emit NewestShown(row.email, row.nickname, row.eventText);
    }
}

void EventLogView::clearLog()
{
    m_model->clear();
    m_newest = QPersistentModelIndex();
}

void EventLogView::setHeaderTexts(const QString& c1, const QString& c2, const QString& c3)
{
    m_model->setHeaderTexts(c1, c2, c3);
}

void EventLogView::divideColumns()
{
    const double w = Twips::fromPixels(width());
    setColumnWidth(EventLogModel::EmailColumn, Twips::toPixels(w / 3.1));
    setColumnWidth(EventLogModel::NicknameColumn, Twips::toPixels(w / 3));
    setColumnWidth(EventLogModel::EventColumn, Twips::toPixels(w / 3));
    fitLastColumn();
}

void EventLogView::fitLastColumn()
{
    const int wanted = Twips::toPixels(Twips::fromPixels(width()) / 3.0);
    const int room = viewport()->width() - columnWidth(EventLogModel::EmailColumn)
                     - columnWidth(EventLogModel::NicknameColumn);
    // Never below half its share: a list too narrow for that scrolls instead.
    const int width = qBound(wanted / 2, room, wanted);
    if (columnWidth(EventLogModel::EventColumn) != width)
        setColumnWidth(EventLogModel::EventColumn, width);
}

bool EventLogView::viewportEvent(QEvent* event)
{
    const bool handled = QTableView::viewportEvent(event);
    if (event->type() == QEvent::Resize)
        fitLastColumn();
    return handled;
}

void EventLogView::keyPressEvent(QKeyEvent* event)
{
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        const QModelIndex current = currentIndex();
        // Never a conversation with a contact the user cannot see: the row comes into sight,
        // highlighted, and the next Enter opens it.
        if (current.isValid() && inSight(current.row()) && selectionModel()->isRowSelected(current.row())) {
            emit ItemClick(m_model->rowAt(current.row()).email);
        } else if (current.isValid()) {
            selectionModel()->setCurrentIndex(current, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            scrollTo(current);
        } else {
            showCurrentRow();
        }
        return;
    }
    QTableView::keyPressEvent(event);
}

void EventLogView::focusInEvent(QFocusEvent* event)
{
    QTableView::focusInEvent(event);
    // A click chooses its own row.
    if (event->reason() != Qt::MouseFocusReason)
        showCurrentRow();
}

bool EventLogView::inSight(int row) const
{
    const int top = rowViewportPosition(row);
    return row >= 0 && row < m_model->rowCount() && top >= 0 && top + rowHeight(row) <= viewport()->height();
}

void EventLogView::showCurrentRow()
{
    const int rows = m_model->rowCount();
    if (rows == 0)
        return;
    // Laid out first: the rows' places are what decides which of them can be seen.
    executeDelayedItemsLayout();
    int row = currentIndex().row();
    if (!inSight(row)) {
        row = m_newest.isValid() && inSight(m_newest.row()) ? m_newest.row() : QTableView::rowAt(0);
        if (row >= 0 && !inSight(row) && row + 1 < rows && inSight(row + 1))
            row += 1; // the top row is half hidden; the one below it is whole
        if (row < 0)
            row = rows - 1;
    }
    const QModelIndex index = m_model->index(row, EventLogModel::EmailColumn);
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    scrollTo(index);
}

void EventLogView::headerClicked(int)
{
    // The direction flips before sorting, so the first click on the initial ascending
    // setting gives descending order.
    const Qt::SortOrder order = m_model->sortOrder() == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder;
    m_model->sortByEmail(order);
    QHeaderView* columns = horizontalHeader();
    columns->setSortIndicatorShown(true);
    columns->setSortIndicator(EventLogModel::EmailColumn, order);
}

bool EventLogView::isSorted() const
{
    return m_model->isSorted();
}

Qt::SortOrder EventLogView::sortOrder() const
{
    return m_model->sortOrder();
}

int EventLogView::rowCount() const
{
    return m_model->rowCount();
}

LogRow EventLogView::rowAt(int visualRow) const
{
    if (visualRow < 0 || visualRow >= m_model->rowCount())
        return {};
    return m_model->rowAt(visualRow);
}

void EventLogView::setBackgroundPicture(const QPixmap& picture)
{
    m_background = picture;
    if (!picture.isNull() && picture.height() >= 2)
        verticalHeader()->setDefaultSectionSize(picture.height() / 2);
    viewport()->update();
}

void EventLogView::clearBackgroundPicture()
{
    m_background = QPixmap();
    viewport()->update();
}

void EventLogView::initViewItemOption(QStyleOptionViewItem* option) const
{
    QTableView::initViewItemOption(option);
    // A selected row keeps the palette's highlight pair; every other row lies on a band.
    if (!m_background.isNull()) {
        for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
            option->palette.setColor(group, QPalette::Text, textOnBands);
    }
}

void EventLogView::setGridLines(bool on)
{
    setShowGrid(on);
}

void EventLogView::paintEvent(QPaintEvent* event)
{
    if (!m_background.isNull()) {
        // The tiles start at the first row's top wherever the list is scrolled, and run on
        // below the last row, so the empty part of the list keeps the ledger's pattern.
        QPainter p(viewport());
        const QRect area = event->rect();
        const QPoint offset(positiveModulo(area.left() + horizontalOffset(), m_background.width()),
                            positiveModulo(area.top() + verticalOffset(), m_background.height()));
        p.drawTiledPixmap(area, m_background, offset);
    }
    QTableView::paintEvent(event);
    // The style marks neither an empty list nor the rows' field as focused; the frame does.
    Accessibility::paintFocusFrame(viewport(), hasFocus());
}
