// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// Blank: nothing but space characters (tabs and line breaks count as text).
inline bool isBlank(const QString& text)
{
    for (QChar c : text) {
        if (c != QLatin1Char(' '))
            return false;
    }
    return true;
}
