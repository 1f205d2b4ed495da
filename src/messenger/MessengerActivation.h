// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QString>

// Starting the messenger through the bus: the session bus knows which program serves the
// messenger's name (a service file), and starts it when asked. The start is asked for without
// waiting; finished() tells how it went.
class MessengerActivation : public QObject {
    Q_OBJECT
public:
    explicit MessengerActivation(QObject* parent = nullptr);

    // Whether the bus can start a messenger; asked of the bus itself, which answers at once.
    static bool available();
    // Asks the bus to start the messenger; one start at a time, a second ask while one runs
    // changes nothing.
    void start();
    bool isStarting() const { return m_starting; }

signals:
    // ok: the messenger has its name on the bus (it may have had it already). Otherwise why
    // not, in the bus's words (the program ended, or could not be run).
    void finished(bool ok, const QString& problem);

private:
    bool m_starting = false;
};
