// SPDX-License-Identifier: GPL-3.0-or-later
#include "EventLogHandlers.h"

#include "EventLogView.h"
#include "Language.h"
#include "LogEvents.h"
#include "MessageBox.h"
#include "MessengerApp.h"
#include "MessengerError.h"
#include "MessengerLink.h"
#include "MessengerUser.h"

#include <QDebug>

// Turns signals of the messenger link into rows of the event log, and opens conversations by
// address. Each connected signal reaches a handler that gets a text id and picture index from
// LogEvents and hands them, with the contact, to log, which reads the address and name and adds
// the row. A MessengerError thrown on the way is caught in the handler, so it never travels back
// into Qt's signal delivery, and skipped writes a warning instead. OpenConversation uses none of
// this state and turns a failure into a message box.
EventLogHandlers::EventLogHandlers(MessengerLink* link, EventLogView* list, QObject* parent)
    : QObject(parent), m_list(list)
{
    if (!link)
        return;
    // None of the handlers touches pfEnableDefault: the messenger goes on as it would anyway.
    connect(link, &MessengerLink::OnUserStateChanged, this,
            [this](const MessengerUser& user, int prev, bool) { OnUserStateChanged(user, prev); });
    connect(link, &MessengerLink::OnNewSessionRequest, this,
            [this](const MessengerUser& user, const QString&, bool) { OnNewSessionRequest(user); });
    connect(link, &MessengerLink::OnUserLeave, this,
            [this](const MessengerUser& user, const QString&) { OnUserLeave(user); });
    connect(link, &MessengerLink::OnUserFriendlyNameChangeResult, this,
            [this](int, const MessengerUser& user, const QString&) { OnUserFriendlyNameChangeResult(user); });
}

// A contact that cannot be read gives no row at all rather than half a row; the event
// itself is gone by then, so a note for whoever reads the program's output is all there is.
static void skipped(const char* event, const MessengerError& e)
{
    qWarning("Event log: %s not logged: error %d: %s", event, e.number(), qPrintable(e.description()));
}

void EventLogHandlers::log(const MessengerUser& user, int textId, int imageIndex)
{
    // Both reads come before AddLogEntry, so a throw from either leaves the list untouched.
    const QString email = user.EmailAddress();
    const QString nickname = user.FriendlyName();
    // Looked up now, so the row keeps the language it was written in.
    if (m_list)
        m_list->AddLogEntry(email, nickname, resText(textId), imageIndex);
}

void EventLogHandlers::OnUserStateChanged(const MessengerUser& pUser, int mPrevState)
{
    try {
        // Going from state 1 to 2 gives text 135 with picture 1; an empty entry ends the handler
        // without a row or a warning.
        const auto entry = LogEvents::stateChangeEntry(pUser.State(), mPrevState);
        if (entry)
            log(pUser, entry->textId, entry->imageIndex);
    } catch (const MessengerError& e) {
        skipped("state change", e);
    }
}

void EventLogHandlers::OnNewSessionRequest(const MessengerUser& pRequestUser)
{
    try {
        // The state is read inside the try because that read, like those in log, may throw.
        const LogEvent entry = LogEvents::sessionRequestEntry(pRequestUser.State());
        log(pRequestUser, entry.textId, entry.imageIndex);
    } catch (const MessengerError& e) {
        skipped("conversation request", e);
    }
}

void EventLogHandlers::OnUserLeave(const MessengerUser& pIMsgrUser)
{
    try {
        const LogEvent entry = LogEvents::userLeaveEntry();
        log(pIMsgrUser, entry.textId, entry.imageIndex);
    } catch (const MessengerError& e) {
        skipped("conversation end", e);
    }
}

void EventLogHandlers::OnUserFriendlyNameChangeResult(const MessengerUser& pUser)
{
    try {
        const LogEvent entry = LogEvents::nameChangeEntry();
        log(pUser, entry.textId, entry.imageIndex);
    } catch (const MessengerError& e) {
        skipped("name change", e);
    }
}

void OpenConversation(const MessengerApp* app, const QString& email, QWidget* parent,
                      const MessengerError* startupError, std::optional<int> boxFlags)
{
    int number = 0;
    QString description;
    if (!app) {
        const MessengerError fallback = MessengerError::notRunning();
        const MessengerError& why = startupError ? *startupError : fallback;
        number = why.number();
        description = why.description();
    } else {
        try {
            app->LaunchConversation(email);
            return;
        } catch (const MessengerError& e) {
            number = e.number();
            description = e.description();
        }
    }
    QString text = number == 5 ? resText(301) : displayed(description);
    if (text.trimmed().isEmpty())
        text = resText(142) + QString::number(number); // never an empty box

    int flags = MessageBox::Exclamation;
    if (LanguageOffset != 0)
        flags += MessageBox::RightToLeft;
    MessageBox::show(parent, text, boxFlags.value_or(flags), resText(101));
}
