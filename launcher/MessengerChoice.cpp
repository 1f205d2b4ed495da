// SPDX-License-Identifier: GPL-3.0-or-later
#include "MessengerChoice.h"

#include "Values.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString group = QStringLiteral("Messenger");
const QString howToChoose =
    QStringLiteral("choose the messenger in Corvello (File menu, Messenger…) or with corvello-messenger use demo");

QByteArray native(const QString& path)
{
    return QFile::encodeName(path);
}

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

QString kindOf(mode_t mode)
{
    if (S_ISDIR(mode))
        return QStringLiteral("a folder");
    if (S_ISFIFO(mode))
        return QStringLiteral("a FIFO");
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return QStringLiteral("a device");
    if (S_ISSOCK(mode))
        return QStringLiteral("a socket");
    return QStringLiteral("a special file");
}

enum class Presence { Missing, Regular, Other };

// Only a regular file (or a link to one) is read or replaced: opening a FIFO would wait for a
// writer for ever, and a device or a folder is nothing of ours. *why says what it is instead.
Presence presence(const QString& path, QString* why)
{
    struct stat st = {};
    if (::lstat(native(path).constData(), &st) != 0) {
        if (errno == ENOENT)
            return Presence::Missing;
        *why = QStringLiteral("cannot be looked at (%1)").arg(systemError(errno));
        return Presence::Other;
    }
    if (::stat(native(path).constData(), &st) != 0) {
        *why = errno == ENOENT ? QStringLiteral("is a link to nothing")
                               : QStringLiteral("cannot be looked at (%1)").arg(systemError(errno));
        return Presence::Other;
    }
    if (!S_ISREG(st.st_mode)) {
        *why = QStringLiteral("is %1, not a regular file").arg(kindOf(st.st_mode));
        return Presence::Other;
    }
    return Presence::Regular;
}

QString executableDir()
{
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    return QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath()).absolutePath();
}

bool isProgram(const QString& path)
{
    const QFileInfo info(path);
    return info.isFile() && info.isExecutable();
}

// Where each program is built, below the build folder.
QString buildSubfolder(const QString& name)
{
    if (name == QLatin1String("corvello-standin"))
        return QStringLiteral("standin");
    if (name == QLatin1String("corvello-xmpp"))
        return QStringLiteral("xmpp");
    if (name == QLatin1String("corvello-purple"))
        return QStringLiteral("purple");
    if (name == QLatin1String("corvello-messenger"))
        return QStringLiteral("launcher");
    if (name == QLatin1String("corvello"))
        return QStringLiteral("src/app");
    return {};
}

bool isServer(const QString& server)
{
    if (server.isEmpty() || !Values::textFault(server).isEmpty())
        return false;
    for (const QChar c : server) {
        if (c.isSpace() || c.category() == QChar::Other_Control)
            return false;
    }
    const qsizetype colon = server.lastIndexOf(u':');
    if (colon == 0)
        return false;
    if (colon < 0)
        return true;
    bool ok = false;
    const uint port = server.mid(colon + 1).toUInt(&ok);
    return ok && port > 0 && port <= 65535;
}

bool hasControl(const QString& text)
{
    for (const QChar c : text) {
        if (c.category() == QChar::Other_Control)
            return true;
    }
    return false;
}

} // namespace

QString MessengerChoice::filePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
           + QStringLiteral("/corvello/messenger.conf");
}

QString MessengerChoice::kindName(Kind kind)
{
    switch (kind) {
    case Kind::Demo:
        return QStringLiteral("demo");
    case Kind::Xmpp:
        return QStringLiteral("xmpp");
    case Kind::Purple:
        return QStringLiteral("purple");
    case Kind::None:
        break;
    }
    return {};
}

std::optional<MessengerChoice::Kind> MessengerChoice::kindFromName(const QString& name)
{
    for (const Kind k : {Kind::Demo, Kind::Xmpp, Kind::Purple}) {
        if (name == kindName(k))
            return k;
    }
    return std::nullopt;
}

