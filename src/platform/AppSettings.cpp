// SPDX-License-Identifier: GPL-3.0-or-later
#include "AppSettings.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSaveFile>
#include <QSettings>

namespace AppSettings {

QString applicationName()
{
    const QString exe = QCoreApplication::applicationFilePath();
    const QString base = QFileInfo(exe).completeBaseName();
    return base.isEmpty() ? QStringLiteral("corvello") : base;
}

static QSettings open()
{
    const QString app = applicationName();
    return QSettings(QSettings::IniFormat, QSettings::UserScope, app, app);
}

QString get(const QString& key, const QString& defaultValue)
{
    QSettings s = open();
    s.beginGroup(QStringLiteral("Settings"));
    return s.value(key, defaultValue).toString();
}

QString fileName()
{
    return open().fileName();
}

// QSettings only says that it could not write; asking the file system the same way it writes
// (the file opened for update, else a new file beside it renamed over it) gives the reason.
static QString writeProblem(const QString& file)
{
    QFile existing(file);
    if (existing.exists() && !existing.open(QIODevice::ReadWrite))
        return existing.errorString();
    QSaveFile probe(file);
    if (!probe.open(QIODevice::WriteOnly))
        return probe.errorString();
    probe.cancelWriting();
    return QStringLiteral("the settings file could not be written");
}

bool save(const QString& key, const QString& value, QString* why)
{
    QSettings s = open();
    s.beginGroup(QStringLiteral("Settings"));
    s.setValue(key, value);
    s.endGroup();
    s.sync();
    if (s.status() == QSettings::NoError)
        return true;
    if (why)
        *why = s.status() == QSettings::FormatError ? QStringLiteral("the settings file is not in a readable format")
                                                    : writeProblem(s.fileName());
    return false;
}

} // namespace AppSettings
