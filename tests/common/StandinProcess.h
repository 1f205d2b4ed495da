// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// Runs the real stand-in messenger on the test's private session bus.
class StandinProcess {
public:
    StandinProcess();
    ~StandinProcess();

    // Writes profile (if not empty) to a temporary file and starts serving it; returns false
    // with a message in lastError() when the stand-in did not come up on the bus.
    bool start(const QJsonObject& profile = {}, const QStringList& extraArgs = {});
    // stop() ends a paused stand-in with SIGKILL: the calls queued for it are never served.
    void stop();
    bool isRunning() const;
    // Holds the process (SIGSTOP) so that it stays on the bus without answering, and lets it go on.
    bool pause();
    bool resume();

    QString profilePath() const;
    // Serves this profile file from the next start on, rather than one in a folder of its own.
    void setProfilePath(const QString& path) { m_profilePath = path; }
    // How the last run ended: its exit code, -1 for a crash or a kill.
    int exitCode() const;
    QString lastError() const { return m_error; }

    // Runs a command-line subcommand of the stand-in (acting as "the rest of the world").
    // Returns the exit code; output goes to *out if given.
    int control(const QStringList& args, QString* out = nullptr) const;
    // Acts through the stand-in's command line; false (with a warning) when it refused.
    bool act(const QStringList& args) const;

    // Operations the stand-in received on its messenger interface, in order.
    QStringList received() const;
    void clearReceived() const;

    static QString executable();
    static bool waitForService(bool present, int timeoutMs = 5000);

private:
    QTemporaryDir m_dir;
    QProcess m_proc;
    QString m_error;
    QString m_profilePath;
    bool m_paused = false;
};
