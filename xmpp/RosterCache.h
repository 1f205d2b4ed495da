// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Roster.h"

#include <QString>

#include <optional>

// The roster as the server last gave it, with its version (XEP-0237), kept in the user's cache
// folder: a restart or a reconnect asks the server only whether that version still holds,
// instead of fetching every item again. Written whole to a temporary file that then replaces
// the old one, so it is never half-written, and only for the user (0600, in a 0700 folder); a
// file that cannot be read, is not a regular file or fails any check an item from the server
// must pass is ignored (and never replaced), and the roster fetched anew.
class RosterCache {
public:
    struct Data {
        QString version;
        QList<RosterItem> items;
    };

    explicit RosterCache(const QString& account);
    QString path() const { return m_path; }

    // Empty when there is none; *problem says why a file that is there cannot be used.
    std::optional<Data> load(QString* problem) const;
    bool save(const Data& data, QString* problem) const;

    // A cache file larger than this is not read.
    static constexpr qint64 maxBytes = 64 * 1024 * 1024;

private:
    QString m_account;
    QString m_path;
};
