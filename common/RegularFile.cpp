// SPDX-License-Identifier: GPL-3.0-or-later
#include "RegularFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace RegularFile {

namespace {

QByteArray native(const QString& path)
{
    return QFile::encodeName(path);
}

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

Kind kindOf(mode_t mode)
{
    if (S_ISREG(mode))
        return Kind::Regular;
    if (S_ISDIR(mode))
        return Kind::Directory;
    if (S_ISFIFO(mode))
        return Kind::Fifo;
    if (S_ISCHR(mode))
        return Kind::CharacterDevice;
    if (S_ISBLK(mode))
        return Kind::BlockDevice;
    if (S_ISSOCK(mode))
        return Kind::Socket;
    return Kind::Unknown;
}

// Whether a standing came through a symbolic link, for the wording only.
struct Seen {
    Standing standing;
    bool link = false;
};

Seen lookAt(const QString& path)
{
    const QByteArray p = native(path);
    struct stat st = {};
    if (::lstat(p.constData(), &st) != 0) {
        // Under a plain file nothing can be there: a writer finds the file on its way.
        if (errno == ENOENT || errno == ENOTDIR)
            return {{Kind::Missing, 0}};
        return {{Kind::Unreachable, errno}};
    }
    if (!S_ISLNK(st.st_mode))
        return {{kindOf(st.st_mode), 0}};
    if (::stat(p.constData(), &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR || errno == ELOOP)
            return {{Kind::DanglingLink, 0}, true};
        return {{Kind::Unreachable, errno}, true};
    }
    return {{kindOf(st.st_mode), 0}, true};
}

QString describeSeen(const Seen& seen)
{
    QString what;
    switch (seen.standing.kind) {
    case Kind::Missing:
    case Kind::Regular:
        return {};
    case Kind::DanglingLink:
        return QStringLiteral("it is a link to nothing");
    case Kind::Unreachable:
        return QStringLiteral("cannot be looked at (%1)").arg(systemError(seen.standing.error));
    case Kind::Directory:
        what = QStringLiteral("a directory");
        break;
    case Kind::Fifo:
        what = QStringLiteral("a FIFO");
        break;
    case Kind::CharacterDevice:
        what = QStringLiteral("a character device");
        break;
    case Kind::BlockDevice:
        what = QStringLiteral("a block device");
        break;
    case Kind::Socket:
        what = QStringLiteral("a socket");
        break;
    case Kind::Unknown:
        return seen.link ? QStringLiteral("it is a link to something other than a regular file")
                         : QStringLiteral("it is not a regular file");
    }
    return seen.link ? QStringLiteral("it is a link to %1, not to a regular file").arg(what)
                     : QStringLiteral("it is %1, not a regular file").arg(what);
}

QString tooLarge(qint64 maxBytes)
{
    if (maxBytes >= 1024 * 1024)
        return QStringLiteral("it is larger than %1 MB, more than such a file ever needs").arg(maxBytes >> 20);
    return QStringLiteral("it is larger than %1 bytes, more than such a file ever needs").arg(maxBytes);
}

bool fail(QString* why, const QString& text)
{
    if (why)
        *why = text;
    return false;
}

} // namespace

Standing look(const QString& path)
{
    return lookAt(path).standing;
}

QString describe(const Standing& standing)
{
    return describeSeen({standing, false});
}

Contents read(const QString& path, qint64 maxBytes)
{
    Contents c;
    // A device, FIFO or socket is never opened at all: opening some devices does something.
    const Seen seen = lookAt(path);
    c.standing = seen.standing;
    if (seen.standing.kind == Kind::Missing)
        return c;
    if (seen.standing.kind != Kind::Regular) {
        c.status = Contents::Refused;
        c.why = describeSeen(seen);
        return c;
    }
    // Swapped for a FIFO since the look, it opens at once all the same, and fails the check below.
    const int fd = ::open(native(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        const int error = errno;
        if (error == ENOENT) {
            c.standing = {Kind::Missing, 0};
            return c;
        }
        c.status = Contents::Refused;
        c.why = QStringLiteral("cannot be read (%1)").arg(systemError(error));
        return c;
    }
    c.status = Contents::Refused;
    struct stat st = {};
    if (::fstat(fd, &st) != 0) {
        c.why = QStringLiteral("cannot be read (%1)").arg(systemError(errno));
    } else if (!S_ISREG(st.st_mode)) {
        c.standing = {kindOf(st.st_mode), 0};
        c.why = describe(c.standing);
    } else if (st.st_size > maxBytes) {
        c.why = tooLarge(maxBytes);
    } else {
        c.status = Contents::Read;
        c.bytes.resize(qsizetype(st.st_size));
        qsizetype got = 0;
        for (;;) {
            // It may still be growing: read on, but never past the limit.
            if (got == c.bytes.size())
                c.bytes.resize(qsizetype(std::min<qint64>(qint64(got) + 65536, maxBytes + 1)));
            const ssize_t n = ::read(fd, c.bytes.data() + got, size_t(c.bytes.size() - got));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                c.status = Contents::Refused;
                c.why = QStringLiteral("cannot be read (%1)").arg(systemError(errno));
                c.bytes.clear();
                break;
            }
            got += n;
            if (n == 0) {
                c.bytes.truncate(got);
                break;
            }
            if (got > maxBytes) {
                c.status = Contents::Refused;
                c.why = tooLarge(maxBytes);
                c.bytes.clear();
                break;
            }
        }
    }
    ::close(fd);
    return c;
}

