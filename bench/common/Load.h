// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QFile>

#include <cstdio>

// The machine's load, printed before and after the figures: on a shared machine a figure means
// little without it.
namespace Load {

// The 1, 5 and 15 minute load averages, as the kernel gives them.
inline QByteArray averages()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    if (!f.open(QIODevice::ReadOnly))
        return "unknown";
    const QList<QByteArray> fields = f.readAll().split(' ');
    return fields.size() < 3 ? QByteArray("unknown") : fields.mid(0, 3).join(' ');
}

inline void print(const char* when)
{
    std::printf("load average %s: %s\n", when, averages().constData());
}

} // namespace Load