QString MessengerChoice::fault() const
{
    switch (kind) {
    case Kind::None:
    case Kind::Demo:
        return {};
    case Kind::Xmpp:
        // The bridge checks the address in full; here only what would make its command line
        // mean something else.
        if (address.isEmpty())
            return QStringLiteral("an XMPP account needs its address, such as sam@example.org");
        if (!Values::isWellFormedAddress(address) || address.contains(u'/'))
            return QStringLiteral("%1 is not the bare address of an XMPP account, such as sam@example.org")
                .arg(Values::quoted(address));
        if (!server.isEmpty() && !isServer(server))
            return QStringLiteral("%1 is not a server as HOST or HOST:PORT").arg(Values::quoted(server));
        // The bus starts the messenger in a folder of its own choosing.
        if (!caFile.isEmpty() && (!QDir::isAbsolutePath(caFile) || !Values::textFault(caFile).isEmpty()))
            return QStringLiteral("the CA file %1 must be given by its full path").arg(Values::quoted(caFile));
        return {};
    case Kind::Purple:
        if (!Values::textFault(account).isEmpty() || hasControl(account))
            return QStringLiteral("%1 is not an account name Pidgin lists").arg(Values::quoted(account));
        return {};
    }
    return {};
}

MessengerChoice MessengerChoice::load(QString* error)
{
    const QString path = filePath();
    const auto fail = [&](const QString& what) {
        if (error)
            *error = QStringLiteral("The messenger choice %1 %2: %3.").arg(path, what, howToChoose);
        return MessengerChoice{};
    };
    if (error)
        error->clear();
    QString why;
    switch (presence(path, &why)) {
    case Presence::Missing:
        return {};
    case Presence::Other:
        return fail(why);
    case Presence::Regular:
        break;
    }
    if (::access(native(path).constData(), R_OK) != 0)
        return fail(QStringLiteral("cannot be read (%1)").arg(systemError(errno)));
    QSettings file(path, QSettings::IniFormat);
    if (file.status() != QSettings::NoError)
        return fail(QStringLiteral("is not an INI file"));
    file.beginGroup(group);
    const QString kind = file.value(QStringLiteral("Kind")).toString();
    MessengerChoice choice;
    if (kind.isEmpty())
        return choice;
    const std::optional<Kind> known = kindFromName(kind);
    if (!known)
        return fail(QStringLiteral("names an unknown messenger %1 (known are demo, xmpp and purple)").arg(Values::quoted(kind)));
    choice.kind = *known;
    if (choice.kind == Kind::Xmpp) {
        choice.address = file.value(QStringLiteral("Address")).toString();
        choice.server = file.value(QStringLiteral("Server")).toString();
        choice.caFile = file.value(QStringLiteral("CaFile")).toString();
    } else if (choice.kind == Kind::Purple) {
        choice.account = file.value(QStringLiteral("Account")).toString();
    }
    const QString wrong = choice.fault();
    if (!wrong.isEmpty())
        return fail(QStringLiteral("is not valid (%1)").arg(wrong));
    return choice;
}

