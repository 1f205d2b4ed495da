// SPDX-License-Identifier: GPL-3.0-or-later
#include "EventLogModel.h"

#include "Language.h"
#include "LogImages.h"

#include <algorithm>
#include <numeric>

EventLogModel::EventLogModel(QObject* parent) : QAbstractTableModel(parent) {}

int EventLogModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int EventLogModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

int EventLogModel::arrivalAt(int shownRow) const
{
    return m_sorted ? m_shown[size_t(shownRow)] : shownRow;
}

const LogRow& EventLogModel::rowAt(int shownRow) const
{
    return m_rows[size_t(arrivalAt(shownRow))];
}

QVariant EventLogModel::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const LogRow& row = rowAt(index.row());
    // Display text only, no tool tips: a tool tip would read a nickname such as "<b>x</b>"
    // as markup, and names come from other people.
    if (role == Qt::DisplayRole) {
        switch (index.column()) {
        case EmailColumn:
            return displayed(row.email);
        case NicknameColumn:
            return displayed(row.nickname);
        default:
            return row.eventText;
        }
    }
    if (role == Qt::DecorationRole && index.column() == EventColumn) {
        const QIcon icon = LogImages::icon(row.imageIndex);
        return icon.isNull() ? QVariant() : QVariant(icon);
    }
    return {};
}

QVariant EventLogModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < ColumnCount)
        return m_headers[section];
    return QAbstractTableModel::headerData(section, orientation, role);
}

Qt::ItemFlags EventLogModel::flags(const QModelIndex& index) const
{
    // Never editable: a row records what happened and is not the user's to rewrite.
    return QAbstractTableModel::flags(index) & ~Qt::ItemIsEditable;
}

void EventLogModel::setHeaderTexts(const QString& c1, const QString& c2, const QString& c3)
{
    m_headers[EmailColumn] = c1;
    m_headers[NicknameColumn] = c2;
    m_headers[EventColumn] = c3;
    emit headerDataChanged(Qt::Horizontal, EmailColumn, EventColumn);
}

// Addresses compare without regard to case, as the messenger treats them (two spellings are
// one contact). Rows of the same address keep the order they came in, whichever way the log
// is sorted, so each contact's part of the log still reads oldest first.
bool EventLogModel::shownBefore(const QString& ea, int a, const QString& eb, int b) const
{
    const int c = ea.compare(eb, Qt::CaseInsensitive);
    if (c == 0)
        return a < b;
    return m_order == Qt::AscendingOrder ? c < 0 : c > 0;
}

QString EventLogModel::intern(const QString& text)
{
    auto it = m_texts.constFind(text);
    if (it != m_texts.constEnd())
        return *it;
    m_texts.insert(text);
    return text;
}

int EventLogModel::append(const QString& email, const QString& nickname, const QString& eventText, int imageIndex)
{
    const int arrival = int(m_rows.size());
    int shown = arrival;
    LogRow row{intern(email), intern(nickname), eventText, imageIndex};
    if (m_sorted) {
        // Being the newest, the row goes after every row of the same address.
        auto pos = std::upper_bound(m_shown.begin(), m_shown.end(), arrival, [&](int a, int b) {
            return shownBefore(row.email, a, m_rows[size_t(b)].email, b);
        });
        shown = int(pos - m_shown.begin());
        beginInsertRows({}, shown, shown);
        m_rows.push_back(std::move(row));
        m_shown.insert(m_shown.begin() + shown, arrival);
    } else {
        beginInsertRows({}, shown, shown);
        m_rows.push_back(std::move(row));
    }
    endInsertRows();
    return shown;
}

void EventLogModel::clear()
{
    beginResetModel();
    m_rows.clear();
    m_shown.clear();
    m_texts.clear();
    endResetModel();
}

void EventLogModel::sortByEmail(Qt::SortOrder order)
{
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList before = persistentIndexList();
    std::vector<int> beforeArrival;
    beforeArrival.reserve(size_t(before.size()));
    for (const QModelIndex& i : before)
        beforeArrival.push_back(arrivalAt(i.row()));

    std::vector<int> shown(m_rows.size());
    std::iota(shown.begin(), shown.end(), 0);
    m_order = order;
    m_sorted = true;
    std::sort(shown.begin(), shown.end(), [this](int a, int b) {
        return shownBefore(m_rows[size_t(a)].email, a, m_rows[size_t(b)].email, b);
    });
    m_shown = std::move(shown);

    if (!before.isEmpty()) {
        std::vector<int> whereShown(m_rows.size());
        for (size_t s = 0; s < m_shown.size(); ++s)
            whereShown[size_t(m_shown[s])] = int(s);
        QModelIndexList after;
        after.reserve(before.size());
        for (qsizetype i = 0; i < before.size(); ++i)
            after.append(index(whereShown[size_t(beforeArrival[size_t(i)])], before[i].column()));
        changePersistentIndexList(before, after);
    }
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}