QString finalPath(const QString& path)
{
    QFileInfo info(path);
    for (int depth = 0; depth < 32 && info.isSymLink(); ++depth)
        info.setFile(info.symLinkTarget());
    return info.filePath();
}

bool makeFolders(const QString& folder, Access access, QString* why)
{
    const QString absolute = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    struct stat st = {};
    if (::stat(native(absolute).constData(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            return true;
        return fail(why, QStringLiteral("%1 is a file, not a folder").arg(absolute));
    }
    // Missing, or under a file: the way up says which.
    if (errno != ENOENT && errno != ENOTDIR)
        return fail(why, QStringLiteral("cannot reach the folder %1 (%2)").arg(absolute, systemError(errno)));
    const QString up = QFileInfo(absolute).absolutePath();
    if (up != absolute && !makeFolders(up, access, why))
        return false;
    if (::mkdir(native(absolute).constData(), access == Access::Private ? 0700 : 0777) != 0 && errno != EEXIST)
        return fail(why, QStringLiteral("cannot create the folder %1 (%2)").arg(absolute, systemError(errno)));
    return true;
}

bool makePrivateFolder(const QString& folder, QString* why)
{
    if (!makeFolders(folder, Access::Private, why))
        return false;
    struct stat st = {};
    // Only the folder itself, never one a link leads to.
    if (::lstat(native(folder).constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid()
        && (st.st_mode & 077) != 0)
        (void)::chmod(native(folder).constData(), st.st_mode & 0700);
    return true;
}

bool write(const QString& path, const QByteArray& bytes, Access access, QString* why, Standing* standing)
{
    const Seen seen = lookAt(path);
    if (standing)
        *standing = seen.standing;
    if (!seen.standing.usable())
        return fail(why, describeSeen(seen));
    const QString target = finalPath(path);
    const QString folder = QFileInfo(target).absolutePath();
    if (!makeFolders(folder, access, why))
        return false;
    const QString temporary = target + QStringLiteral(".new");
    const QByteArray temp = native(temporary);
    const auto failed = [&](const QString& what, int fd = -1) {
        const int error = errno;
        if (fd >= 0)
            ::close(fd);
        ::unlink(temp.constData());
        return fail(why, QStringLiteral("cannot %1 %2 (%3)").arg(what, temporary, systemError(error)));
    };
    // One left by a crash in the middle of an earlier write is simply replaced: whatever it is,
    // only its name goes, and the new one is made afresh, never opened through a link or a FIFO.
    if (::unlink(temp.constData()) != 0 && errno != ENOENT)
        return failed(QStringLiteral("remove"));
    const mode_t mode = access == Access::Private ? 0600 : 0666;
    const int fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
    if (fd < 0)
        return failed(QStringLiteral("create"));
    struct stat st = {};
    if (access == Access::Private) {
        // Whatever the umask, and however wide the file it replaces was.
        (void)::fchmod(fd, 0600);
    } else if (::stat(native(target).constData(), &st) == 0) {
        (void)::fchmod(fd, st.st_mode & 07777);
    }
    for (qsizetype done = 0; done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = ENOSPC;
            return failed(QStringLiteral("write"), fd);
        }
        done += n;
    }
    // A disk may only find out at the flush, or even at the close, that it has no room.
    if (::fsync(fd) != 0)
        return failed(QStringLiteral("write"), fd);
    if (::close(fd) != 0)
        return failed(QStringLiteral("write"));
    // Looked at once more: what stands there now is what the rename replaces.
    const Seen now = lookAt(target);
    if (!now.standing.usable()) {
        ::unlink(temp.constData());
        if (standing)
            *standing = now.standing;
        return fail(why, describeSeen(now));
    }
    if (::rename(temp.constData(), native(target).constData()) != 0) {
        const int error = errno;
        ::unlink(temp.constData());
        return fail(why, QStringLiteral("cannot replace %1 (%2)").arg(target, systemError(error)));
    }
    // The rename itself reaches the disk with the folder; it is done either way.
    const int dir = ::open(native(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        (void)::fsync(dir);
        ::close(dir);
    }
    return true;
}

} // namespace RegularFile
