// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QMetaType>
#include <QString>

// Why an account is signed out, as one sentence for the person that says what to do, and
// whether trying again can help. Nothing here is XMPP's own, so another messenger bridge can
// take it over as it is.
struct SignInProblem {
    enum class Kind {
        None,
        // Transient: the bridge keeps trying, waiting longer each time.
        NotFound,
        NothingListening,
        Unreachable,
        ClosedDuringSignIn,
        TimedOut,
        Lost,
        NotAnswering,
        ServerEnded,
        NotXml,
        TooLarge,
        // For good: trying again would only ask the same question (and may lock the account).
        NoTls,
        Certificate,
        Password,
        NoMechanism,
        Conflict,
        NoSecretStore,
        SecretStore,
        SignedOut,
        // Neither: on the way to signing in, said so that a signed-out account is never silent.
        WaitingForSecretStore,
        SigningIn,
    };

    Kind kind = Kind::None;
    QString sentence;

    bool isNone() const { return kind == Kind::None; }
    bool isTransient() const { return kind >= Kind::NotFound && kind <= Kind::TooLarge; }

    // `where` names the server as the person gave it: "HOST:PORT", or "the server of DOMAIN".
    static SignInProblem notFound(const QString& domain);
    static SignInProblem nothingListening(const QString& where);
    static SignInProblem unreachable(const QString& where, const QString& cause);
    static SignInProblem closedDuringSignIn(const QString& where);
    static SignInProblem timedOut(const QString& where, int seconds);
    static SignInProblem lost(const QString& where);
    static SignInProblem notAnswering(const QString& where, int seconds);
    static SignInProblem serverEnded(const QString& condition);
    static SignInProblem notXml();
    static SignInProblem tooLarge(qint64 bytes, qint64 heldBytes = 0);
    static SignInProblem tooSlowToRead(int ms);
    static SignInProblem noTls(const QString& where);
    static SignInProblem certificate(const QString& cause);
    // `stored`: the refused password is the one kept for the account, which `account set` mends;
    // otherwise it is one just typed, as for a check.
    static SignInProblem password(const QString& account, bool stored = true);
    static SignInProblem noMechanism(const QString& where);
    static SignInProblem conflict(const QString& address);
    static SignInProblem noSecretStore();
    // The secret store's refusal, as AccountStore says it.
    static SignInProblem secretStore(const QString& sentence);
    static SignInProblem signedOut();
    static SignInProblem waitingForSecretStore(const QString& account);
    static SignInProblem signingIn(const QString& account, const QString& where);
};

Q_DECLARE_METATYPE(SignInProblem)
