// SPDX-License-Identifier: GPL-3.0-or-later
#include "MessengerChoice.h"

#include "RegularFile.h"
#include "SettingsFile.h"
#include "Values.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

// Section name that load() and save() both put before a key, so "Kind" is read and written as
// "Messenger/Kind". Changing it would make load() miss every choice already stored.
const QString group = QStringLiteral("Messenger");
const QString howToChoose =
    QStringLiteral("choose the messenger in Corvello (File menu, Messenger…) or with corvello-messenger use demo");

// Works with and without an application object. When the bus starts the launcher, command() runs
// before any QCoreApplication exists, and applicationDirPath() needs one; the link /proc/self/exe
// then leads to the same folder.
QString executableDir()
{
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    return QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath()).absolutePath();
}

// Both tests are needed: a folder usually has its execute bit set too, and a plain data file of
// the right name must not be started.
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
    // An unknown name has no place in the build tree; programPath() then gives up after looking
    // beside the executable.
    return {};
}

// Finds control characters such as a tab or a line break; fault() refuses a Purple account name
// that holds one.
bool hasControl(const QString& text)
{
    for (const QChar c : text) {
        if (c.category() == QChar::Other_Control)
            return true;
    }
    return false;
}

} // namespace

// Splits at the last colon. "chat.example.org:5222" has it at index 16, so the port is 5222 and
// passes; "chat.example.org" has none and passes as a host alone.
bool MessengerChoice::isServer(const QString& server)
{
    if (server.isEmpty() || !Values::textFault(server).isEmpty())
        return false;
    for (const QChar c : server) {
        if (c.isSpace() || c.category() == QChar::Other_Control)
            return false;
    }
    const qsizetype colon = server.lastIndexOf(u':');
    // A colon at index 0 leaves no host, as in ":5222".
    if (colon == 0)
        return false;
    if (colon < 0)
        return true;
    bool ok = false;
    const uint port = server.mid(colon + 1).toUInt(&ok);
    // The conversion fails for an empty or non-numeric port, as in "host:"; the range test then
    // refuses 0 and 65536.
    return ok && port > 0 && port <= 65535;
}

bool MessengerChoice::isBareAddress(const QString& address)
{
    return Values::isWellFormedAddress(address) && !address.contains(u'/');
}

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
    // None is not among the kinds tried, so an empty name gives nullopt rather than None. A new
    // kind must be added to this list as well as to kindName().
    for (const Kind k : {Kind::Demo, Kind::Xmpp, Kind::Purple}) {
        if (name == kindName(k))
            return k;
    }
    return std::nullopt;
}

// Looks only at the fields its kind uses and returns the first fault it finds. A server left in a
// Demo choice is no fault, and save() does not write it either.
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
        if (!isBareAddress(address))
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

// Every failure returns a default choice, the same value as when nothing was chosen. Only the
// error text tells the two apart, so callers test it before they test for Kind::None.
MessengerChoice MessengerChoice::load(QString* error)
{
    const QString path = filePath();
    const auto fail = [&](const QString& what) {
        if (error)
            *error = QStringLiteral("The messenger choice %1 %2: %3.").arg(path, what, howToChoose);
        return MessengerChoice{};
    };
    // Cleared first, so that text left in the caller's string from an earlier call is not taken
    // for a new failure.
    if (error)
        error->clear();
    // Only a regular file (or a link to one) is read, and without waiting on a FIFO.
    const SettingsFile file(path, RegularFile::Access::Private);
    if (!file.problem().isEmpty())
        return fail(QStringLiteral("cannot be used (%1)").arg(file.problem()));
    const auto value = [&file](const char* key) { return file.value(group + u'/' + QLatin1String(key)).toString(); };
    const QString kind = value("Kind");
    MessengerChoice choice;
    // Nothing chosen yet is an ordinary result, returned with the error left empty.
    if (kind.isEmpty())
        return choice;
    const std::optional<Kind> known = kindFromName(kind);
    if (!known)
        return fail(QStringLiteral("names an unknown messenger %1 (known are demo, xmpp and purple)").arg(Values::quoted(kind)));
    choice.kind = *known;
    // Keys that belong to another kind are not read, so a stray Account key does no harm to an
    // XMPP choice.
    if (choice.kind == Kind::Xmpp) {
        choice.address = value("Address");
        choice.server = value("Server");
        choice.caFile = value("CaFile");
    } else if (choice.kind == Kind::Purple) {
        choice.account = value("Account");
    }
    // The file can be edited by hand, so what it holds must pass the same check that save() makes
    // before writing.
    const QString wrong = choice.fault();
    if (!wrong.isEmpty())
        return fail(QStringLiteral("is not valid (%1)").arg(wrong));
    return choice;
}