bool MessengerChoice::save(QString* error) const
{
    QString path = filePath();
    const auto fail = [&](const QString& what) {
        if (error)
            *error = QStringLiteral("Cannot store the messenger choice in %1: %2.").arg(path, what);
        return false;
    };
    const QString wrong = fault();
    if (!wrong.isEmpty())
        return fail(wrong);

    // The folder is Corvello's and holds only the user's own settings: nobody else's to read.
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder))
        return fail(QStringLiteral("the folder %1 cannot be made").arg(folder));
    if (!QFileInfo(folder).isDir())
        return fail(QStringLiteral("%1 is not a folder").arg(folder));
    if (::chmod(native(folder).constData(), 0700) != 0)
        return fail(QStringLiteral("the folder %1 cannot be made private (%2)").arg(folder, systemError(errno)));

    QString why;
    if (presence(path, &why) == Presence::Other)
        return fail(QStringLiteral("it %1, which is left as it is").arg(why));
    // A link (a dotfile manager's) stays a link: the file it names is the one replaced.
    if (QFileInfo(path).isSymLink())
        path = QFileInfo(path).canonicalFilePath();

    QTemporaryFile temporary(path + QStringLiteral(".XXXXXX"));
    if (!temporary.open())
        return fail(temporary.errorString());
    temporary.close();
    {
        QSettings file(temporary.fileName(), QSettings::IniFormat);
        file.beginGroup(group);
        if (kind != Kind::None)
            file.setValue(QStringLiteral("Kind"), kindName(kind));
        if (kind == Kind::Xmpp) {
            file.setValue(QStringLiteral("Address"), address);
            if (!server.isEmpty())
                file.setValue(QStringLiteral("Server"), server);
            if (!caFile.isEmpty())
                file.setValue(QStringLiteral("CaFile"), caFile);
        } else if (kind == Kind::Purple && !account.isEmpty()) {
            file.setValue(QStringLiteral("Account"), account);
        }
        file.endGroup();
        file.sync();
        if (file.status() != QSettings::NoError)
            return fail(QStringLiteral("the file could not be written"));
    }
    const QByteArray written = native(temporary.fileName());
    if (::chmod(written.constData(), 0600) != 0)
        return fail(systemError(errno));
    // On the disk before it takes the old one's place, so a crash leaves one or the other.
    const int fd = ::open(written.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || ::fsync(fd) != 0) {
        const int e = errno;
        if (fd >= 0)
            ::close(fd);
        return fail(systemError(e));
    }
    ::close(fd);
    if (::rename(written.constData(), native(path).constData()) != 0)
        return fail(systemError(errno));
    temporary.setAutoRemove(false);
    return true;
}

QString MessengerChoice::programPath(const QString& name)
{
    const QString here = executableDir();
    const QString beside = here + u'/' + name;
    if (isProgram(beside))
        return beside;
    // A build tree: the program in its own folder below the build folder, the one that holds
    // CMakeCache.txt, a few levels above the running executable.
    const QString sub = buildSubfolder(name);
    if (sub.isEmpty())
        return {};
    QDir dir(here);
    for (int up = 0; up < 4; ++up) {
        if (QFileInfo::exists(dir.filePath(QStringLiteral("CMakeCache.txt")))) {
            const QString built = dir.filePath(sub + u'/' + name);
            return isProgram(built) ? built : QString();
        }
        if (!dir.cdUp())
            break;
    }
    return {};
}

QString MessengerChoice::programName() const
{
    switch (kind) {
    case Kind::Demo:
        return QStringLiteral("corvello-standin");
    case Kind::Xmpp:
        return QStringLiteral("corvello-xmpp");
    case Kind::Purple:
        return QStringLiteral("corvello-purple");
    case Kind::None:
        break;
    }
    return {};
}

QStringList MessengerChoice::command() const
{
    if (kind == Kind::None)
        return {};
    const QString program = programPath(programName());
    if (program.isEmpty())
        return {};
    QStringList c{program};
    switch (kind) {
    case Kind::Demo:
        // As the demo script runs it: the demo contacts at the first start, acting by themselves.
        c << QStringLiteral("serve") << QStringLiteral("--demo") << QStringLiteral("--simulate");
        break;
    case Kind::Xmpp:
        c << QStringLiteral("serve") << QStringLiteral("--jid") << address;
        if (!server.isEmpty())
            c << QStringLiteral("--server") << server;
        if (!caFile.isEmpty())
            c << QStringLiteral("--ca-file") << caFile;
        break;
    case Kind::Purple:
        if (!account.isEmpty())
            c << QStringLiteral("--account") << account;
        break;
    case Kind::None:
        break;
    }
    return c;
}
