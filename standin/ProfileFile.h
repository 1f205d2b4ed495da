// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Profile.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

// The profile on disk: the profile file in the documented format, and beside it a journal of
// the changes made since the file was last written. A change appends one line to the journal,
// so it costs the same however large the profile is; now and then, and at a clean stop, the
// journal is folded back into the file (written whole, in one step) and removed.
//
// Reading never writes. The journal's first line names the file it continues (its SHA-256),
// so a journal left by a stop between writing the file and removing the journal is known to be
// in the file already, and a change cut off by a crash (a last line without its line break) is
// set aside. Neither is taken for a corrupt profile.
class ProfileFile {
public:
    explicit ProfileFile(QString path) : m_path(std::move(path)) {}
    ProfileFile(ProfileFile&& other) noexcept;
    ProfileFile& operator=(ProfileFile&&) = delete;
    ~ProfileFile();

    // The largest profile (and journal) that is read at all.
    static constexpr qint64 maxBytes = qint64(256) * 1024 * 1024;

    // The default place: profile.json in the stand-in's data directory.
    static QString defaultPath();

    const QString& path() const { return m_path; }
    QString journalPath() const { return m_path + QStringLiteral(".journal"); }

    enum class Load { Read, Missing, Refused };
    // Reads the profile and replays its journal. Missing leaves *profile alone; Refused sets
    // *fault to a one-line description. Anything set aside is told in *notes, one line each.
    // Refuses a place that could never be written as well, so nothing is served that would
    // not be kept.
    Load load(Profile* profile, QString* fault, QStringList* notes = nullptr);

    // Keeps one change before it is made: `before` is the profile without it. The change is
    // appended to the journal whole, or, with no journal to continue yet, the profile is written
    // whole with the change. Returns false with the system's reason in *error, and then nothing
    // of the change is kept and the disk holds what it held before.
    bool record(const ProfileChange& change, const Profile& before, QString* error);
    // The journal has outgrown the file: time to fold it. After a fold that failed, not before
    // the journal has grown a little further, so a disk that stays full is not tried at every
    // change.
    bool foldDue() const;
    // Writes the whole profile and removes the journal. Whole or not at all: on failure the file
    // and the journal stay exactly as they were.
    bool fold(const Profile& now, QString* error);
    // A journal is on disk (this run's or one set aside): a clean stop folds it.
    bool hasJournal() const { return m_journalOnDisk; }

private:
    bool openJournal(QString* error);
    bool append(const QByteArray& line, QString* error);
    void closeJournal();

    QString m_path;
    QByteArray m_base; // SHA-256 of the file as on disk; empty when it must be written first
    qint64 m_fileBytes = 0;
    int m_journal = -1;
    qint64 m_journalBytes = 0; // what the journal holds that is whole
    bool m_journalOnDisk = false;
    bool m_journalReusable = false; // the journal on disk continues m_base: append to it
    bool m_journalBroken = false; // a change half written that could not be taken back
    qint64 m_foldAgainAt = 0; // the journal's size at which a failed fold is tried again
};
