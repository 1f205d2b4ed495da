// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <functional>

class PurpleCaller;

// Which of Pidgin's accounts the bridge serves: the one named (by its name as Pidgin lists it,
// and its protocol when given), or the first one signed in. A name that two protocols share
// is the signed-in one, else the first in Pidgin's order, and the notice says which.
namespace AccountLookup {

struct Choice {
    QString name; // empty: the first account signed in
    QString protocol; // empty: any
};

struct Found {
    enum Outcome { Account, NoSuchAccount, NoneSignedIn, Unanswered, Gone };
    Outcome outcome = Unanswered;
    int account = 0;
    QString username; // as Pidgin has it
    QString protocol;
    QString normal; // the username in the protocol's normal form
    QString notice; // for the person running the bridge, when there is something to say
};

void find(PurpleCaller& caller, const Choice& choice, std::function<void(const Found&)> done);

// The problem sentence for a name Pidgin has no account of.
QString noSuchAccount(const Choice& choice);

}
