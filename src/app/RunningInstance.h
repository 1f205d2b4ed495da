// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDBusContext>
#include <QObject>

// How a second start of Corvello reaches the running one: the running instance answers a call
// on the session bus under a name of its own, and only from a caller of the same user.
class RunningInstance : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "io.github.corvello.Corvello")
public:
    explicit RunningInstance(QObject* parent = nullptr);
    ~RunningInstance() override;

    static QString serviceName();
    static QString objectPath();

    // Takes the name; false when the bus is not there or the name has another owner.
    bool listen();
    // Asks the instance that listens to come to the front; false when none answered.
    static bool ring(int timeoutMs = 2000);

public slots:
    Q_SCRIPTABLE void Activate();

signals:
    void activateRequested();

private:
    bool m_listening = false;
};
