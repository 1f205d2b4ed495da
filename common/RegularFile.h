// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

// The programs' own files (settings, profiles, journals, caches) are read and written only where
// a regular file stands, or a symbolic link to one. Anything else at the path (a FIFO, a device
// or a link to one, a folder, a socket, a link to nothing) is neither read nor replaced: opening
// a FIFO would wait for ever, and a write through a device link would, as root, put a regular
// file in the device's place. Nothing here ever blocks: a path is looked at before it is opened,
// a file is opened without waiting and checked again on its descriptor, so one swapped in
// between is refused as well.
namespace RegularFile {

enum class Kind {
    Missing, // nothing there (or a plain file on the way): a reader takes its defaults, a writer
             // makes the file, or says which file stands in the way
    Regular, // a regular file, or a symbolic link to one
    Directory,
    Fifo,
    CharacterDevice,
    BlockDevice,
    Socket,
    DanglingLink, // a symbolic link to nothing, or a loop of links
    Unreachable, // cannot be looked at (a folder on the way refuses): see error
    Unknown,
};

struct Standing {
    Kind kind = Kind::Missing;
    int error = 0; // the system's error number for Unreachable
    // A file that may be read, or made.
    bool usable() const { return kind == Kind::Missing || kind == Kind::Regular; }
};

// What stands at path, looked at without opening it.
Standing look(const QString& path);

// Why a standing is not usable, as a clause: "it is a FIFO, not a regular file".
QString describe(const Standing& standing);

struct Contents {
    enum Status { Read, Missing, Refused } status = Missing;
    QByteArray bytes;
    // What stands there; Regular also for a file refused for its size or a failed read.
    Standing standing;
    // For Refused, a clause saying why: "it is a FIFO, not a regular file".
    QString why;
};

// Reads the regular file at path, of at most maxBytes.
Contents read(const QString& path, qint64 maxBytes);

enum class Access {
    // As the umask makes it; a file already there keeps its permissions.
    Shared,
    // Only for the user: the file 0600, tightened if it was wider, and folders made for it 0700.
    Private,
};

// Puts bytes at path whole or not at all: a temporary file beside it, every write, the flush to
// the disk and the close checked, then renamed over it. Through a symbolic link the file it
// names is replaced, so the link stays a link. Missing folders on the way are made. False, with
// a clause saying why in *why, when the file cannot be written or is not a regular file; then
// whatever is at path is untouched.
bool write(const QString& path, const QByteArray& bytes, Access access, QString* why, Standing* standing = nullptr);

// Makes folder (and those above it) if missing; with Private, new ones are 0700.
bool makeFolders(const QString& folder, Access access, QString* why);

// Makes the program's own folder, 0700, or tightens it to 0700 if it is the user's and wider.
// For a folder the program names itself, never one the user chose for it.
bool makePrivateFolder(const QString& folder, QString* why);

// The file a path names through any symbolic links (the path itself if it is none).
QString finalPath(const QString& path);

} // namespace RegularFile
