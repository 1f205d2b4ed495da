// SPDX-License-Identifier: GPL-3.0-or-later
#include "ItemViewAccessible.h"

#include <QAbstractItemView>
#include <QFocusFrame>
#include <QHeaderView>
#include <QListView>
#include <QMenu>
#include <QScrollBar>
#include <QTableView>
#include <QTreeView>

#include <algorithm>

namespace {

// AT-SPI's name for the action that flips a tick, as GTK's cells have it; screen readers read a
// cell with it as a check box.
const QString toggleName = QStringLiteral("toggle");

// Moves a rectangle from viewport to screen coordinates. An invalid one, as a view gives for an
// index it does not show, comes back as an empty rectangle instead of a place on screen.
QRect onScreen(const QAbstractItemView* view, const QRect& inViewport)
{
    return inViewport.isValid() ? inViewport.translated(view->viewport()->mapToGlobal(QPoint(0, 0))) : QRect();
}

// The whole view, headers and scroll bars included, not only the viewport the cells are drawn in.
QRect viewOnScreen(const QAbstractItemView* view)
{
    return QRect(view->mapToGlobal(QPoint(0, 0)), view->size());
}

// Asking for the interface makes it when there is none yet. The result is null for a null view and
// for a view that still has the toolkit's own interface, so callers must test it.
ItemViewAccessible* tableOf(const QAbstractItemView* view)
{
    return view ? dynamic_cast<ItemViewAccessible*>(QAccessible::queryAccessibleInterface(const_cast<QAbstractItemView*>(view)))
                : nullptr;
}

// What a cell and a header's section have alike: no children of their own, the view as parent.
class ViewPartAccessible : public QAccessibleInterface {
public:
    // The view is held by a guarded pointer that turns null when the view is destroyed; a reader
    // may keep a part longer than that, so the view is tested before it is used.
    explicit ViewPartAccessible(QAbstractItemView* view) : m_view(view) {}

    // A part has no QObject behind it, which is why the window and the parent are worked out from
    // the view here.
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return m_view ? m_view->window()->windowHandle() : nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(m_view.data()); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    void setText(QAccessible::Text, const QString&) override {}

protected:
    QPointer<QAbstractItemView> m_view;
};

// One cell: its text, its place, its selection, its tick.
class CellAccessible : public ViewPartAccessible, public QAccessibleTableCellInterface, public QAccessibleActionInterface {
public:
    // m_checked is read through m_index, so m_index must stay declared before it: members are
    // initialised in the order of their declaration.
    CellAccessible(QAbstractItemView* view, const QModelIndex& index, QAccessible::Role role)
        : ViewPartAccessible(view), m_index(index), m_role(role), m_checked(isTicked())
    {
    }

    QModelIndex index() const { return m_index; }

    // The tick as a reader last heard of it; false when it has not changed since.
    bool tickChanged()
    {
        const Qt::CheckState now = isTicked();
        if (now == m_checked)
            return false;
        // The new tick is stored as it is reported, so a second dataChanged for the same tick is
        // not told again.
        m_checked = now;
        return true;
    }

    // The model is compared too: once the view is given another model, an index into the old one
    // may still be valid but no longer stands for anything in this view.
    bool isValid() const override { return m_view && m_index.isValid() && m_index.model() == m_view->model(); }

    QString text(QAccessible::Text t) const override
    {
        if (!isValid())
            return {};
        switch (t) {
        case QAccessible::Name: {
            const QVariant named = m_index.data(Qt::AccessibleTextRole);
            // A text given for readers wins over the displayed one, even when it is an empty
            // string; only a missing value falls back.
            return named.isValid() ? named.toString() : m_index.data(Qt::DisplayRole).toString();
        }
        case QAccessible::Description:
            return m_index.data(Qt::AccessibleDescriptionRole).toString();
        default:
            return {};
        }
    }

    QRect rect() const override
    {
        if (!isValid())
            return {};
        return onScreen(m_view, m_view->visualRect(m_index));
    }

    QAccessible::Role role() const override
    {
        // A list's entry with a tick is read as a check box: readers speak the tick of a list
        // entry only when it is set, and say nothing when it changes.
        if (m_role == QAccessible::ListItem && isCheckable())
            return QAccessible::CheckBox;
        return m_role;
    }

