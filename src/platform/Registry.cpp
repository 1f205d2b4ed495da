// SPDX-License-Identifier: GPL-3.0-or-later
#include "Registry.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

namespace Registry {

namespace {
// Maps backslash-separated registry paths to keys in one INI file per hive. write() and read()
// both go through parse(), fileOf() and settingsKey(), so a value written under a path is found
// again under that path. Failures come back as values: a Refusal from write(), nothing from
// read().
const QString folderName = QStringLiteral("corvello-registry");

QString machineConfigDir()
{
    // An unset or empty variable splits into no parts, and the default applies. "/a:/b" gives
    // "/a".
    const QStringList dirs = qEnvironmentVariable("XDG_CONFIG_DIRS").split(QLatin1Char(':'), Qt::SkipEmptyParts);
    return dirs.isEmpty() ? QStringLiteral("/etc/xdg") : dirs.first();
}

// QSettings separates keys with '/', the registry with '\\'.
QString settingsKey(const Name& name)
{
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
    // At least two backslashes are needed, with text before the first and after the last. "HKLM\X"
    // has only one, so first equals last and it is refused.
    if (first <= 0 || last == first || last == path.size() - 1)
        return std::nullopt;
    const QString hive = path.left(first).toUpper();
    // For "HKLM\A\B" first is 4 and last is 6, which gives the key "A" and the value name "B". The
    // hive is settled below.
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
    // A path of the wrong shape is reported as UnknownHive too, since parse() does not tell the
    // two apart.
    if (!name)
        return Refusal{Refusal::UnknownHive, path};
    const QString file = fileOf(name->hive);
    const QString folder = QFileInfo(file).absolutePath();
    if (!QDir().mkpath(folder))
        return Refusal{Refusal::FolderNotCreated, folder};
    QSettings settings(file, QSettings::IniFormat);
    settings.setValue(settingsKey(*name), value);
    // setValue() only changes memory. Writing the file now lets status() tell whether it worked.
    settings.sync();
    if (settings.status() != QSettings::NoError)
        return Refusal{Refusal::FileNotWritten, file};
    return std::nullopt;
}

std::optional<QVariant> read(const QString& path)
{
    const auto name = parse(path);
    if (!name)
        return std::nullopt;
    const QSettings settings(fileOf(name->hive), QSettings::IniFormat);
    const QString key = settingsKey(*name);
    if (!settings.contains(key))
        return std::nullopt;
    return settings.value(key);
}

} // namespace Registry
