// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProfileFile.h"

#include "RegularFile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Below this the journal is never folded: writing a small profile is cheap, but not free.
constexpr qint64 foldAtLeast = 1024 * 1024;
// After a fold that failed, the journal grows by this much before the next try.
constexpr qint64 foldRetryBytes = 64 * 1024;
const QLatin1String headingKey("profileSha256");

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

QByteArray native(const QString& path)
{
    return QFile::encodeName(path);
}

QByteArray sha256(const QByteArray& bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

// The nearest folder on the way up from `path` that exists, or the plain file that stands in
// the way of one.
QString nearestExisting(const QString& path, struct stat* st)
{
    QString at = QFileInfo(path).absolutePath();
    for (;;) {
        if (::stat(native(at).constData(), st) == 0)
            return at;
        const QString up = QFileInfo(at).absolutePath();
        if (up == at)
            return {};
        at = up;
    }
}

// Why the profile could never be written at `path`, or nothing.
QString placeFault(const QString& path)
{
    struct stat st = {};
    const QString at = nearestExisting(path, &st);
    if (at.isEmpty())
        return {};
    if (!S_ISDIR(st.st_mode))
        return QStringLiteral("%1 is a file, not a folder").arg(at);
    if (::access(native(at).constData(), W_OK | X_OK) != 0)
        return QStringLiteral("cannot write in the folder %1 (%2)").arg(at, systemError(errno));
    return {};
}

// The stand-in's own folder is the user's alone; one given with --profile is left as it is.
bool ownFolder(const QString& path)
{
    return QFileInfo(path).absolutePath() == QFileInfo(ProfileFile::defaultPath()).absolutePath();
}

} // namespace

ProfileFile::ProfileFile(ProfileFile&& other) noexcept
    : m_path(std::move(other.m_path)), m_base(std::move(other.m_base)), m_fileBytes(other.m_fileBytes),
      m_journal(std::exchange(other.m_journal, -1)), m_journalBytes(other.m_journalBytes),
      m_journalOnDisk(other.m_journalOnDisk), m_journalReusable(other.m_journalReusable),
      m_journalBroken(other.m_journalBroken), m_foldAgainAt(other.m_foldAgainAt)
{
}

ProfileFile::~ProfileFile()
{
    closeJournal();
}

QString ProfileFile::defaultPath()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
        .filePath(QStringLiteral("profile.json"));
}

void ProfileFile::closeJournal()
{
    if (m_journal >= 0)
        ::close(m_journal);
    m_journal = -1;
}

ProfileFile::Load ProfileFile::load(Profile* profile, QString* fault, QStringList* notes)
{
    closeJournal();
    m_base.clear();
    m_fileBytes = 0;
    m_journalBytes = 0;
    m_journalOnDisk = m_journalReusable = m_journalBroken = false;
    QStringList ignored;
    if (!notes)
        notes = &ignored;

    // Never blocking: a FIFO cannot hold up the start, nor a device fill the memory.
    const RegularFile::Contents file = RegularFile::read(m_path, maxBytes);
    if (file.status == RegularFile::Contents::Refused) {
        *fault = file.why;
        return Load::Refused;
    }
    if (const QString place = placeFault(m_path); !place.isEmpty()) {
        *fault = place;
        return Load::Refused;
    }
    const RegularFile::Contents journal = RegularFile::read(journalPath(), maxBytes);
    if (journal.status == RegularFile::Contents::Refused) {
        *fault = QStringLiteral("its journal %1: %2").arg(journalPath(), journal.why);
        return Load::Refused;
    }
    if (file.status == RegularFile::Contents::Missing) {
        // Left alone until the first change writes a profile and removes it.
        if (journal.status == RegularFile::Contents::Read)
            *notes << QStringLiteral("setting aside the journal %1: there is no profile for it to continue").arg(journalPath());
        return Load::Missing;
    }
    m_journalOnDisk = journal.status == RegularFile::Contents::Read;
    std::optional<Profile> read = Profile::fromJson(file.bytes, fault);
    if (!read)
        return Load::Refused;
    m_base = sha256(file.bytes);
    m_fileBytes = file.bytes.size();

    // Every change is written with its line break in one go: a last line without one is a
    // change cut off by a crash, and that change was never answered.
    const qsizetype whole = journal.bytes.lastIndexOf('\n') + 1;
    if (whole < journal.bytes.size())
        *notes << QStringLiteral("ignoring the unfinished last line of the journal %1 (a change cut off by a crash)")
                      .arg(journalPath());
    const QList<QByteArray> lines = journal.bytes.left(whole).split('\n');
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        if (i == 0) {
            const QJsonObject heading = QJsonDocument::fromJson(lines.at(0)).object();
            if (!heading.value(headingKey).isString()) {
                *fault = QStringLiteral("its journal %1, line 1: not a journal's first line").arg(journalPath());
                return Load::Refused;
            }
            if (heading.value(headingKey).toString().toLatin1() != m_base) {
                *notes << QStringLiteral("setting aside the journal %1: it continues an earlier version of the "
                                         "profile, so its changes are in the profile already")
                              .arg(journalPath());
                break;
            }
            m_journalReusable = true;
            continue;
        }
        QString lineFault;
        if (!ProfileChange::apply(lines.at(i), &*read, &lineFault)) {
            *fault = QStringLiteral("its journal %1, line %2: %3").arg(journalPath()).arg(i + 1).arg(lineFault);
            return Load::Refused;
        }
    }
    if (m_journalReusable)
        m_journalBytes = whole;
    *profile = std::move(*read);
    return Load::Read;
}

