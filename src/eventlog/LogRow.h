// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// One line of the event log. It holds nothing of the contact but the address text, so a row
// stays valid whatever becomes of the contact later.
struct LogRow {
    QString email;
    QString nickname;
    QString eventText;
    int imageIndex = 0; // 1-based into the log's ten pictures

    friend bool operator==(const LogRow&, const LogRow&) = default;
};
