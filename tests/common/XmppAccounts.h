// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QChar>
#include <QString>

// The account the XMPP and Pidgin tests sign in as on the tests' prosody; each peer's password
// is "pw-" and its name.
inline const QString me = QStringLiteral("me");
inline const QString myPassword = QStringLiteral("secret of me");
inline const QString nbsp = QString(QChar(0x00a0));

inline QString password(const QString& user)
{
    return user == me ? myPassword : QStringLiteral("pw-") + user;
}
