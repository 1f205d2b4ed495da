// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "MessengerService.h"

class MessengerModel;

// The messenger's bus face plus the stand-in's control surface on the same object.
class StandinService : public MessengerService {
    Q_OBJECT
public:
    // Both references are kept in use after construction, so the backend and the model must
    // outlive the service.
    StandinService(MessengerBackend& backend, MessengerModel& model, QObject* parent = nullptr);

    // org.corvello.Messenger.Control
    void SignIn();
    void SignOut();
    void SignOutWithReason(const QString& reason);
    void SetContactState(const QString& address, int state);
    void SetContactName(const QString& address, const QString& name);
    void OpenConversation(const QString& address);
    void CloseConversation(const QString& address);
    void SetListsUser(const QString& address, bool listsUser);
    void AddContact(const QString& address, const QString& name, int state);
    void SetUnreadMail(int folder, int count);
    QString Profile();
    // The log read here and emptied by ClearReceivedOperations() is the base class's, not the
    // model's.
    QStringList ReceivedOperations();
    void ClearReceivedOperations();
    // Over the bus, an accepted count above 0 gets its reply only after this method has returned.
    void Burst(const QString& address, int count);
    void Quit();

private:
    MessengerModel& m_model;
};
