// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <cstdio>

// Messages of the command line: every error is exactly one line on stderr, whatever the
// values in it hold.
inline void printError(const QString& message)
{
    QString line = message;
    line.replace(u'\n', u' ').replace(u'\r', u' ');
    std::fputs(line.toLocal8Bit().append('\n').constData(), stderr);
    std::fflush(stderr);
}

inline void printOut(const QString& text)
{
    std::fputs(text.toUtf8().constData(), stdout);
    std::fflush(stdout);
}
