// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "LogRow.h"

#include <QAbstractTableModel>
#include <QSet>

#include <vector>

// The rows of the event log, in order of arrival, and the order they are shown in.
// Once sorted the log stays sorted: a new row is placed by its address as it comes in, which
// costs a binary search instead of a re-sort of everything per event.
class EventLogModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { EmailColumn, NicknameColumn, EventColumn, ColumnCount };

    explicit EventLogModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    void setHeaderTexts(const QString& c1, const QString& c2, const QString& c3);

    // Returns the shown row the new row landed on.
    int append(const QString& email, const QString& nickname, const QString& eventText, int imageIndex);
    void clear();

    // Switches sorting on (for good) and orders by address in the given direction.
    void sortByEmail(Qt::SortOrder order);
    bool isSorted() const { return m_sorted; }
    Qt::SortOrder sortOrder() const { return m_order; }

    const LogRow& rowAt(int shownRow) const;

private:
    int arrivalAt(int shownRow) const;
    bool shownBefore(const QString& ea, int a, const QString& eb, int b) const;
    QString intern(const QString& text);

    std::vector<LogRow> m_rows;  // order of arrival
    std::vector<int> m_shown;    // arrival numbers in shown order, kept only while sorted
    bool m_sorted = false;
    Qt::SortOrder m_order = Qt::AscendingOrder;
    QString m_headers[ColumnCount];
    // A log repeats the same few addresses and names; sharing them keeps a long log small.
    QSet<QString> m_texts;
};
