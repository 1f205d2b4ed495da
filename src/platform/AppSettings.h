// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// The per-user program settings: application name = the executable's base name, group "Settings".
namespace AppSettings {
QString get(const QString& key, const QString& defaultValue);
// Written through at once, so a crash later loses nothing. False when the file cannot be
// written, with the reason in why when given.
bool save(const QString& key, const QString& value, QString* why = nullptr);
QString fileName();
QString applicationName();
} // namespace AppSettings