bool ProfileFile::openJournal(QString* error)
{
    if (m_journal >= 0)
        return true;
    if (QString why; ownFolder(m_path) && !RegularFile::makePrivateFolder(QFileInfo(m_path).absolutePath(), &why)) {
        *error = QStringLiteral("cannot open the journal %1 (%2)").arg(journalPath(), why);
        return false;
    }
    // Never waits: a FIFO put in its place opens at once, and is refused below.
    const int flags = O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | (m_journalReusable ? 0 : O_TRUNC);
    const RegularFile::Standing standing = RegularFile::look(journalPath());
    if (!standing.usable()) {
        *error = QStringLiteral("cannot open the journal %1 (%2)").arg(journalPath(), RegularFile::describe(standing));
        return false;
    }
    m_journal = ::open(native(journalPath()).constData(), flags, 0600);
    if (m_journal < 0) {
        *error = QStringLiteral("cannot open the journal %1 (%2)").arg(journalPath(), systemError(errno));
        return false;
    }
    struct stat st = {};
    if (::fstat(m_journal, &st) != 0 || !S_ISREG(st.st_mode)) {
        const RegularFile::Standing now = RegularFile::look(journalPath());
        *error = QStringLiteral("cannot open the journal %1 (%2)")
                     .arg(journalPath(), now.usable() ? QStringLiteral("it is not a regular file") : RegularFile::describe(now));
        closeJournal();
        return false;
    }
    // It lists the contacts' changes: the user's alone, however it was made.
    if ((st.st_mode & 077) != 0)
        (void)::fchmod(m_journal, 0600);
    m_journalOnDisk = true;
    // Drops an unfinished last line, so that the next change does not follow it on one line.
    if (m_journalReusable && ::ftruncate(m_journal, m_journalBytes) != 0) {
        *error = QStringLiteral("cannot write the journal %1 (%2)").arg(journalPath(), systemError(errno));
        closeJournal();
        m_journalBroken = true;
        return false;
    }
    if (!m_journalReusable) {
        m_journalBytes = 0;
        if (!append(QJsonDocument(QJsonObject{{headingKey, QString::fromLatin1(m_base)}}).toJson(QJsonDocument::Compact)
                        + '\n',
                    error))
            return false;
        m_journalReusable = true;
    }
    return true;
}

bool ProfileFile::append(const QByteArray& line, QString* error)
{
    qsizetype done = 0;
    while (done < line.size()) {
        const ssize_t n = ::write(m_journal, line.constData() + done, size_t(line.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            *error = QStringLiteral("cannot write the journal %1 (%2)").arg(journalPath(), systemError(n < 0 ? errno : ENOSPC));
            // Take back what went out, or never write to this journal again.
            if (::ftruncate(m_journal, m_journalBytes) != 0)
                m_journalBroken = true;
            closeJournal();
            return false;
        }
        done += n;
    }
    m_journalBytes += line.size();
    return true;
}

bool ProfileFile::record(const ProfileChange& change, const Profile& before, QString* error)
{
    // With no profile file for a journal to continue (none yet, or one half written over), the
    // change goes out as the whole profile.
    if (m_base.isEmpty() || m_journalBroken) {
        Profile now = before;
        change.applyTo(&now);
        return fold(now, error);
    }
    return openJournal(error) && append(change.toJson() + '\n', error);
}

bool ProfileFile::foldDue() const
{
    // Folded once the journal outgrows the profile: replaying it at the next start stays cheap,
    // and folding costs a constant share of every change.
    return m_journalBytes > std::max(m_fileBytes, foldAtLeast) && m_journalBytes >= m_foldAgainAt;
}

bool ProfileFile::fold(const Profile& now, QString* error)
{
    const QByteArray json = now.toJson();
    const QString folder = QFileInfo(m_path).absolutePath();
    QString why;
    if (!(ownFolder(m_path) ? RegularFile::makePrivateFolder(folder, &why)
                            : RegularFile::makeFolders(folder, RegularFile::Access::Private, &why))) {
        *error = why;
        return false;
    }
    if (!RegularFile::write(m_path, json, RegularFile::Access::Private, &why)) {
        *error = why;
        m_foldAgainAt = m_journalBytes + foldRetryBytes;
        return false;
    }
    closeJournal();
    // A journal that stays behind is known by its first line for one of an earlier profile.
    // Something else in its place is not the stand-in's to remove.
    const RegularFile::Standing journal = RegularFile::look(journalPath());
    if (journal.kind == RegularFile::Kind::Missing
        || (journal.kind == RegularFile::Kind::Regular && (::unlink(native(journalPath()).constData()) == 0 || errno == ENOENT)))
        m_journalOnDisk = false;
    m_base = sha256(json);
    m_fileBytes = json.size();
    m_journalBytes = 0;
    m_foldAgainAt = 0;
    m_journalReusable = m_journalBroken = false;
    return true;
}
