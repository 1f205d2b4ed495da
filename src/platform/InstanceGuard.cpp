// SPDX-License-Identifier: GPL-3.0-or-later
#include "InstanceGuard.h"

#include "AppSettings.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QThread>

#include <cerrno>
#include <csignal>
#include <ctime>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A start that has just created its lock file locks it a moment later; until then the file is
// empty and unlocked, just like one left behind.
bool justCreated(const struct stat& st)
{
    return st.st_size == 0 && std::abs(std::time(nullptr) - st.st_mtime) <= 2;
}

bool sameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

} // namespace

InstanceGuard::InstanceGuard() : InstanceGuard(lockPath()) {}
InstanceGuard::InstanceGuard(const QString& path) : m_path(path) {}
InstanceGuard::~InstanceGuard() = default;

QString InstanceGuard::lockPath()
{
    QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    QString name = AppSettings::applicationName();
    // The temporary folder is shared by every user; the name keeps the lock per user there.
    if (dir.isEmpty()) {
        dir = QDir::tempPath();
        name += QLatin1Char('-') + QString::number(::getuid());
    }
    return QDir(dir).filePath(name + QStringLiteral(".lock"));
}

InstanceGuard::Result InstanceGuard::unusable(Problem problem, int err)
{
    m_problem = problem;
    m_errno = err;
    return Result::Unusable;
}

InstanceGuard::Result InstanceGuard::acquire()
{
    m_problem = Problem::None;
    m_errno = 0;
    const QByteArray native = QFile::encodeName(m_path);
    bool waitedForCreator = false;
    // Every round either takes the lock, gives an answer, or removes a left-over file; only
    // other starts racing for the same file make it go round more than twice.
    for (int round = 0; round < 8; ++round) {
        struct stat st {};
        // Checked first: QLockFile would read a FIFO in its place and never come back.
        if (::lstat(native.constData(), &st) == 0) {
            if (S_ISDIR(st.st_mode))
                return unusable(Problem::IsFolder);
            if (!S_ISREG(st.st_mode))
                return unusable(Problem::NotAFile);
        }
        m_lock = std::make_unique<QLockFile>(m_path);
        // Age alone never makes a lock stale; a missing owner does, found out below.
        m_lock->setStaleLockTime(0);
        if (m_lock->tryLock(0))
            return Result::Acquired;

        if (::lstat(native.constData(), &st) != 0) {
            if (errno != ENOENT)
                return unusable(Problem::System, errno);
            // No file, yet none could be made: making one here tells why.
            const int fd = ::open(native.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (fd < 0) {
                if (errno == EEXIST)
                    continue;
                return unusable(Problem::System, errno);
            }
            ::close(fd);
            ::unlink(native.constData());
            continue;
        }
        if (S_ISDIR(st.st_mode))
            return unusable(Problem::IsFolder);
        if (!S_ISREG(st.st_mode))
            return unusable(Problem::NotAFile);

        const int readFlags = O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
        int fd = ::open(native.constData(), readFlags);
        if (fd < 0 && errno == EACCES && st.st_uid == ::geteuid()) {
            // Our own lock file, made unreadable. A live owner holds it open all the same, so
            // reading it again only lets us ask whether one does.
            if (::chmod(native.constData(), 0600) == 0)
                fd = ::open(native.constData(), readFlags);
        }
        if (fd < 0) {
            if (errno == ENOENT)
                continue;
            return unusable(Problem::System, errno);
        }

        // A running instance keeps an exclusive lock on its file for as long as it runs.
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int err = errno;
            ::close(fd);
            if (err == EWOULDBLOCK)
                return Result::HeldByAnother;
            // A file system without locks: all that is left is the process the file names.
            qint64 pid = 0;
            QString host, app;
            if (m_lock->getLockInfo(&pid, &host, &app) && pid > 0 && (::kill(pid_t(pid), 0) == 0 || errno == EPERM))
                return Result::HeldByAnother;
            if (::unlink(native.constData()) != 0 && errno != ENOENT)
                return unusable(Problem::System, errno);
            continue;
        }
        if (justCreated(st) && !waitedForCreator) {
            waitedForCreator = true;
            ::close(fd);
            QThread::msleep(100);
            continue;
        }
        // Left over. Removed while we hold its lock, and only if it is still the same file, so
        // that a start racing us cannot lose a lock it has just made.
        struct stat held {}, now {};
        if (::fstat(fd, &held) == 0 && ::lstat(native.constData(), &now) == 0 && sameFile(held, now)
            && ::unlink(native.constData()) != 0 && errno != ENOENT) {
            const int err = errno;
            ::close(fd);
            return unusable(Problem::System, err);
        }
        ::close(fd);
    }
    return Result::HeldByAnother;
}
