// SPDX-License-Identifier: GPL-3.0-or-later
#include "OperationLog.h"

#include "Values.h"

namespace {

// Turns each bus call into one text entry and keeps the newest entries beside a running byte
// total. format() renders the arguments one by one through argument(), and record() stores the
// result, then trims. The total stays right only while adding and dropping an entry both count it
// with bytesOf().
QString argument(const QJsonValue& v)
{
    if (!v.isString())
        return Values::json(v);
    const QString text = v.toString();
    if (text.size() <= OperationLog::argumentChars)
        return Values::json(v);
    // Steps back one unit when the cut would split a surrogate pair, keeping 999 instead of 1000.
    qsizetype cut = OperationLog::argumentChars;
    if (text.at(cut - 1).isHighSurrogate())
        --cut;
    return Values::json(QJsonValue(text.left(cut))) + QStringLiteral("... (%1 characters)").arg(text.size());
}

} // namespace

QString OperationLog::format(const QString& method, const QJsonArray& args)
{
    QStringList parts;
    parts.reserve(args.size());
    for (const QJsonValue& v : args)
        parts << argument(v);
    return method + u'(' + parts.join(QStringLiteral(", ")) + u')';
}

// An entry of 10 characters counts as 10 * 2 + 32 = 52 bytes.
qsizetype OperationLog::bytesOf(const QString& entry)
{
    // The characters, and what the list and the string's header take besides.
    return entry.size() * qsizetype(sizeof(QChar)) + 32;
}

void OperationLog::record(const QString& method, const QJsonArray& args)
{
    QString entry = format(method, args);
    m_bytes += bytesOf(entry);
    m_entries.append(std::move(entry));
    // Drops the oldest first. The last entry stays even if it exceeds the budget alone.
    while (m_entries.size() > capacity || (m_bytes > budgetBytes && m_entries.size() > 1)) {
        m_bytes -= bytesOf(m_entries.first());
        m_entries.removeFirst();
    }
}

void OperationLog::clear()
{
    m_entries.clear();
    m_bytes = 0;
}