bool MessengerChoice::save(QString* error) const
{
    const QString path = filePath();
    const auto fail = [&](const QString& what) {
        if (error)
            *error = QStringLiteral("Cannot store the messenger choice in %1: %2.").arg(path, what);
        return false;
    };
    // Comes before the folder is made or the file opened, so a refused choice leaves the stored
    // one as it was.
    const QString wrong = fault();
    if (!wrong.isEmpty())
        return fail(wrong);

    // The folder is Corvello's and holds only the user's own settings: nobody else's to read.
    QString why;
    if (!RegularFile::makePrivateFolder(QFileInfo(path).absolutePath(), &why))
        return fail(why);
    // Whole or not at all; anything but a regular file in its place is left as it is, and a
    // link (a dotfile manager's) stays a link: the file it names is the one replaced.
    SettingsFile file(path, RegularFile::Access::Private);
    if (!file.problem().isEmpty())
        return fail(file.problem() + QStringLiteral(", which is left as it is"));
    const auto set = [&file](const char* key, const QString& value) {
        file.setValue(group + u'/' + QLatin1String(key), value);
    };
    // Written afresh: only the choice's own keys.
    file.clear();
    // None is a valid choice to save: no key is set after clear(), and load() reads a file without
    // Kind as nothing chosen.
    if (kind != Kind::None)
        set("Kind", kindName(kind));
    if (kind == Kind::Xmpp) {
        set("Address", address);
        if (!server.isEmpty())
            set("Server", server);
        if (!caFile.isEmpty())
            set("CaFile", caFile);
    } else if (kind == Kind::Purple && !account.isEmpty()) {
        set("Account", account);
    }
    if (!file.save(&why))
        return fail(why);
    return true;
}

// The kind of file is settled first; for a folder or a FIFO the second test is not reached.
bool MessengerChoice::isCaFile(const QString& path)
{
    return RegularFile::look(path).kind == RegularFile::Kind::Regular && QFileInfo(path).isReadable();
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
    // Looks in the executable's own folder and at most three above it. From build/src/app the
    // third pass reaches build; from build/launcher the second does.
    for (int up = 0; up < 4; ++up) {
        if (QFileInfo::exists(dir.filePath(QStringLiteral("CMakeCache.txt")))) {
            // The first CMakeCache.txt ends the search: a program not built there counts as not
            // found, even if a folder higher up has one.
            const QString built = dir.filePath(sub + u'/' + name);
            return isProgram(built) ? built : QString();
        }
        if (!dir.cdUp())
            break;
    }
    return {};
}

// These names are also looked up in buildSubfolder() and shown as package names by the launcher,
// so a rename has to be made in all three places.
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

// The first entry is the program's full path, which the launcher hands to execv(). An empty list
// has two meanings, so callers rule out Kind::None first and can then report a program that is not
// installed.
QStringList MessengerChoice::command() const
{
    if (kind == Kind::None)
        return {};
    const QString program = programPath(programName());
    if (program.isEmpty())
        return {};
    // Each option and each value is an entry of its own and no shell reads them, so a CA path with
    // spaces needs no quoting here.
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
