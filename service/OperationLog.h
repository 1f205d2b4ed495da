// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QJsonArray>
#include <QString>
#include <QStringList>

// The record of the calls received on the messenger interface, each as `Method(arg, arg)` with
// the arguments as compact JSON. Bounded whatever callers send: a long text argument is kept as
// its beginning and its length, and only the newest entries are kept, at most `capacity` of them
// and at most `budgetBytes` all together, so no caller can make it grow without bound.
class OperationLog {
public:
    static constexpr qsizetype capacity = 100000;
    // The characters of a text argument that are kept; a longer one is followed by
    // `... (N characters)`, N its whole length.
    static constexpr qsizetype argumentChars = 1000;
    static constexpr qsizetype budgetBytes = 16 * 1024 * 1024;

    static QString format(const QString& method, const QJsonArray& args);
    void record(const QString& method, const QJsonArray& args = {});
    const QStringList& entries() const { return m_entries; }
    // What the entries take, as counted against the budget.
    qsizetype bytes() const { return m_bytes; }
    void clear();

private:
    static qsizetype bytesOf(const QString& entry);

    QStringList m_entries;
    qsizetype m_bytes = 0;
};
