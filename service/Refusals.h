// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Fault.h"

#include <QString>

// The refusals every messenger backend gives in the same words, so that a client sees the
// same text whichever messenger answers.
namespace Refusals {

Status requireSignedIn(bool signedIn, const QString& account);
// On success *key is the address as the lists keep it.
Status checkAddress(const QString& address, QString* key);
Fault malformedAddress(const QString& address);
Status checkService(const QString& service, const QString& account);
Status checkState(int state);
Status checkFolder(int folder);
// The name for the account: not empty, and able to cross the bus unchanged.
Status checkName(const QString& name);

Fault accountItself(const QString& key);
// A conversation needs the contact to be signed in.
Fault offline(const QString& key);
// listName as in "contact list".
Fault alreadyListed(const QString& key, const QString& listName);
Fault notListed(const QString& key, const QString& listName);

}
