// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "LogRow.h"

#include <QPersistentModelIndex>
#include <QPixmap>
#include <QTableView>

class EventLogModel;

// The main window's event log: three columns, the event's picture in front of its text,
// whole rows selected, nothing editable. Sorting stays off until the first header click and
// on from then; every header sorts by address.
class EventLogView : public QTableView {
    Q_OBJECT
public:
    explicit EventLogView(QWidget* parent = nullptr);
    ~EventLogView() override;

    void AddLogEntry(const QString& email, const QString& nickname, const QString& eventText, int imageIndex);
    void clearLog();
    void setHeaderTexts(const QString& c1, const QString& c2, const QString& c3);
    // Column widths from the list's own width, in twips: W / 3.1, W / 3, W / 3.
    void divideColumns();

    bool isSorted() const;
    Qt::SortOrder sortOrder() const;

    int rowCount() const;
    // The row shown at this position, from the top; an empty row out of range. It hides
    // QTableView::rowAt(y), which remains reachable by its qualified name.
    LogRow rowAt(int visualRow) const;

    // Tiled behind the rows from the first row's top; the row height follows the picture's
    // band height (half its height), so every row sits on exactly one band.
    void setBackgroundPicture(const QPixmap& picture);
    void clearBackgroundPicture();
    QPixmap backgroundPicture() const { return m_background; }

    void setGridLines(bool on);

signals:
    void ItemClick(const QString& email);
    // The newest row, once it is in view: once a pass of the event loop, however many came.
    void NewestShown(const QString& email, const QString& nickname, const QString& eventText);

protected:
    void paintEvent(QPaintEvent* event) override;
    // Enter on the current row opens a conversation, as a click on it does, when that row is
    // in sight and highlighted; otherwise it only brings the row into sight, highlighted.
    void keyPressEvent(QKeyEvent* event) override;
    // Focus from the keyboard lands on a row in sight, highlighted.
    void focusInEvent(QFocusEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void initViewItemOption(QStyleOptionViewItem* option) const override;

private:
    void headerClicked(int section);
    void scrollToNewest();
    bool inSight(int row) const;
    // Makes the current row one the user can see, highlighted; the newest row when it is in sight.
    void showCurrentRow();
    // The last column gives up what a vertical scroll bar takes, so no horizontal one shows.
    void fitLastColumn();

    EventLogModel* m_model;
    QPixmap m_background;
    QPersistentModelIndex m_newest;
    bool m_scrollPending = false;
};
