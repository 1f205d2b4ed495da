// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QString>

class MessengerModel;

// Sends a burst in shares of `chunk` events and waits, after each, until the bus daemon has
// read them all (a round trip to the daemon comes back only after every message sent before
// it), so what waits in the stand-in's memory stays one share however long the burst. The bus
// is served in between. Answers the call that asked for the burst, then deletes itself.
class BurstSender : public QObject {
    Q_OBJECT
public:
    static constexpr int chunk = 1000;

    // `call` must have been set up for a delayed reply.
    BurstSender(MessengerModel& model, QString key, int count, const QDBusConnection& bus, const QDBusMessage& call,
                QObject* parent = nullptr);

private slots:
    void sendShare();

private:
    MessengerModel& m_model;
    QString m_key;
    int m_left;
    int m_sent = 0;
    QDBusConnection m_bus;
    QDBusMessage m_call;
};
