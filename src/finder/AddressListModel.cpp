// SPDX-License-Identifier: GPL-3.0-or-later
#include "AddressListModel.h"

#include "Language.h"

// Keeps the entries in one list and tells attached views of every change through Qt's model
// signals. Adding, clearing and removing run between begin and end calls, so a view's row count
// stays in step with the list; tick changes go out as dataChanged. Rows shift when entries leave,
// so removal goes by id, and the id counter runs on through clear(), so an old id never names a
// later entry. data() gives the displayed() form of an address, texts() the stored one.
AddressListModel::AddressListModel(Ticks ticks, QObject* parent) : QAbstractListModel(parent), m_ticks(ticks) {}

int AddressListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_entries.size());
}

QVariant AddressListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_entries.size())
        return {};
    const Entry& e = m_entries.at(index.row());
    if (role == Qt::DisplayRole)
        return displayed(e.address);
    if (role == Qt::CheckStateRole && m_ticks == Ticks::Checkable)
        return e.checked ? Qt::Checked : Qt::Unchecked;
    return {};
}

Qt::ItemFlags AddressListModel::flags(const QModelIndex& index) const
{
    Qt::ItemFlags f = QAbstractListModel::flags(index);
    if (index.isValid() && m_ticks == Ticks::Checkable)
        f |= Qt::ItemIsUserCheckable;
    return f;
}

bool AddressListModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || index.row() >= m_entries.size() || role != Qt::CheckStateRole || m_ticks != Ticks::Checkable)
        return false;
    // A partially checked value counts as unticked.
    m_entries[index.row()].checked = value.toInt() == Qt::Checked;
    emit dataChanged(index, index, {Qt::CheckStateRole});
    return true;
}

void AddressListModel::append(const QStringList& addresses)
{
    if (addresses.isEmpty())
        return;
    const int first = int(m_entries.size());
    // The last row is inclusive: with 3 entries and 2 new ones, rows 3 to 4 are announced.
    beginInsertRows({}, first, first + int(addresses.size()) - 1);
    m_entries.reserve(m_entries.size() + addresses.size());
    for (const QString& a : addresses)
        m_entries.append({a, m_nextId++, false});
    endInsertRows();
}

void AddressListModel::clear()
{
    beginResetModel();
    m_entries.clear();
    endResetModel();
}

QStringList AddressListModel::texts() const
{
    QStringList out;
    out.reserve(m_entries.size());
    for (const Entry& e : m_entries)
        out.append(e.address);
    return out;
}

void AddressListModel::setChecked(int first, int last, bool checked)
{
    // On an empty list this gives -1, so the next check returns before a row is touched.
    last = qMin(last, int(m_entries.size()) - 1);
    if (first > last || m_ticks != Ticks::Checkable)
        return;
    for (int i = first; i <= last; ++i)
        m_entries[i].checked = checked;
    emit dataChanged(index(first), index(last), {Qt::CheckStateRole});
}

void AddressListModel::removeIds(const QSet<quint64>& ids)
{
    // Runs of leaving rows go in one step each, from the bottom, so the rows above keep their places.
    for (int row = int(m_entries.size()) - 1; row >= 0;) {
        if (!ids.contains(m_entries.at(row).id)) {
            --row;
            continue;
        }
        // If rows 1, 2 and 4 of 0 to 4 leave, row 4 goes first, then 1 to 2 together.
        int first = row;
        while (first > 0 && ids.contains(m_entries.at(first - 1).id))
            --first;
        beginRemoveRows({}, first, row);
        m_entries.remove(first, row - first + 1);
        endRemoveRows();
        row = first - 1;
    }
}
