// SPDX-License-Identifier: GPL-3.0-or-later
#include "OperationLog.h"

#include "Values.h"

// Turns each call into one line of text and appends it to a list that, once full, drops its oldest
// line first.
QString OperationLog::format(const QString& method, const QJsonArray& args)
{
    QStringList parts;
    parts.reserve(args.size());
    for (const QJsonValue& v : args)
        parts << Values::json(v);
    return method + u'(' + parts.join(QStringLiteral(", ")) + u')';
}

void OperationLog::record(const QString& method, const QJsonArray& args)
{
    // Room is made before the append, so the list never passes capacity.
    if (m_entries.size() >= capacity)
        m_entries.removeFirst();
    m_entries.append(format(method, args));
}