    QAccessible::State state() const override
    {
        QAccessible::State st;
        if (!isValid()) {
            st.invalid = true;
            return st;
        }
        const QRect r = rect();
        // A cell scrolled out of the view, or under a closed branch, is still a child of the table
        // but is marked as not visible.
        if (!r.isValid() || !viewOnScreen(m_view).intersects(r))
            st.invisible = true;
        const QItemSelectionModel* selection = m_view->selectionModel();
        if (selection && selection->isSelected(m_index))
            st.selected = true;
        // The current cell is marked focused whether or not the view itself has the keyboard
        // focus; focusChild is where that is tested.
        if (selection && selection->currentIndex() == m_index)
            st.focused = true;
        const Qt::ItemFlags flags = m_index.flags();
        if (!(flags & Qt::ItemIsEnabled))
            st.disabled = true;
        // Only a selectable cell is offered as focusable, and it carries the view's selection
        // mode, so a reader can tell whether several cells may be selected.
        if (flags & Qt::ItemIsSelectable) {
            st.selectable = true;
            st.focusable = true;
            if (m_view->selectionMode() == QAbstractItemView::MultiSelection)
                st.multiSelectable = true;
            if (m_view->selectionMode() == QAbstractItemView::ExtendedSelection)
                st.extSelectable = true;
        }
        if (isCheckable()) {
            st.checkable = true;
            const Qt::CheckState tick = isTicked();
            st.checked = tick == Qt::Checked;
            // A partly set tick is reported as mixed and not as checked.
            st.checkStateMixed = tick == Qt::PartiallyChecked;
        }
        // Only the first column of a tree row carries the open or closed state, since the branch
        // belongs to the row and would otherwise be reported once for each column.
        if (m_role == QAccessible::TreeItem && m_index.column() == 0 && m_index.model()->hasChildren(m_index)) {
            st.expandable = true;
            const auto* tree = qobject_cast<const QTreeView*>(m_view.data());
            if (tree && tree->isExpanded(m_index))
                st.expanded = true;
            else
                st.collapsed = true;
        }
        return st;
    }

    void* interface_cast(QAccessible::InterfaceType t) override
    {
        // The result travels as a bare void pointer, so the cast to the exact base is needed: each
        // base lies at its own offset in the object, and returning this unchanged would hand out
        // the wrong one.
        if (t == QAccessible::TableCellInterface)
            return static_cast<QAccessibleTableCellInterface*>(this);
        if (t == QAccessible::ActionInterface)
            return static_cast<QAccessibleActionInterface*>(this);
        return nullptr;
    }

    // QAccessibleTableCellInterface
    bool isSelected() const override
    {
        return isValid() && m_view->selectionModel() && m_view->selectionModel()->isSelected(m_index);
    }
    QList<QAccessibleInterface*> columnHeaderCells() const override
    {
        ItemViewAccessible* table = tableOf(m_view);
        QAccessibleInterface* h = table && isValid() ? table->headerCell(Qt::Horizontal, m_index.column()) : nullptr;
        return h ? QList<QAccessibleInterface*>{h} : QList<QAccessibleInterface*>{};
    }
    // Only a table has a vertical header; cells of trees and lists have no row header.
    QList<QAccessibleInterface*> rowHeaderCells() const override
    {
        ItemViewAccessible* table = tableOf(m_view);
        if (!table || !isValid() || table->kind() != ItemViewAccessible::Kind::Table)
            return {};
        QAccessibleInterface* h = table->headerCell(Qt::Vertical, m_index.row());
        return h ? QList<QAccessibleInterface*>{h} : QList<QAccessibleInterface*>{};
    }
    int columnIndex() const override
    {
        if (!isValid())
            return -1;
        const auto* list = qobject_cast<const QListView*>(m_view.data());
        // A list shows one column of its model, which need not be the first. To a reader the list
        // has a single column, so its number is 0 whatever the model's column is.
        return list ? 0 : m_index.column();
    }
    // The row as counted on screen, not the row under the parent; -1 for a tree node under a
    // closed branch.
    int rowIndex() const override
    {
        ItemViewAccessible* table = tableOf(m_view);
        return table && isValid() ? table->visualRow(m_index) : -1;
    }
    int columnExtent() const override { return 1; }
    int rowExtent() const override { return 1; }
    QAccessibleInterface* table() const override { return QAccessible::queryAccessibleInterface(m_view.data()); }

