#pragma once

#include <QString>

// The per-user program settings: application name = the executable's base name, group "Settings".
namespace AppSettings {
QString get(const QString& key, const QString& defaultValue);
// Written through at once, so a crash later loses nothing.
void save(const QString& key, const QString& value);
QString applicationName();
} // namespace AppSettings
