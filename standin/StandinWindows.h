// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Profile.h"

#include <QHash>
#include <QObject>
#include <QPointer>

class QLabel;
class QWidget;

// The stand-in's own small windows: one per conversation the user opens, one inbox. They are
// reused, never stacked, and show names and addresses as plain text only.
class StandinWindows : public QObject {
    Q_OBJECT
public:
    explicit StandinWindows(QObject* parent = nullptr);
    ~StandinWindows() override;

    void showConversation(const Person& contact);
    void showInbox(int unread);

    void updatePerson(const Person& person);
    void updateInbox(int folder, int unread);

private:
    struct Window {
        QPointer<QWidget> widget;
        QPointer<QLabel> text;
        // Conversation windows only: the messenger's warning line above the conversation.
        QPointer<QLabel> warning;
    };
    static Window make(const QString& objectName, bool conversation);
    // The warning text and the text colour, as the values stand when the window opens.
    static void applyTweaks(const Window& w);
    static void fillConversation(const Window& w, const Person& contact);
    static void fillInbox(const Window& w, int unread);

    QHash<QString, Window> m_conversations;
    Window m_inbox;
};