    // QAccessibleActionInterface
    QStringList actionNames() const override { return isCheckable() ? QStringList{toggleName} : QStringList{}; }
    void doAction(const QString& name) override
    {
        // Both our own name and the toolkit's toggle name are taken, though actionNames lists only
        // ours.
        if (!isCheckable() || (name != toggleName && name != toggleAction()))
            return;
        if (!(m_index.flags() & Qt::ItemIsEnabled))
            return;
        // A partly set tick becomes set; only a fully set one is cleared. When the model takes the
        // value and emits dataChanged, the watcher calls checksChanged, which tells the reader.
        const Qt::CheckState next = isTicked() == Qt::Checked ? Qt::Unchecked : Qt::Checked;
        // As a click on the box does: through the model, which tells whoever listens.
        const_cast<QAbstractItemModel*>(m_index.model())->setData(m_index, next, Qt::CheckStateRole);
    }
    QStringList keyBindingsForAction(const QString& name) const override
    {
        return isCheckable() && name == toggleName ? QStringList{QStringLiteral("space")} : QStringList{};
    }

private:
    bool isCheckable() const
    {
        // The flag alone is not enough: Qt's item widgets set it by default on entries that have
        // no tick box. A box is there only when the model also returns a check state.
        return isValid() && (m_index.flags() & Qt::ItemIsUserCheckable) && m_index.data(Qt::CheckStateRole).isValid();
    }
    Qt::CheckState isTicked() const
    {
        // A missing check state converts to 0, which is Unchecked, so this can be asked of cells
        // without a box.
        return m_index.isValid() ? Qt::CheckState(m_index.data(Qt::CheckStateRole).toInt()) : Qt::Unchecked;
    }

    // Persistent, so the cell keeps to its entry when rows are inserted, removed or sorted around
    // it, and becomes invalid when the entry is removed.
    QPersistentModelIndex m_index;
    QAccessible::Role m_role;
    Qt::CheckState m_checked;
};

// A header's section, or the table's corner (section -1).
class HeaderAccessible : public ViewPartAccessible {
public:
    // Only the orientation and the section number are kept; the caption and the place are read
    // anew at each call, so a header cell needs no update when the model changes.
    HeaderAccessible(QAbstractItemView* view, Qt::Orientation orientation, int section)
        : ViewPartAccessible(view), m_orientation(orientation), m_section(section)
    {
    }

    bool isValid() const override { return m_view && m_view->model() && header(); }

    QString text(QAccessible::Text t) const override
    {
        // The corner has no section in the model, so it has no name.
        if (!isValid() || m_section < 0 || t != QAccessible::Name)
            return {};
        return m_view->model()->headerData(m_section, m_orientation, Qt::DisplayRole).toString();
    }

    QRect rect() const override
    {
        QHeaderView* h = header();
        if (!h || m_section < 0)
            return {};
        const int at = h->sectionViewportPosition(m_section);
        const int size = h->sectionSize(m_section);
        // A section spans its own size along the header and the header's full thickness across it:
        // a horizontal section at 40 with size 60 in a header 20 high is (40, 0, 60 x 20) before
        // it is moved to the screen.
        const QRect local = m_orientation == Qt::Horizontal ? QRect(at, 0, size, h->height()) : QRect(0, at, h->width(), size);
        return local.translated(h->viewport()->mapToGlobal(QPoint(0, 0)));
    }

    QAccessible::Role role() const override
    {
        if (m_section < 0)
            return QAccessible::Pane;
        return m_orientation == Qt::Horizontal ? QAccessible::ColumnHeader : QAccessible::RowHeader;
    }

    QAccessible::State state() const override
    {
        QAccessible::State st;
        QHeaderView* h = header();
        if (!h) {
            st.invalid = true;
            return st;
        }
        if (h->isHidden() || m_section < 0 || h->isSectionHidden(m_section))
            st.invisible = true;
        return st;
    }

private:
    // Looked up through the table at each call and not stored, because a view can be given another
    // header, which deletes the old one.
    QHeaderView* header() const
    {
        ItemViewAccessible* table = tableOf(m_view);
        return table ? table->header(m_orientation) : nullptr;
    }

    Qt::Orientation m_orientation;
    int m_section;
};

} // namespace

// Follows the model for what a reader must hear of without an event of the view's own: ticks
// that change, rows that move (so kept cells are found again).
class ItemViewWatcher : public QObject {
public:
    // The watcher is a child of the view, so it goes with the view and m_view needs no guard. The
    // owner can go earlier and calls release() then.
    ItemViewWatcher(QAbstractItemView* view, ItemViewAccessible* owner) : QObject(view), m_view(view), m_owner(owner)
    {
        follow();
        view->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The view tells of its focus once its focus-in is handled, after the cell it stands on
        // may have been told: that cell is told again after it, so a reader entering the view
        // hears where it is.
        if (watched == m_view && event->type() == QEvent::FocusIn) {
            // Queued on the watcher itself: a watcher gone by then takes the call with it.
            QMetaObject::invokeMethod(this, [this] {
                if (m_owner)
                    m_owner->tellFocus();
            }, Qt::QueuedConnection);
        }
        // The event is only observed: the view still gets it.
        return QObject::eventFilter(watched, event);
    }

