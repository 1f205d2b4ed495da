// SPDX-License-Identifier: GPL-3.0-or-later
#include "SignInProblem.h"

namespace {

// Turns each way a sign-in or session can stand or fail into a kind for the program and a sentence
// for the person. Each function picks the kind, fills in the values it is given and passes both
// through make(). Nothing here acts or keeps state: whether another attempt follows is up to the
// caller, so the sentence chosen must match what the caller then does.
SignInProblem make(SignInProblem::Kind kind, const QString& sentence)
{
    return SignInProblem{kind, sentence};
}

// Goes in as the last clause, after a semicolon and before the full stop, so it has neither a
// capital nor a stop of its own. It promises another attempt: use it only for problems after which
// one is made.
const QString keepsTrying = QStringLiteral("corvello-xmpp keeps trying");

} // namespace

// Both values go into one arg() call, which fills the markers in a single pass: a "%2" inside the
// domain would stay as it is.
SignInProblem SignInProblem::notFound(const QString& domain)
{
    return make(Kind::NotFound, QStringLiteral("The XMPP server of %1 cannot be found: check the domain of the account, "
                                               "or give the server's address with --server HOST:PORT; %2.")
                                    .arg(domain, keepsTrying));
}

SignInProblem SignInProblem::nothingListening(const QString& where)
{
    return make(Kind::NothingListening, QStringLiteral("Nothing is listening at %1: start the XMPP server there, or give "
                                                       "its right address with --server HOST:PORT; %2.")
                                            .arg(where, keepsTrying));
}

// The cause stands in brackets in mid-sentence, so it should be a short phrase without a full
// stop.
SignInProblem SignInProblem::unreachable(const QString& where, const QString& cause)
{
    return make(Kind::Unreachable,
                QStringLiteral("Cannot reach %1 (%2): check the network connection and the server's address; %3.")
                    .arg(where, cause, keepsTrying));
}

SignInProblem SignInProblem::closedDuringSignIn(const QString& where)
{
    return make(Kind::ClosedDuringSignIn,
                QStringLiteral("The server at %1 closed the connection during the sign-in: if this goes on, look at "
                               "the server's log; %2.")
                    .arg(where, keepsTrying));
}

// The number needs an arg() call of its own, and each call fills the lowest marker left, so the
// calls must keep the order place, seconds, closing clause.
SignInProblem SignInProblem::timedOut(const QString& where, int seconds)
{
    return make(Kind::TimedOut, QStringLiteral("The sign-in at %1 did not finish within %2 s: the server is "
                                               "overloaded or stuck, or the network is; %3.")
                                    .arg(where)
                                    .arg(seconds)
                                    .arg(keepsTrying));
}

// For a connection that broke without a word from the server; serverEnded() is for one where it
// named a condition.
SignInProblem SignInProblem::lost(const QString& where)
{
    return make(Kind::Lost, QStringLiteral("The connection to %1 was lost: check the network connection; %2.")
                                .arg(where, keepsTrying));
}

// The seconds are the wait for the ping's answer, not the quiet spell before the ping. Liveness
// counts in milliseconds, so a value taken from there has to be converted.
SignInProblem SignInProblem::notAnswering(const QString& where, int seconds)
{
    return make(Kind::NotAnswering, QStringLiteral("The server at %1 stopped answering (no answer to a ping within "
                                                   "%2 s), so the connection counts as lost; %3.")
                                        .arg(where)
                                        .arg(seconds)
                                        .arg(keepsTrying));
}

SignInProblem SignInProblem::serverEnded(const QString& condition)
{
    return make(Kind::ServerEnded,
                QStringLiteral("The server ended the session (%1): if this goes on, look at the server's log; %2.")
                    .arg(condition, keepsTrying));
}

SignInProblem SignInProblem::notXml()
{
    return make(Kind::NotXml, QStringLiteral("The server sent data that is not the XML XMPP allows, so the session "
                                             "was ended: if this goes on, look at the server's log; %1.")
                                  .arg(keepsTrying));
}

