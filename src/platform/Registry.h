// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QVariant>

#include <optional>

// The messenger's registry values on Linux. HKEY_CURRENT_USER lives in a per-user file and
// HKEY_LOCAL_MACHINE in a machine-wide one, both INI files in QSettings' format with the
// key path kept as it stands. Corvello writes them and the stand-in messenger reads them, so
// both ends must agree on where they are: this file is all they share. Anything but a regular
// file in a file's place is neither read (its values are absent) nor replaced.
namespace Registry {

enum class Hive { CurrentUser, LocalMachine };

// $XDG_CONFIG_HOME/corvello-registry/HKEY_CURRENT_USER.ini, and the same name with
// HKEY_LOCAL_MACHINE.ini under the first folder of $XDG_CONFIG_DIRS (/etc/xdg by default).
QString fileOf(Hive hive);

struct Name {
    Hive hive;
    QString key;   // "Software\\Messenger\\MessengerService"
    QString value; // "IM Color"
};

// "HKLM\\Software\\...\\IMWarning": the part after the last backslash names the value, the part
// before it the key. Both short and long hive names are understood.
std::optional<Name> parse(const QString& path);

struct Refusal {
    enum Kind { UnknownHive, FolderNotCreated, FileNotWritten } kind;
    QString where; // the path, folder or file that refused
};

// A string is written as text, a number as a number; missing keys come into being.
std::optional<Refusal> write(const QString& path, const QVariant& value);

// Nothing when the value is absent.
std::optional<QVariant> read(const QString& path);

// The messenger's two values Corvello sets: the warning line of its conversation windows and
// the colour of instant-message text.
inline const QString imWarningValue = QStringLiteral("HKLM\\Software\\Messenger\\MessengerService\\Policies\\IMWarning");
inline const QString imColorValue = QStringLiteral("HKEY_CURRENT_USER\\Software\\Messenger\\MessengerService\\IM Color");

} // namespace Registry
