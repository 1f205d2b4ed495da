// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QSet>
#include <QStringList>

// The finder's lists: addresses in the order they were added, never sorted, optionally with a
// tick each. Entries are appended a batch at a time, since a list may hold 100,000 of them.
class AddressListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum class Ticks { None, Checkable };
    explicit AddressListModel(Ticks ticks, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;

    void append(const QStringList& addresses);
    void clear();
    QString text(int row) const { return m_entries.at(row).address; }
    QStringList texts() const;
    bool isChecked(int row) const { return m_entries.at(row).checked; }
    // Rows first..last (inclusive) take the tick.
    void setChecked(int first, int last, bool checked);
    // An entry keeps its id while rows before it come and go; a new search gives new ids.
    quint64 idAt(int row) const { return m_entries.at(row).id; }
    void removeIds(const QSet<quint64>& ids);

private:
    struct Entry {
        QString address;
        quint64 id = 0;
        bool checked = false;
    };
    QList<Entry> m_entries;
    quint64 m_nextId = 1;
    Ticks m_ticks;
};
