// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "MessengerBackend.h"

// Joins the messenger interface to the profile model: calls go down to the model, its signals come
// back up as the backend's own, and persons become bus user data on the way. Neither the model nor
// the windows belong to the backend, so both have to outlive it; ServeCommand::run() declares them
// before it for that reason.
class MessengerModel;
class StandinWindows;

// The stand-in's profile model as a messenger backend: answers come from the model, the
// conversation and inbox windows are the stand-in's own.
class StandinBackend : public MessengerBackend {
    Q_OBJECT
public:
    StandinBackend(MessengerModel& model, StandinWindows* windows, QObject* parent = nullptr);

    int localState() const override;
    Status setLocalState(int state) override;
    QString signinAddress() const override;
    Result<MessengerUserData> user(const QString& address, const QString& service) const override;
    Result<quint32> listVersion(int kind) const override;
    Result<ListSnapshot> list(int kind) const override;
    Result<PackedSnapshot> listPacked(int kind) const override;
    ListChanges listChanges(int kind, quint32 since) const override;
    Status listAdd(int kind, const QString& address) override;
    Status listRemove(int kind, const QString& address) override;
    Result<int> unreadMailCount(int folder) const override;
    Result<QString> accountName(const QString& service) const override;
    Status setAccountName(const QString& service, const QString& name) override;
    Status launchConversation(const QString& address) override;
    void showInbox() override;
    QString signInProblem() const override;

private:
    MessengerModel& m_model;
    // May be null: then launching a conversation still asks the model, and showing the inbox does
    // nothing.
    StandinWindows* m_windows;
};