    // Moves the connections over to the view's present model, and does nothing when that is
    // unchanged. It uses m_owner untested, which holds because it is called while the owner lives:
    // from the owner's constructor, through this one, and from its modelChange.
    void follow()
    {
        QAbstractItemModel* model = m_view->model();
        if (model == m_model)
            return;
        // The old model may live on and serve another view, so its signals have to be cut off
        // here. A model already destroyed reads as null and has dropped its connections itself.
        if (m_model)
            disconnect(m_model, nullptr, this, nullptr);
        m_model = model;
        m_owner->rowsMoved();
        if (!model)
            return;
        connect(model, &QAbstractItemModel::dataChanged, this,
                [this](const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles) {
                    // An empty role list means that anything may have changed, the tick included.
                    if (m_owner && (roles.isEmpty() || roles.contains(Qt::CheckStateRole)))
                        m_owner->checksChanged(topLeft, bottomRight);
                });
        // These four signals share one signature, which is what lets them stand in one list; the
        // ones below differ and are connected one by one.
        for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved,
                            &QAbstractItemModel::columnsInserted, &QAbstractItemModel::columnsRemoved})
            connect(model, signal, this, [this] { moved(); });
        connect(model, &QAbstractItemModel::rowsMoved, this, [this] { moved(); });
        connect(model, &QAbstractItemModel::columnsMoved, this, [this] { moved(); });
        connect(model, &QAbstractItemModel::layoutChanged, this, [this] { moved(); });
        connect(model, &QAbstractItemModel::modelReset, this, [this] { moved(); });
    }

    // From here on the connected handlers and a focus call still in the queue find no owner and do
    // nothing.
    void release() { m_owner = nullptr; }

private:
    void moved()
    {
        if (m_owner)
            m_owner->rowsMoved();
    }

    QAbstractItemView* m_view;
    ItemViewAccessible* m_owner;
    QPointer<QAbstractItemModel> m_model;
};

namespace {
const char* const installedProperty = "corvelloItemViewAccessible";

// Qt asks this for objects of every kind. Only views marked by install are answered; null leaves
// the others with the interface they would have had.
QAccessibleInterface* factory(const QString&, QObject* object)
{
    auto* view = qobject_cast<QAbstractItemView*>(object);
    if (!view || !view->property(installedProperty).toBool())
        return nullptr;
    return new ItemViewAccessible(view);
}
} // namespace

void ItemViewAccessible::install(QAbstractItemView* view)
{
    static bool installed = false;
    if (!installed) {
        installed = true;
        QAccessible::installFactory(factory);
    }
    // The mark must be set before the query below: when no interface exists yet, the query runs
    // the factory, which then builds ours at once.
    view->setProperty(installedProperty, true);
    // A view built while a reader listens may have had the toolkit's interface made already.
    QAccessibleInterface* existing = QAccessible::queryAccessibleInterface(view);
    // Only an interface of another kind is dropped, so calling install twice on a view keeps the
    // first one and the cells it has handed out. The next query after the drop builds ours.
    if (existing && !dynamic_cast<ItemViewAccessible*>(existing))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(existing));
}

// Presents a view as one grid. Children are numbered row by row, with the column header as first
// row and the row headers as first column where the kind has them, and the view's other child
// widgets after the last cell. Cells and header cells are made when first asked for, registered
// with Qt and kept by id, so a reader gets the same object each time. The watcher reports model
// changes back, so kept cells are found again and changed ticks are told. m_kind is fixed here,
// and the static casts to QTreeView and QListView further down rely on it.
ItemViewAccessible::ItemViewAccessible(QAbstractItemView* view)
    : QAccessibleWidget(view, QAccessible::Table),
      m_kind(qobject_cast<QTreeView*>(view)   ? Kind::Tree
             : qobject_cast<QListView*>(view) ? Kind::List
                                              : Kind::Table)
{
    m_watcher = new ItemViewWatcher(view, this);
}

ItemViewAccessible::~ItemViewAccessible()
{
    // The watcher belongs to the view and may outlive this interface, so its way back is cut
    // first.
    if (m_watcher)
        m_watcher->release();
    // Registered interfaces are held by Qt under their ids and do not go with this object, so each
    // one is deleted by id.
    for (const Kept& k : std::as_const(m_cells))
        QAccessible::deleteAccessibleInterface(k.id);
    for (QAccessible::Id id : std::as_const(m_headers))
        QAccessible::deleteAccessibleInterface(id);
}

QAbstractItemView* ItemViewAccessible::view() const
{
    // The factory builds this for item views only, so the cast needs no test.
    return static_cast<QAbstractItemView*>(object());
}

