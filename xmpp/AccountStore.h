#pragma once

#include <QString>

#include <optional>

// Where the account lives: the JID in the program's settings, the password in the desktop's
// secret store (never in a file of ours, never in plain text as a fallback).
namespace AccountStore {

QString jid();
// Stores the password first, then the JID; false with *error when the secret store refused.
bool save(const QString& jid, const QString& password, QString* error);
// Needs a running event loop's application object; waits for the secret store.
std::optional<QString> password(const QString& jid, QString* error);

}
