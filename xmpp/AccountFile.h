// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// The program's settings file, $XDG_CONFIG_HOME/corvello-xmpp/corvello-xmpp.conf (QSettings'
// format), which holds the JID set up. It names the user's account: written only for the user
// (0600, in a 0700 folder), and anything but a regular file in its place is neither read nor
// replaced.
namespace AccountFile {

QString path();
// The JID set up, or empty; *problem (when given) says why a file that is there is not read.
QString jid(QString* problem = nullptr);
// Empty when the file can be written, or why not.
QString unwritable();
bool saveJid(const QString& jid, QString* why);

} // namespace AccountFile
