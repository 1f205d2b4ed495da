// SPDX-License-Identifier: GPL-3.0-or-later
#include "Refusals.h"

#include "Values.h"

using Values::quoted;

// Builds refusals as faults, each a number with a sentence for the client. The functions that
// return a Status test a value and give back an empty Status when it passes. Those that return a
// Fault test nothing: the caller has already found the reason. Addresses and names go into the
// sentence through quoted, which escapes them and cuts long ones short.
Status Refusals::requireSignedIn(bool signedIn, const QString& account)
{
    if (signedIn)
        return {};
    return fault(FaultNumber::NotSignedIn, QStringLiteral("not signed in: the account %1 is signed out").arg(quoted(account)));
}

Status Refusals::checkAddress(const QString& address, QString* key)
{
    // Tested apart only for the clearer message: isWellFormedAddress refuses an empty address too.
    // A refusal leaves *key untouched.
    if (address.isEmpty())
        return fault(FaultNumber::BadAddress, QStringLiteral("the address is empty"));
    if (!Values::isWellFormedAddress(address))
        return malformedAddress(address);
    *key = Values::addressKey(address);
    return {};
}

Fault Refusals::malformedAddress(const QString& address)
{
    return fault(FaultNumber::BadAddress, QStringLiteral("%1 is not a well-formed address").arg(quoted(address)));
}

Status Refusals::checkService(const QString& service, const QString& account)
{
    // Only service is put in lower case, so account must already be a key: "A@B" matches the
    // account "a@b".
    if (Values::addressKey(service) == account)
        return {};
    // Both values go into one arg call, so a "%2" inside the client's text stays text; chained
    // calls would replace it.
    return fault(FaultNumber::UnknownService, QStringLiteral("%1 is not an account of this messenger (its account is %2)")
                                                  .arg(quoted(service), quoted(account)));
}

Status Refusals::checkState(int state)
{
    if (Values::isStateCode(state))
        return {};
    return fault(FaultNumber::BadState, QStringLiteral("%1 is not a state code (%2)").arg(state).arg(Values::stateCodeList()));
}

Status Refusals::checkFolder(int folder)
{
    // Every number from 0 up passes; whether such a folder exists is not looked at here.
    if (folder >= 0)
        return {};
    return fault(FaultNumber::BadArgument, QStringLiteral("%1 is not a folder (0 is the inbox)").arg(folder));
}

// A profile would refuse such a name at the next start, and the bus could not carry it.
Status Refusals::checkName(const QString& name)
{
    // textFault finds nothing wrong with an empty text, so this case needs its own test.
    if (name.isEmpty())
        return fault(FaultNumber::BadArgument, QStringLiteral("the name is empty"));
    if (const QString bad = Values::textFault(name); !bad.isEmpty())
        return fault(FaultNumber::BadArgument, QStringLiteral("%1 is not a name: %2").arg(quoted(name), bad));
    return {};
}

Fault Refusals::accountItself(const QString& key)
{
    return fault(FaultNumber::BadArgument, QStringLiteral("%1 is the account itself").arg(quoted(key)));
}

Fault Refusals::offline(const QString& key)
{
    return fault(FaultNumber::ContactOffline,
                 QStringLiteral("%1 is offline; a conversation needs the contact to be signed in").arg(quoted(key)));
}

Fault Refusals::alreadyListed(const QString& key, const QString& listName)
{
    return fault(FaultNumber::AlreadyListed, QStringLiteral("%1 is already on the %2").arg(quoted(key), listName));
}

Fault Refusals::notListed(const QString& key, const QString& listName)
{
    return fault(FaultNumber::NotListed, QStringLiteral("%1 is not on the %2").arg(quoted(key), listName));
}