void* ItemViewAccessible::interface_cast(QAccessible::InterfaceType type)
{
    if (type == QAccessible::TableInterface)
        return static_cast<QAccessibleTableInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
}

QAccessible::Role ItemViewAccessible::role() const
{
    switch (m_kind) {
    case Kind::Tree:
        return QAccessible::Tree;
    case Kind::List:
        return QAccessible::List;
    default:
        return QAccessible::Table;
    }
}

// Null for a list, which has no header, and for the vertical side of a tree. Callers take null as
// no such header.
QHeaderView* ItemViewAccessible::header(Qt::Orientation orientation) const
{
    if (auto* table = qobject_cast<QTableView*>(view()))
        return orientation == Qt::Horizontal ? table->horizontalHeader() : table->verticalHeader();
    if (auto* tree = qobject_cast<QTreeView*>(view()))
        return orientation == Qt::Horizontal ? tree->header() : nullptr;
    return nullptr;
}

int ItemViewAccessible::headerRows() const
{
    // A hidden header still counts, so child numbers do not shift when it is hidden or shown; its
    // cells report themselves invisible instead.
    return m_kind != Kind::List && header(Qt::Horizontal) ? 1 : 0;
}

int ItemViewAccessible::headerColumns() const
{
    return m_kind == Kind::Table && header(Qt::Vertical) ? 1 : 0;
}

int ItemViewAccessible::columnCount() const
{
    const QAbstractItemModel* model = view()->model();
    if (!model)
        return 0;
    return m_kind == Kind::List ? 1 : model->columnCount(view()->rootIndex());
}

int ItemViewAccessible::rowCount() const
{
    const QAbstractItemModel* model = view()->model();
    if (!model)
        return 0;
    if (m_kind != Kind::Tree)
        return model->rowCount(view()->rootIndex());
    const auto* tree = static_cast<const QTreeView*>(view());
    int rows = 0;
    // A tree's rows are those reachable with the branches as they are now, so the count changes as
    // branches open and close. With A open over A1 and A2, followed by B, it is 4; with A closed
    // it is 2. Each call walks all of them.
    for (QModelIndex i = model->index(0, 0, tree->rootIndex()); i.isValid(); i = tree->indexBelow(i))
        ++rows;
    return rows;
}

// The row a reader counts, from 0 at the top. In lists and tables it is the model's row; in a tree
// the rows above are counted, so with A open over A1 and A2, B after them is row 3 although its
// model row is 1.
int ItemViewAccessible::visualRow(const QModelIndex& index) const
{
    if (!index.isValid())
        return -1;
    if (m_kind != Kind::Tree)
        return index.row();
    const auto* tree = static_cast<const QTreeView*>(view());
    // Any column may be passed in; the walk runs along the first column.
    const QModelIndex first = index.sibling(index.row(), 0);
    // Under a closed group a node is not shown at all.
    for (QModelIndex p = first.parent(); p.isValid() && p != tree->rootIndex(); p = p.parent()) {
        if (!tree->isExpanded(p))
            return -1;
    }
    int row = 0;
    for (QModelIndex i = tree->indexAbove(first); i.isValid(); i = tree->indexAbove(i))
        ++row;
    return row;
}

// The way back from visualRow: a place in the grid, without headers, to the model's index.
// Anything outside gives an invalid index, which cellFor turns into null.
QModelIndex ItemViewAccessible::indexAt(int visualRow, int column) const
{
    const QAbstractItemModel* model = view()->model();
    if (!model || visualRow < 0 || column < 0 || column >= columnCount())
        return {};
    if (m_kind == Kind::List) {
        const auto* list = static_cast<const QListView*>(view());
        // The model column the list shows takes the place of the grid's column, which can only be
        // 0 here.
        return model->index(visualRow, list->modelColumn(), list->rootIndex());
    }
    if (m_kind == Kind::Table)
        return model->index(visualRow, column, view()->rootIndex());
    const auto* tree = static_cast<const QTreeView*>(view());
    QModelIndex i = model->index(0, 0, tree->rootIndex());
    // Stepping down from the first node mirrors the count in visualRow. A row past the end runs
    // into an invalid index and stops the loop.
    for (int r = 0; r < visualRow && i.isValid(); ++r)
        i = tree->indexBelow(i);
    return i.isValid() ? i.sibling(i.row(), column) : QModelIndex();
}

int ItemViewAccessible::cellChildren() const
{
    // Header cells count as children: 3 rows and 2 columns make (3 + 1) * (2 + 1) = 12 in a table
    // with both headers, and (3 + 1) * 2 = 8 in a tree.
    return (rowCount() + headerRows()) * (columnCount() + headerColumns());
}

