// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QAccessibleWidget>
#include <QHash>
#include <QList>
#include <QModelIndex>
#include <QPersistentModelIndex>
#include <QPointer>

class QAbstractItemView;
class QHeaderView;
class ItemViewWatcher;

// What a screen reader is told of one of our item views (the log's table, the monitor's tree,
// the finder's list): its header cells, its rows and cells, and, after them, the view's own
// parts (the scroll bars' frames), which claim the view as their parent and so must be among
// its children. A cell with a tick is checkable, says whether it is ticked, ticks by its
// "toggle" action, and tells when its tick changes.
//
// The children are numbered as the toolkit's item views number them in the focus and selection
// events they send: a table has a header row and a header column (the corner first), a tree a
// header row, a list none; the rows follow, a row's cells in column order.
class ItemViewAccessible : public QAccessibleWidget, public QAccessibleTableInterface {
public:
    explicit ItemViewAccessible(QAbstractItemView* view);
    ~ItemViewAccessible() override;

    // Used for this view from now on, in place of the toolkit's.
    static void install(QAbstractItemView* view);

    enum class Kind { Table, Tree, List };

    QAbstractItemView* view() const;
    Kind kind() const { return m_kind; }

    // QAccessibleInterface
    void* interface_cast(QAccessible::InterfaceType type) override;
    QAccessible::Role role() const override;
    int childCount() const override;
    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QAccessibleInterface* childAt(int x, int y) const override;
    QAccessibleInterface* focusChild() const override;

    // QAccessibleTableInterface
    QAccessibleInterface* caption() const override { return nullptr; }
    QAccessibleInterface* summary() const override { return nullptr; }
    QAccessibleInterface* cellAt(int row, int column) const override;
    int columnCount() const override;
    int rowCount() const override;
    QString columnDescription(int column) const override;
    QString rowDescription(int row) const override;
    int selectedCellCount() const override;
    int selectedColumnCount() const override;
    int selectedRowCount() const override;
    QList<QAccessibleInterface*> selectedCells() const override;
    QList<int> selectedColumns() const override;
    QList<int> selectedRows() const override;
    bool isColumnSelected(int column) const override;
    bool isRowSelected(int row) const override;
    bool selectRow(int row) override;
    bool selectColumn(int column) override;
    bool unselectRow(int row) override;
    bool unselectColumn(int column) override;
    void modelChange(QAccessibleTableModelChangeEvent* event) override;

    // The row a cell is shown on (for a tree, counted over the items that are open to view);
    // -1 when it is not shown.
    int visualRow(const QModelIndex& index) const;
    QModelIndex indexAt(int visualRow, int column) const;
    QHeaderView* header(Qt::Orientation orientation) const;
    // The interface of the cell of this index, made once and kept while the index lives.
    QAccessibleInterface* cellFor(const QModelIndex& index) const;
    QAccessibleInterface* headerCell(Qt::Orientation orientation, int section) const;
    // The model's ticks changed in these cells: the cells a reader knows of say so.
    void checksChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight);
    // The cell the user stands on is told as the focus, when the view has it.
    void tellFocus();
    // The rows moved, came or went: the kept cells are looked up anew, and those whose rows are
    // gone go at once, before a reader can ask a cell that no longer stands for anything.
    void rowsMoved()
    {
        m_lookupStale = true;
        refreshLookup();
    }

private:
    int headerRows() const;
    int headerColumns() const;
    int cellChildren() const;
    QWidgetList parts() const;
    void refreshLookup() const;

    Kind m_kind;
    QPointer<ItemViewWatcher> m_watcher;
    struct Kept {
        QPersistentModelIndex index;
        QAccessible::Id id;
    };
    mutable QList<Kept> m_cells;
    mutable QHash<QModelIndex, QAccessible::Id> m_lookup;
    mutable bool m_lookupStale = false;
    mutable QHash<int, QAccessible::Id> m_headers;
};
