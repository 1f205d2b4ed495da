// SPDX-License-Identifier: GPL-3.0-or-later
#include "Registry.h"

#include "SettingsFile.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace Registry {

namespace {
const QString folderName = QStringLiteral("corvello-registry");

// Empty parts are skipped, so "::/a:/b" gives "/a"; an unset or empty variable gives /etc/xdg.
QString machineConfigDir()
{
    const QStringList dirs = qEnvironmentVariable("XDG_CONFIG_DIRS").split(QLatin1Char(':'), Qt::SkipEmptyParts);
    return dirs.isEmpty() ? QStringLiteral("/etc/xdg") : dirs.first();
}

// QSettings separates keys with '/', the registry with '\\'.
QString settingsKey(const Name& name)
{
    // Key "Software\\Messenger" with value "IM Color" becomes "Software/Messenger/IM Color".
    QString key = name.key;
    key.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return key + QLatin1Char('/') + name.value;
}
} // namespace

QString fileOf(Hive hive)
{
    if (hive == Hive::CurrentUser) {
        return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QLatin1Char('/') + folderName
               + QStringLiteral("/HKEY_CURRENT_USER.ini");
    }
    return machineConfigDir() + QLatin1Char('/') + folderName + QStringLiteral("/HKEY_LOCAL_MACHINE.ini");
}

std::optional<Name> parse(const QString& path)
{
    const qsizetype first = path.indexOf(QLatin1Char('\\'));
    const qsizetype last = path.lastIndexOf(QLatin1Char('\\'));
    // Refuses a path without a hive, one with a single backslash (a hive and a name but no key
    // between them), and one that ends in a backslash and so names no value.
    if (first <= 0 || last == first || last == path.size() - 1)
        return std::nullopt;
    const QString hive = path.left(first).toUpper();
    // For "HKCU\\A\\B" the backslashes are at 4 and 6: the key is the one character from 5, "A",
    // and the value is "B". The hive here is provisional until the text before the first backslash
    // is checked below.
    Name name{Hive::CurrentUser, path.mid(first + 1, last - first - 1), path.mid(last + 1)};
    if (hive == QLatin1String("HKLM") || hive == QLatin1String("HKEY_LOCAL_MACHINE"))
        name.hive = Hive::LocalMachine;
    else if (hive != QLatin1String("HKCU") && hive != QLatin1String("HKEY_CURRENT_USER"))
        return std::nullopt;
    return name;
}

std::optional<Refusal> write(const QString& path, const QVariant& value)
{
    const auto name = parse(path);
    if (!name)
        return Refusal{Refusal::UnknownHive, path};
    const QString file = fileOf(name->hive);
    const QString folder = QFileInfo(file).absolutePath();
    // The folder has to be there before save() can put the file in it.
    if (!RegularFile::makeFolders(folder, RegularFile::Access::Shared, nullptr))
        return Refusal{Refusal::FolderNotCreated, folder};
    SettingsFile settings(file, RegularFile::Access::Shared);
    settings.setValue(settingsKey(*name), value);
    if (!settings.save(nullptr))
        return Refusal{Refusal::FileNotWritten, file};
    return std::nullopt;
}

// A path that does not parse and a value that is not there give the same empty answer.
std::optional<QVariant> read(const QString& path)
{
    const auto name = parse(path);
    if (!name)
        return std::nullopt;
    const SettingsFile settings(fileOf(name->hive), RegularFile::Access::Shared);
    const QString key = settingsKey(*name);
    // Asked before value(), so that absence is told apart from whatever is stored under the key.
    if (!settings.contains(key))
        return std::nullopt;
    return settings.value(key);
}

} // namespace Registry
