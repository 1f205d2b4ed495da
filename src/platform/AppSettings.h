// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "RegularFile.h"

#include <QString>

// The per-user program settings: application name = the executable's base name, group "Settings",
// in $XDG_CONFIG_HOME/NAME/NAME.ini. Anything but a regular file there (a FIFO, a device or a link
// to one, a folder) is neither read nor replaced: every value is at its default.
namespace AppSettings {
// With problem, also why the file is not read when it is not (empty when it was, or is missing),
// and with standing what stands there.
QString get(const QString& key, const QString& defaultValue, QString* problem = nullptr,
            RegularFile::Standing* standing = nullptr);
// Written through at once, so a crash later loses nothing. False when the file cannot be
// written, with the reason in why when given.
bool save(const QString& key, const QString& value, QString* why = nullptr);
QString fileName();
QString applicationName();
} // namespace AppSettings
