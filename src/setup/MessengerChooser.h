// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "MessengerChoice.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

class MessengerActivation;
class QDBusServiceWatcher;
class QProcess;
class QTimer;

// What the set-up window does, without the window: it tests an XMPP account and keeps its
// password through corvello-xmpp, reads Pidgin's accounts through corvello-purple, stores the
// choice and has the bus start it. Every program runs without holding the caller: each step's
// end comes as a signal.
class MessengerChooser : public QObject {
    Q_OBJECT
public:
    enum class Stage { Checking, StoringPassword, Stopping, Starting, ReadingAccounts };
    enum class Outcome {
        Done,
        // The program refused; the detail is its sentence.
        Refused,
        PidginNotRunning,
        // The detail names the program that could not be run.
        ProgramMissing,
        // The choice could not be written; the detail says why.
        NotStored,
        // The messenger that ran did not end.
        NotStopped,
        // The bus cannot start a messenger.
        NoActivation,
        // The bus tried and the messenger did not come; the detail is the bus's word.
        NotStarted,
    };
    Q_ENUM(Stage)
    Q_ENUM(Outcome)
    enum class AccountState { SignedIn, SignedOff, Disabled };
    struct PurpleAccountEntry {
        QString name;
        QString protocol;
        AccountState state = AccountState::SignedOff;
        bool operator==(const PurpleAccountEntry&) const = default;
    };

    explicit MessengerChooser(QObject* parent = nullptr);
    ~MessengerChooser() override;

    // An XMPP choice is tested with the password first and the password kept in the secret
    // store; then the choice is stored, a messenger that runs now is ended, and the bus starts
    // the chosen one. used() tells how it went. One at a time: busy() meanwhile.
    void use(const MessengerChoice& choice, const QString& password = {});
    void listPurpleAccounts();
    // Ends whatever runs; nothing more is told.
    void cancel();
    bool busy() const { return m_busy; }

    QList<PurpleAccountEntry> purpleAccounts() const { return m_accounts; }

    // `corvello-purple accounts` output, one account a line; nothing when it is not that.
    static std::optional<QList<PurpleAccountEntry>> parseAccounts(const QByteArray& output);

signals:
    void stage(MessengerChooser::Stage stage);
    void used(MessengerChooser::Outcome outcome, const QString& detail);
    void accountsListed(MessengerChooser::Outcome outcome, const QString& detail);

private:
    struct Run {
        int exitCode = -1;
        bool crashed = false;
        bool missing = false;
        QByteArray out;
        QByteArray err;
    };
    using RunDone = std::function<void(const Run&)>;
    // Runs program with args, feeding input on standard input; done once it has ended.
    void run(const QString& program, const QStringList& args, const QByteArray& input, RunDone done);
    void finishUse(Outcome outcome, const QString& detail = {});
    void storePassword();
    void storeAndStart();
    void stopRunning();
    void startChosen();
    QString programFor(const QString& name) const;

    MessengerChoice m_choice;
    QByteArray m_password;
    QList<PurpleAccountEntry> m_accounts;
    QPointer<QProcess> m_process;
    MessengerActivation* m_activation = nullptr;
    QDBusServiceWatcher* m_watcher = nullptr;
    QTimer* m_stopTimer = nullptr;
    bool m_busy = false;
};
