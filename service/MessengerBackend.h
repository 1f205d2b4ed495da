// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Fault.h"
#include "MessengerUserData.h"
#include "PackedList.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

// What a messenger must answer and raise to be served on the bus. The stand-in's profile model
// and the XMPP account each implement it; MessengerService puts either one on the bus, so the
// two cannot drift apart in what a client sees.
//
// Order of announcements, for every change: listsChanged with the new version first, then the
// event, so a client told of an event never reads a list older than it.
class MessengerBackend : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    struct ListSnapshot {
        quint32 version = 0;
        MessengerUserDataList users;
    };
    // The same packed for the bus (PackedList).
    struct PackedSnapshot {
        quint32 version = 0;
        QByteArray members;
    };
    // A list's changes after a version, in order; not complete when the backend does not keep
    // them all, and a client then takes the whole list.
    struct ListChanges {
        bool complete = false;
        MessengerListChangeList changes;
    };

    virtual int localState() const = 0;
    virtual Status setLocalState(int state) = 0;
    virtual QString signinAddress() const = 0;
    virtual Result<MessengerUserData> user(const QString& address, const QString& service) const = 0;
    virtual Result<quint32> listVersion(int kind) const = 0;
    virtual Result<ListSnapshot> list(int kind) const = 0;
    // list() packed; a backend that keeps its lists in columns packs them without a copy. Asked
    // only when the version has changed since the last time: the bus face keeps what it sent.
    virtual Result<PackedSnapshot> listPacked(int kind) const
    {
        Result<ListSnapshot> rows = list(kind);
        if (rows.fault)
            return *rows.fault;
        QStringList addresses;
        QStringList names;
        QList<int> states;
        for (const MessengerUserData& u : rows.value.users) {
            addresses.append(u.address);
            names.append(u.friendlyName);
            states.append(u.state);
        }
        return PackedSnapshot{rows.value.version, PackedList::pack(addresses, names, states)};
    }
    // Asked only while listVersion(kind) answers, for a since older than it. A backend that keeps
    // no changes leaves this as it is: its clients take the whole list after every change.
    virtual ListChanges listChanges(int kind, quint32 since) const
    {
        Q_UNUSED(kind);
        Q_UNUSED(since);
        return {};
    }
    virtual Status listAdd(int kind, const QString& address) = 0;
    virtual Status listRemove(int kind, const QString& address) = 0;
    virtual Result<int> unreadMailCount(int folder) const = 0;
    virtual int accountCount() const { return 1; }
    virtual Result<QString> accountName(const QString& service) const = 0;
    virtual Status setAccountName(const QString& service, const QString& name) = 0;
    virtual Status launchConversation(const QString& address) = 0;
    virtual void showInbox() = 0;

    // A change some messengers can call done only once the program behind them has made it
    // (corvello-purple: Pidgin). done is called once with the outcome, soon enough for the
    // caller's answer; the change is not told done before that. The plain form answers at once.
    using Done = std::function<void(const Status&)>;
    virtual void setLocalStateAsync(int state, Done done) { done(setLocalState(state)); }
    virtual void launchConversationAsync(const QString& address, Done done) { done(launchConversation(address)); }
    // The inbox opened, or why it cannot be; a messenger that always can need not say.
    virtual Status openInbox()
    {
        showInbox();
        return {};
    }
    // Why the account is signed out or cannot sign in, as one sentence for the user; empty while
    // signed in or when the messenger has nothing to say.
    virtual QString signInProblem() const { return {}; }

signals:
    void localStateChangeResult(int hr, int state, const QString& service);
    void unreadEmailChanged(int folder, int count);
    void newSessionRequest(const MessengerUserData& user, const QString& session);
    void userLeave(const MessengerUserData& user, const QString& session);
    void friendlyNameChangeResult(int hr, const MessengerUserData& user, const QString& previousName);
    void userStateChanged(const MessengerUserData& user, int previousState);
    void listsChanged(quint32 version);
    // Raised when signInProblem() changes, before the localStateChangeResult that signs out.
    void signInProblemChanged(const QString& problem);
};