// The view's other child widgets, such as its scroll bars' containers. They are numbered after the
// cells in this order, so child and indexOfChild must both take them from here.
QWidgetList ItemViewAccessible::parts() const
{
    QWidgetList out;
    for (QObject* o : view()->children()) {
        auto* w = qobject_cast<QWidget*>(o);
        // The viewport is the cells' ground and the headers are cells of their own.
        if (!w || w->isWindow() || w == view()->viewport() || qobject_cast<QHeaderView*>(w)
            || qobject_cast<QFocusFrame*>(w) || qobject_cast<QMenu*>(w) || w->objectName() == QLatin1String("qt_rubberband"))
            continue;
        out.append(w);
    }
    return out;
}

int ItemViewAccessible::childCount() const
{
    if (!view()->model())
        return 0;
    return cellChildren() + int(parts().size());
}

// Rebuilds the map from index to cell after rows have moved. The persistent index of each kept
// cell has followed its entry, while the map still holds the places from before. The work waits
// until a cell is looked for, so a burst of model changes costs one rebuild.
void ItemViewAccessible::refreshLookup() const
{
    if (!m_lookupStale)
        return;
    m_lookupStale = false;
    m_lookup.clear();
    for (qsizetype i = 0; i < m_cells.size();) {
        if (!m_cells.at(i).index.isValid()) {
            // Its row is gone: so is the cell.
            QAccessible::deleteAccessibleInterface(m_cells.at(i).id);
            m_cells.removeAt(i);
            // The next entry has slid into place i, so i stays as it is.
            continue;
        }
        m_lookup.insert(m_cells.at(i).index, m_cells.at(i).id);
        ++i;
    }
}

// The one place where cells are made: every way to a cell ends here, so an index has one interface
// and one id as long as its entry lives. An invalid index, or one of another model, gives null.
QAccessibleInterface* ItemViewAccessible::cellFor(const QModelIndex& index) const
{
    if (!index.isValid() || index.model() != view()->model())
        return nullptr;
    refreshLookup();
    if (const auto it = m_lookup.constFind(index); it != m_lookup.constEnd()) {
        // The id can outlast its interface; when nothing stands behind it any more, a new cell is
        // made below.
        if (QAccessibleInterface* iface = QAccessible::accessibleInterface(*it))
            return iface;
    }
    const QAccessible::Role cellRole = m_kind == Kind::Tree   ? QAccessible::TreeItem
                                       : m_kind == Kind::List ? QAccessible::ListItem
                                                              : QAccessible::Cell;
    auto* cell = new CellAccessible(view(), index, cellRole);
    // Registering hands the cell over to Qt, which owns it from now on; only the id is kept, for
    // deleting it later.
    const QAccessible::Id id = QAccessible::registerAccessibleInterface(cell);
    m_cells.append({QPersistentModelIndex(index), id});
    m_lookup.insert(index, id);
    return cell;
}

QAccessibleInterface* ItemViewAccessible::headerCell(Qt::Orientation orientation, int section) const
{
    // The sign tells the orientation and the number the section. Adding 2 keeps the corner,
    // section -1, away from 0, which has no sign: horizontal -1, 0, 1 become 1, 2, 3 and vertical
    // 0, 1 become -2, -3. indexOfChild undoes this.
    const int key = (orientation == Qt::Horizontal ? 1 : -1) * (section + 2);
    if (const auto it = m_headers.constFind(key); it != m_headers.constEnd()) {
        if (QAccessibleInterface* iface = QAccessible::accessibleInterface(*it))
            return iface;
    }
    auto* cell = new HeaderAccessible(view(), orientation, section);
    m_headers.insert(key, QAccessible::registerAccessibleInterface(cell));
    return cell;
}

// Turns a child number into a grid place. In a table with 2 columns and both headers a row takes 3
// numbers: 0 is the corner, 1 and 2 are column headers, 3 is the header of row 0, and 4 gives row
// 4 / 3 - 1 = 0, column 4 % 3 - 1 = 0, the first cell.
QAccessibleInterface* ItemViewAccessible::child(int index) const
{
    if (index < 0 || !view()->model())
        return nullptr;
    const int cells = cellChildren();
    if (index >= cells) {
        const QWidgetList p = parts();
        return index - cells < p.size() ? QAccessible::queryAccessibleInterface(p.at(index - cells)) : nullptr;
    }
    // Never 0 here: without columns there are no cells, and the index has already gone to the
    // parts above.
    const int columns = columnCount() + headerColumns();
    int row = index / columns - headerRows();
    int column = index % columns - headerColumns();
    if (row < 0 && column < 0)
        return headerCell(Qt::Horizontal, -1);
    if (row < 0)
        return headerCell(Qt::Horizontal, column);
    if (column < 0)
        return headerCell(Qt::Vertical, row);
    return cellFor(indexAt(row, column));
}

