// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QJsonArray>
#include <QString>
#include <QStringList>

// The record of the calls received on the messenger interface, each as `Method(arg, arg)` with
// the arguments as compact JSON. Only the newest entries are kept, so a long run cannot grow
// without bound.
class OperationLog {
public:
    static constexpr qsizetype capacity = 100000;

    static QString format(const QString& method, const QJsonArray& args);
    void record(const QString& method, const QJsonArray& args = {});
    const QStringList& entries() const { return m_entries; }
    void clear() { m_entries.clear(); }

private:
    QStringList m_entries;
};
