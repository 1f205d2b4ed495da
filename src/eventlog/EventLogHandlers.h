// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QPointer>

#include <optional>

class EventLogView;
class MessengerApp;
class MessengerError;
class MessengerLink;
class MessengerUser;
class QWidget;

// Writes one log row per contact event of the main window's messenger link. Each event is
// judged by its own arguments and the contact as it was at that moment; nothing is kept.
class EventLogHandlers : public QObject {
    Q_OBJECT
public:
    // A null link gives handlers that are never called (the messenger could not be reached).
    EventLogHandlers(MessengerLink* link, EventLogView* list, QObject* parent);

    void OnUserStateChanged(const MessengerUser& pUser, int mPrevState);
    void OnNewSessionRequest(const MessengerUser& pRequestUser);
    void OnUserLeave(const MessengerUser& pIMsgrUser);
    void OnUserFriendlyNameChangeResult(const MessengerUser& pUser);

private:
    void log(const MessengerUser& user, int textId, int imageIndex);

    QPointer<EventLogView> m_list;
};

// Opens a conversation with the contact of a clicked log row. A refusal is shown in a box
// titled with the product name: "This person is offline" for error 5, else the messenger's
// own description. With no messenger object (start-up could not make one) the box says why,
// from startupError when it is known. boxFlags replaces the log's own box flags (exclamation,
// right-to-left in Arabic) for a window that shows a plainer box.
void OpenConversation(const MessengerApp* app, const QString& email, QWidget* parent,
                      const MessengerError* startupError, std::optional<int> boxFlags = std::nullopt);
