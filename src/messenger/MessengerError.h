// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <stdexcept>

// A failed messenger operation: the number and description the user is shown.
class MessengerError : public std::runtime_error {
public:
    MessengerError(int number, const QString& description)
        : std::runtime_error(description.toStdString()), m_number(number), m_description(description)
    {
    }

    int number() const { return m_number; }
    QString description() const { return m_description; }

    // Numbers raised on Corvello's own side of the link; the messenger's own come from it.
    enum : int {
        SubscriptOutOfRange = 9,
        ObjectNotSet = 91,
        NotRunning = 429,
        NotAvailable = 462,
    };

private:
    int m_number;
    QString m_description;
};
