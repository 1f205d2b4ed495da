#include "AppSettings.h"

#include <QCoreApplication>
#include <QFileInfo>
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

void save(const QString& key, const QString& value)
{
    QSettings s = open();
    s.beginGroup(QStringLiteral("Settings"));
    s.setValue(key, value);
    s.endGroup();
    s.sync();
}

} // namespace AppSettings