// Serves two limits: the size of a stanza as sent, and the memory it takes once parsed. A
// heldBytes above 0 chooses the second, and bytes is then not used.
SignInProblem SignInProblem::tooLarge(qint64 bytes, qint64 heldBytes)
{
    // The division rounds down, so "more than" stays true: a limit of 1572864 bytes is told as 1
    // MiB. A limit below 1 MiB would be told as 0.
    if (heldBytes > 0)
        return make(Kind::TooLarge, QStringLiteral("The server sent a stanza that takes more than %1 MiB to hold, so "
                                                   "the session was ended to keep the memory it takes bounded; %2.")
                                        .arg(heldBytes / (1024 * 1024))
                                        .arg(keepsTrying));
    return make(Kind::TooLarge, QStringLiteral("The server sent a stanza of more than %1 MiB, so the session was "
                                               "ended to keep the memory it takes bounded; %2.")
                                    .arg(bytes / (1024 * 1024))
                                    .arg(keepsTrying));
}

// Shares the kind TooLarge with tooLarge(), so code that looks at the kind alone treats both the
// same; only the sentence tells time from size.
SignInProblem SignInProblem::tooSlowToRead(int ms)
{
    return make(Kind::TooLarge, QStringLiteral("The server sent a stanza that took the XML parser more than %1 ms at a "
                                               "time to read, so the session was ended to keep the program "
                                               "responsive; %2.")
                                    .arg(ms)
                                    .arg(keepsTrying));
}

// Has no closing clause about trying on: the sentence itself says what has to change at the server
// first.
SignInProblem SignInProblem::noTls(const QString& where)
{
    return make(Kind::NoTls, QStringLiteral("The server at %1 offers no TLS, so the password would travel "
                                            "unprotected: corvello-xmpp does not sign in there until the server "
                                            "offers STARTTLS.")
                                 .arg(where));
}

SignInProblem SignInProblem::certificate(const QString& cause)
{
    return make(Kind::Certificate, QStringLiteral("The server's certificate is not trusted (%1): for a server with a CA "
                                                  "of its own give that CA with --ca-file CA.pem, otherwise do not "
                                                  "sign in there.")
                                       .arg(cause));
}

// stored tells whether the password came from the secret store. Only then does the advice to set
// it there help; otherwise the sentence stops at the refusal.
SignInProblem SignInProblem::password(const QString& account, bool stored)
{
    if (!stored)
        return make(Kind::Password, QStringLiteral("The server refused the sign-in of %1: wrong JID or password.").arg(account));
    // %1 stands here twice and one arg() fills both, so the command can be copied with the account
    // already in it.
    return make(Kind::Password, QStringLiteral("The server refused the sign-in of %1: wrong JID or password; set the "
                                               "right password with corvello-xmpp account set %1.")
                                    .arg(account));
}

// The mechanisms are named in the text itself, so it has to change along with those the client
// accepts.
SignInProblem SignInProblem::noMechanism(const QString& where)
{
    return make(Kind::NoMechanism, QStringLiteral("The server at %1 offers no way to sign in that corvello-xmpp knows "
                                                  "(SCRAM or PLAIN over TLS): ask its administrator to enable one.")
                                       .arg(where));
}

// Tells the person to start the program again, so it fits only where the session is not taken up
// again by itself: two clients with one address would keep ending each other's.
SignInProblem SignInProblem::conflict(const QString& address)
{
    return make(Kind::Conflict, QStringLiteral("Another client signed in as %1, so the server ended this session: run "
                                               "one corvello-xmpp per account, then start it again.")
                                    .arg(address));
}

SignInProblem SignInProblem::noSecretStore()
{
    return make(Kind::NoSecretStore, QStringLiteral("No secret store is running on this desktop (GNOME Keyring or "
                                                    "KWallet): start one, or give the password on standard input with "
                                                    "serve --password-stdin."));
}

// Passes the sentence on unchanged, so it must already be complete and say what to do, as the
// errors of AccountStore are.
SignInProblem SignInProblem::secretStore(const QString& sentence)
{
    return make(Kind::SecretStore, sentence);
}

SignInProblem SignInProblem::signedOut()
{
    return make(Kind::SignedOut, QStringLiteral("Signed out on request: start corvello-xmpp again to sign in."));
}

// A state, not a failure, like signingIn(): it comes through the same type so that progress and
// problems can be shown in one place.
SignInProblem SignInProblem::waitingForSecretStore(const QString& account)
{
    return make(Kind::WaitingForSecretStore,
                QStringLiteral("Waiting for the secret store to hand over the password of %1: if it asks on the "
                               "screen to be unlocked, unlock it there.")
                    .arg(account));
}

SignInProblem SignInProblem::signingIn(const QString& account, const QString& where)
{
    return make(Kind::SigningIn, QStringLiteral("Signing in as %1 at %2.").arg(account, where));
}
