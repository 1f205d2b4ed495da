// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "AccountList.h"
#include "MessengerAccount.h"
#include "MessengerUser.h"
#include "MessengerPending.h"
#include "MessengerUserList.h"

#include <QObject>

#include <memory>

class MessengerLinkPrivate;

// The messenger object a window holds. With events on, it receives every event: the process
// subscribes once for all of its links (MessengerEvents), and releasing one ends only its own.
// Once a call of any link has timed out, every operation of every link fails at once, with the
// same error, until the messenger answers again (MessengerPresence).
class MessengerLink : public QObject {
    Q_OBJECT
public:
    enum class Events { On, Off };

    // Throws MessengerError when the messenger is not running.
    explicit MessengerLink(Events events = Events::On, QObject* parent = nullptr);
    ~MessengerLink() override;

    int LocalState() const;
    void SetLocalState(int state) const;
    QString LocalSigninName() const;
    MessengerUser GetUser(const QString& address, const MessengerAccount& account) const;
    MessengerUserList UserList(int kind) const;
    // Brings UserList(kind) up to date while the event loop runs, where Count() would hold the
    // caller until a long list is in; Count() after it costs one version check.
    MessengerListRefresh RefreshUserList(int kind) const;
    AccountList Accounts() const;
    int UnreadMailCount(int folder) const;
    // The messenger's own sentence on why the account is signed out; empty while signed in, and
    // from a messenger that has none to give.
    QString SignInProblem() const;

    // The same questions, sent at once and answered when taken.
    MessengerPending<int> askLocalState() const;
    MessengerPending<int> askUnreadMailCount(int folder) const;

signals:
    void OnLocalStateChangeResult(int hr, int mLocalState, const MessengerAccount& pService);
    void OnUnreadEmailChanged(int MFOLDER, int cUnreadEmail, bool pfEnableDefault);
    void OnNewSessionRequest(const MessengerUser& pRequestUser, const QString& pIMSession, bool pfEnableDefault);
    void OnUserLeave(const MessengerUser& pIMsgrUser, const QString& pIMSession);
    void OnUserFriendlyNameChangeResult(int hr, const MessengerUser& pUser, const QString& bstrPrevFriendlyName);
    void OnUserStateChanged(const MessengerUser& pUser, int mPrevState, bool pfEnableDefault);
    // SignInProblem's answer changed; it comes before the state change that signs out.
    void SignInProblemChanged(const QString& problem);

private:
    friend class MessengerEvents;
    void deliverLocalStateChangeResult(int hr, int state, const QString& service);

    std::shared_ptr<MessengerLinkPrivate> d;
    bool m_events;
};