// The exact reverse of child; the two must change together. With 2 columns and both headers, cell
// (0, 0) gives (0 + 1) * 3 + 0 + 1 = 4. A cell under a closed branch has no number and gives -1.
int ItemViewAccessible::indexOfChild(const QAccessibleInterface* child) const
{
    if (!child || !view()->model())
        return -1;
    const int columns = columnCount() + headerColumns();
    if (const auto* cell = dynamic_cast<const CellAccessible*>(child)) {
        const int row = visualRow(cell->index());
        if (row < 0)
            return -1;
        const int column = m_kind == Kind::List ? 0 : cell->index().column();
        return (row + headerRows()) * columns + column + headerColumns();
    }
    if (dynamic_cast<const HeaderAccessible*>(child)) {
        for (auto it = m_headers.constBegin(); it != m_headers.constEnd(); ++it) {
            // A header cell is found by comparing the interfaces themselves, and its place is then
            // read from the key it is kept under.
            if (QAccessible::accessibleInterface(it.value()) != child)
                continue;
            const int key = it.key();
            const int section = qAbs(key) - 2;
            if (key > 0)
                return section + headerColumns(); // the corner, at -1, comes to 0
            // A row header is the first child of its row: key -2 is section 0 and, with one header
            // row and 3 numbers to a row, comes to 3.
            return (section + headerRows()) * columns;
        }
        return -1;
    }
    // Whatever is neither cell nor header cell can only be one of the parts, which do have a
    // QObject to be found by.
    const int at = int(parts().indexOf(qobject_cast<QWidget*>(child->object())));
    return at < 0 ? -1 : cellChildren() + at;
}

// The coordinates are screen pixels. Parts are tried first, then visible headers, then cells, so a
// part lying over the cells wins. Over the empty ground below the last row there is no index and
// the result is null.
QAccessibleInterface* ItemViewAccessible::childAt(int x, int y) const
{
    const QPoint global(x, y);
    for (QWidget* part : parts()) {
        if (part->isVisible() && QRect(part->mapToGlobal(QPoint(0, 0)), part->size()).contains(global))
            return QAccessible::queryAccessibleInterface(part);
    }
    for (Qt::Orientation o : {Qt::Horizontal, Qt::Vertical}) {
        QHeaderView* h = header(o);
        if (!h || !h->isVisible())
            continue;
        const QPoint at = h->viewport()->mapFromGlobal(global);
        if (h->viewport()->rect().contains(at))
            return headerCell(o, h->logicalIndexAt(at));
    }
    const QPoint at = view()->viewport()->mapFromGlobal(global);
    return view()->viewport()->rect().contains(at) ? cellFor(view()->indexAt(at)) : nullptr;
}

// The current cell, but only while the view has the keyboard focus; otherwise a reader would be
// sent to a cell that keys do not reach.
QAccessibleInterface* ItemViewAccessible::focusChild() const
{
    const QModelIndex current = view()->currentIndex();
    if (view()->hasFocus() && current.isValid())
        return cellFor(current);
    return nullptr;
}

QAccessibleInterface* ItemViewAccessible::cellAt(int row, int column) const
{
    return cellFor(indexAt(row, column));
}

QString ItemViewAccessible::columnDescription(int column) const
{
    const QAbstractItemModel* model = view()->model();
    return model && m_kind != Kind::List ? model->headerData(column, Qt::Horizontal).toString() : QString();
}

QString ItemViewAccessible::rowDescription(int row) const
{
    const QAbstractItemModel* model = view()->model();
    return model && m_kind == Kind::Table ? model->headerData(row, Qt::Vertical).toString() : QString();
}

int ItemViewAccessible::selectedCellCount() const
{
    return view()->selectionModel() ? int(view()->selectionModel()->selectedIndexes().size()) : 0;
}

QList<QAccessibleInterface*> ItemViewAccessible::selectedCells() const
{
    QList<QAccessibleInterface*> out;
    if (!view()->selectionModel())
        return out;
    for (const QModelIndex& i : view()->selectionModel()->selectedIndexes()) {
        // An index for which no cell can be made is left out, so no null reaches the reader.
        if (QAccessibleInterface* cell = cellFor(i))
            out.append(cell);
    }
    return out;
}

QList<int> ItemViewAccessible::selectedColumns() const
{
    QList<int> out;
    if (!view()->selectionModel() || m_kind == Kind::List)
        return out;
    // The selection model lists a column only when it is selected in every row, so single selected
    // cells add nothing here.
    for (const QModelIndex& i : view()->selectionModel()->selectedColumns())
        out.append(i.column());
    return out;
}

