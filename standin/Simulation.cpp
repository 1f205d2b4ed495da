// SPDX-License-Identifier: GPL-3.0-or-later
#include "Simulation.h"

#include "MessengerModel.h"

#include <array>

namespace {
// The states step() gives a contact that is not offline. Code 1, which step() treats as offline,
// has to stay out, and at least two different codes are needed or the redraw loop there would not
// end.
constexpr std::array<int, 6> onlineStates{2, 10, 14, 34, 50, 66};
const std::array<const char*, 6> moods{"at work", "في العمل", "on holiday", "مسافر", "back soon", "☕"};

QString moodSuffix(const char* mood)
{
    return QStringLiteral(" (") + QString::fromUtf8(mood) + u')';
}

// A name without the mood a simulated contact put after it, even one saved by an earlier run.
QString ownName(const QString& name)
{
    for (const char* mood : moods) {
        const QString suffix = moodSuffix(mood);
        // A name that is nothing but the suffix is kept whole, so the result is not cut down to an
        // empty name.
        if (name.size() > suffix.size() && name.endsWith(suffix))
            return name.chopped(suffix.size());
    }
    return name;
}
}

Simulation::Simulation(MessengerModel& model, int intervalMs, QObject* parent)
    : QObject(parent), m_model(model), m_random(QRandomGenerator::securelySeeded())
{
    connect(&m_timer, &QTimer::timeout, this, &Simulation::step);
    m_timer.start(intervalMs);
}

// One tick acts on at most one contact, drawn evenly from the list without the user's own address.
void Simulation::step()
{
    QStringList contacts = m_model.profile().contactList.members();
    contacts.removeAll(m_model.signinAddress());
    if (contacts.isEmpty())
        return;
    const QString who = contacts.at(m_random.bounded(int(contacts.size())));
    const Person person = m_model.member(who);
    const bool offline = person.state == 1;

    // Offline contacts mostly come back; online ones do a bit of everything.
    const int roll = int(m_random.bounded(100));
    if (offline) {
        // Of 100 rolls, 0 to 59 give state 2, 60 to 84 one of the six online states, and 85 to 99
        // try a conversation.
        if (roll < 85)
            m_model.setContactState(who, roll < 60 ? 2 : onlineStates.at(m_random.bounded(int(onlineStates.size()))));
        else if (!m_model.hasConversation(who) && m_model.isSignedIn())
            m_model.openConversation(who); // an invisible contact: the user sees "Blocked!"
        return;
    }
    // Online contacts: 20 in 100 go offline, 30 change state, 15 change name and the remaining 35
    // toggle a conversation.
    if (roll < 20) {
        m_model.setContactState(who, 1);
    } else if (roll < 50) {
        int state = person.state;
        // Draws again until the state differs, so the call is a real change.
        while (state == person.state)
            state = onlineStates.at(m_random.bounded(int(onlineStates.size())));
        m_model.setContactState(who, state);
    } else if (roll < 65) {
        const QString own = ownName(person.name);
        m_model.setContactName(who, person.name == own ? own + moodSuffix(moods.at(m_random.bounded(int(moods.size())))) : own);
    } else if (m_model.isSignedIn()) {
        if (m_model.hasConversation(who))
            m_model.closeConversation(who);
        else
            m_model.openConversation(who);
    }
}
