// SPDX-License-Identifier: GPL-3.0-or-later
#include "AppSettings.h"

#include "SettingsFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace AppSettings {

// Reads and writes the user's program settings in an INI file whose folder and name both come from
// the executable's base name: a program run as foo uses foo/foo.ini below the user's configuration
// folder. get and save each build their own SettingsFile, so nothing is held between calls, and
// both put their key under the Settings group through settingsKey.
QString applicationName()
{
    const QString exe = QCoreApplication::applicationFilePath();
    // Only the last suffix is cut off: foo.test.bin gives foo.test.
    const QString base = QFileInfo(exe).completeBaseName();
    return base.isEmpty() ? QStringLiteral("corvello") : base;
}

QString fileName()
{
    // Where QSettings keeps a user's INI settings; asking QSettings itself would open the file.
    const QString app = applicationName();
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
        .filePath(app + QLatin1Char('/') + app + QStringLiteral(".ini"));
}

static QString settingsKey(const QString& key)
{
    return QStringLiteral("Settings/") + key;
}

QString get(const QString& key, const QString& defaultValue, QString* problem, RegularFile::Standing* standing)
{
    const SettingsFile s(fileName(), RegularFile::Access::Shared);
    if (problem)
        *problem = s.problem();
    if (standing)
        *standing = s.standing();
    return s.value(settingsKey(key), defaultValue).toString();
}

bool save(const QString& key, const QString& value, QString* why)
{
    SettingsFile s(fileName(), RegularFile::Access::Shared);
    s.setValue(settingsKey(key), value);
    return s.save(why);
}

} // namespace AppSettings