QList<int> ItemViewAccessible::selectedRows() const
{
    QList<int> out;
    if (!view()->selectionModel())
        return out;
    for (const QModelIndex& i : view()->selectionModel()->selectedRows()) {
        // Selected nodes under a closed branch have no visible row and are left out, so this list
        // can be shorter than the selection.
        if (const int row = visualRow(i); row >= 0)
            out.append(row);
    }
    // The selection model gives rows in the order of its ranges, not from top to bottom.
    std::sort(out.begin(), out.end());
    return out;
}

int ItemViewAccessible::selectedColumnCount() const
{
    return int(selectedColumns().size());
}

int ItemViewAccessible::selectedRowCount() const
{
    return int(selectedRows().size());
}

bool ItemViewAccessible::isColumnSelected(int column) const
{
    return m_kind != Kind::List && view()->selectionModel()
           && view()->selectionModel()->isColumnSelected(column, view()->rootIndex());
}

bool ItemViewAccessible::isRowSelected(int row) const
{
    const QModelIndex i = indexAt(row, 0);
    // The visible row is first turned into an index, since the selection model counts rows under
    // their own parent: in a tree, visible row 3 may be row 1 at the top level.
    return i.isValid() && view()->selectionModel() && view()->selectionModel()->isRowSelected(i.row(), i.parent());
}

bool ItemViewAccessible::selectRow(int row)
{
    const QModelIndex i = indexAt(row, 0);
    if (!i.isValid() || !view()->selectionModel() || view()->selectionMode() == QAbstractItemView::NoSelection)
        return false;
    // The selection model does not enforce the view's mode itself. With row 0 selected, choosing
    // row 2 leaves only row 2 in single mode; in the other modes row 2 is added.
    const bool single = view()->selectionMode() == QAbstractItemView::SingleSelection;
    view()->selectionModel()->select(i, (single ? QItemSelectionModel::ClearAndSelect : QItemSelectionModel::Select)
                                            | QItemSelectionModel::Rows);
    return true;
}

bool ItemViewAccessible::unselectRow(int row)
{
    const QModelIndex i = indexAt(row, 0);
    if (!i.isValid() || !view()->selectionModel())
        return false;
    view()->selectionModel()->select(i, QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
    return true;
}

bool ItemViewAccessible::selectColumn(int)
{
    // Whole rows are what these views select.
    return false;
}

bool ItemViewAccessible::unselectColumn(int)
{
    return false;
}

void ItemViewAccessible::modelChange(QAccessibleTableModelChangeEvent*)
{
    // The event's details are not used: any change leads to the same two steps. A view that got
    // another model is noticed here, since the watcher's connections reach only the model it
    // already follows.
    m_watcher->follow();
    m_lookupStale = true;
}

void ItemViewAccessible::tellFocus()
{
    QAccessibleInterface* cell = focusChild();
    // The event names the cell by its child number, so a cell without one cannot be told; the same
    // return covers a view without focus or current cell.
    const int child = cell ? indexOfChild(cell) : -1;
    if (child < 0 || !QAccessible::isActive())
        return;
    QAccessibleEvent event(view(), QAccessible::Focus);
    event.setChild(child);
    QAccessible::updateAccessibility(&event);
}

void ItemViewAccessible::checksChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight)
{
    if (!topLeft.isValid())
        return;
    // Drops the cells whose entries are gone, so the loop below meets only valid indexes.
    refreshLookup();
    const QModelIndex parent = topLeft.parent();
    // Only kept cells are looked at: one that was never asked for has no earlier tick to compare
    // with and reads the right one when it is made.
    for (const Kept& k : std::as_const(m_cells)) {
        const QModelIndex i = k.index;
        // A changed range lies under a single parent, so equal row numbers in another branch of a
        // tree must not match.
        if (i.parent() != parent || i.row() < topLeft.row() || i.row() > bottomRight.row()
            || i.column() < topLeft.column() || i.column() > bottomRight.column())
            continue;
        // The list holds only cells made by cellFor, which makes this cast valid.
        auto* cell = static_cast<CellAccessible*>(QAccessible::accessibleInterface(k.id));
        if (!cell || !cell->tickChanged())
            continue;
        QAccessible::State changed;
        // This marks which state has changed, not its new value: it is set for a cleared tick too,
        // and the reader asks the cell for the present one.
        changed.checked = true;
        QAccessibleStateChangeEvent event(cell, changed);
        QAccessible::updateAccessibility(&event);
    }
}
