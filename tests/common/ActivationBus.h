// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDBusConnection>
#include <QList>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

#include <sys/types.h>

// A private session bus of the test's own that starts org.corvello.Messenger as the installed
// desktop's bus does, from this build's staged service file: asking it for the messenger runs
// this build's corvello-messenger, which becomes the messenger chosen in the choice file under
// the given environment's XDG_CONFIG_HOME.
//
// A test whose own session bus must activate (Corvello's windows use the session bus) is
// registered with corvello_add_test(... ACTIVATION) instead, which runs it under
// dbus-run-session with the same configuration; configFile() names it.
class ActivationBus {
public:
    ActivationBus() = default;
    ActivationBus(const ActivationBus&) = delete;
    ActivationBus& operator=(const ActivationBus&) = delete;
    // Ends what the bus started (SIGTERM, then SIGKILL), then the bus.
    ~ActivationBus();

    // The messengers it starts get env (with the bus's own address added).
    bool start(const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment());
    void stop();
    QString address() const { return m_address; }
    // A connection of the test's to this bus, by a name of its own.
    QDBusConnection connection() const;
    QString lastError() const { return m_error; }

    // Asks the bus to start the messenger (StartServiceByName) and waits for its answer, at most
    // timeoutMs (far beyond the bus's own start limit, which is what ends a hanging start).
    // The reply, or the bus's error.
    struct Started {
        bool ok = false;
        QString errorName;
        QString errorMessage;
    };
    Started startMessenger(int timeoutMs = 180000);
    // The process that holds the messenger's name now; 0 when none does.
    pid_t messengerPid() const;
    // Whatever the bus and the programs it started wrote to standard error and output so far.
    QString output();

    // The bus configuration: this build's services only, nothing of the machine's.
    static QString configFile();
    static QString servicesFolder();

private:
    QProcess m_daemon;
    QString m_address;
    QString m_error;
    QString m_output;
    QList<pid_t> m_started;
};
