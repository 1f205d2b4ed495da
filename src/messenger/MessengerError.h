// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Language.h"

#include <QString>

#include <stdexcept>

// A failed messenger operation: the number and description the user is shown.
class MessengerError : public std::runtime_error {
public:
    // The messenger's own refusal, described in its own words.
    MessengerError(int number, const QString& description)
        : std::runtime_error(description.toStdString()), m_number(number), m_description(description)
    {
    }

    // A failure Corvello tells of itself: a text of the string table, with %1 filled in when it
    // has one, read in the language in force whenever it is shown.
    static MessengerError own(int number, int textId, const QString& value = {})
    {
        return MessengerError(number, textId, value);
    }

    int number() const { return m_number; }
    QString description() const { return m_textId ? filled(resText(m_textId), m_description) : m_description; }

    // Numbers raised on Corvello's own side of the link; the messenger's own come from it.
    enum : int {
        SubscriptOutOfRange = 9,
        ObjectNotSet = 91,
        NotRunning = 429,
        NotAvailable = 462,
    };

    // The texts of those failures.
    enum Text : int {
        NotRunningText = 620,
        NotAnsweringText = 621,
        NoAnswerText = 622,
        MalformedListText = 623,
        NoEntryText = 624,
        NoAccountText = 625,
        NoAccountObjectText = 626,
        NoContactObjectText = 627,
        NothingAskedText = 628,
    };

    static MessengerError notRunning() { return own(NotRunning, NotRunningText); }

private:
    // value: what goes in place of %1, kept where the messenger's own description goes.
    MessengerError(int number, int textId, const QString& value)
        : std::runtime_error(filled(LoadResString(textId), value).toStdString()), m_number(number), m_textId(textId),
          m_description(value)
    {
    }

    static QString filled(const QString& text, const QString& value)
    {
        return text.contains(QLatin1String("%1")) ? text.arg(value) : text;
    }

    int m_number;
    int m_textId = 0;
    QString m_description;
};
