// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <functional>

class QObject;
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
// The same without waiting here: done(error) runs once, from the event loop, with an empty
// error when *password holds the password. Nothing runs after context is gone.
void readPassword(const QString& jid, Secret* password, QObject* context, std::function<void(const QString& error)> done);
// Told, once per call, when save() or password() has waited a second for the secret store:
// it may be waiting for the person, asking on the screen to be unlocked or for the password
// of a new keyring, and a command line must not wait in silence.
void setWaitNotice(std::function<void(const QString& sentence)> notice);

}
