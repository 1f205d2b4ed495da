// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QRandomGenerator>
#include <QTimer>

class MessengerModel;

// Lets the contacts on the list act by themselves: sign in and out, change state and name,
// open and close conversations. It goes through the same rules as the control surface.
class Simulation : public QObject {
    Q_OBJECT
public:
    Simulation(MessengerModel& model, int intervalMs, QObject* parent = nullptr);

    void step();

private:
    MessengerModel& m_model;
    QTimer m_timer;
    QRandomGenerator m_random;
};
