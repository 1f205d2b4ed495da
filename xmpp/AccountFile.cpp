// SPDX-License-Identifier: GPL-3.0-or-later
#include "AccountFile.h"

#include "SettingsFile.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace {
// Reading and saving share this one key and the location that path() works out afresh on each
// call, so what saveJid() writes is what jid() later looks up.
const QString jidKey = QStringLiteral("Account/Jid");
}

QString AccountFile::path()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
        .filePath(QStringLiteral("corvello-xmpp/corvello-xmpp.conf"));
}

QString AccountFile::jid(QString* problem)
{
    const SettingsFile s(path(), RegularFile::Access::Private);
    // Set on every call, so a caller's text from an earlier read does not linger.
    if (problem)
        *problem = s.problem();
    return s.value(jidKey).toString();
}

QString AccountFile::unwritable()
{
    const RegularFile::Standing standing = RegularFile::look(path());
    return standing.usable() ? QString() : RegularFile::describe(standing);
}

bool AccountFile::saveJid(const QString& jid, QString* why)
{
    // A folder that cannot be made ends the save before the settings are opened.
    if (!RegularFile::makePrivateFolder(QFileInfo(path()).absolutePath(), why))
        return false;
    SettingsFile s(path(), RegularFile::Access::Private);
    s.setValue(jidKey, jid);
    return s.save(why);
}
