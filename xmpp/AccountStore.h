// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

class Secret;

// Where the account lives: the JID in the program's settings, the password in the desktop's
// secret store (never in a file of ours, never in plain text as a fallback).
namespace AccountStore {

// The JID set up, or empty; *problem (when given) says why a settings file that is there is not
// read.
QString jid(QString* problem = nullptr);
// Whether a secret store (the Secret Service of GNOME Keyring and others, or KWallet) runs on
// this desktop's session bus, or can be started by it.
bool hasSecretStore();
// Stores the password first, then the JID; false with *error, a sentence saying what to do,
// when the secret store refused.
bool save(const QString& jid, const QString& password, QString* error);
// Needs a running event loop's application object; waits for the secret store.
bool password(const QString& jid, Secret* password, QString* error);

}
