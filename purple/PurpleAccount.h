// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "AccountLookup.h"
#include "BuddyList.h"
#include "Confirmation.h"
#include "InOrder.h"
#include "MessengerBackend.h"
#include "PurpleBus.h"
#include "PurpleMapping.h"

#include <QDBusConnection>
#include <QElapsedTimer>
#include <QHash>
#include <QSet>
#include <QTimer>

#include <functional>
#include <optional>

class QDBusServiceWatcher;

// One account of a running Pidgin or Finch as a messenger backend, through libpurple's bus
// service: its buddies are the contact list, their status primitives the states, their aliases
// the friendly names, a conversation a buddy's message creates a new session, and the own state
// is Pidgin's saved status. Everything is kept here as Pidgin last told it and answered from
// here at once; Pidgin is asked and told without waiting, so a Pidgin that hangs never holds
// an answer. A change of the own state or a conversation opened is answered once Pidgin has
// made it, or as not answered when Pidgin did not make it in time. While Pidgin is not
// running, or the account is signed off in it, every call answers as a signed-out messenger
// does, and signInProblem() says why.
//
// The pieces: Pidgin on the bus and the sign-in in PurpleAccountPidgin.cpp, reading the
// account in PurpleAccountSync.cpp, states in PurpleAccountPresence.cpp, names in
// PurpleAccountNames.cpp, conversations and mail in PurpleAccountConversations.cpp, the bus's
// questions here; the buddies in BuddyList, the choice of account in AccountLookup, the
// changes waited for in Confirmation, the tables in PurpleMapping.
class PurpleAccount : public MessengerBackend {
    Q_OBJECT
public:
    using Choice = AccountLookup::Choice;

    explicit PurpleAccount(QDBusConnection bus, Choice choice, QObject* parent = nullptr);
    ~PurpleAccount() override;

    void start();
    bool isSignedIn() const { return m_signedIn; }

    int localState() const override;
    Status setLocalState(int state) override;
    void setLocalStateAsync(int state, Done done) override;
    QString signinAddress() const override { return m_address; }
    Result<MessengerUserData> user(const QString& address, const QString& service) const override;
    Result<quint32> listVersion(int kind) const override;
    Result<ListSnapshot> list(int kind) const override;
    Status listAdd(int kind, const QString& address) override;
    Status listRemove(int kind, const QString& address) override;
    Result<int> unreadMailCount(int folder) const override;
    Result<QString> accountName(const QString& service) const override;
    Status setAccountName(const QString& service, const QString& name) override;
    Status launchConversation(const QString& address) override;
    void launchConversationAsync(const QString& address, Done done) override;
    void showInbox() override;
    Status openInbox() override;
    QString signInProblem() const override { return m_problem; }

    // The sentences of signInProblem().
    static QString notRunning();
    static QString signedOff();

signals:
    // One line for the person running it.
    void notice(const QString& line);

private slots:
    void onSignal(const QDBusMessage& message);

private:
    // Pidgin quiet this long after a sign-in has told every presence.
    static constexpr int quietMs = 300;

    // What one read of a buddy found.
    struct Read {
        int id = 0;
        PurpleBus::Answer answer = PurpleBus::Answer::Ok;
        int account = 0;
        int presence = 0;
        QString purpleName;
        QString key;
        QString name;
        int state = 1;
    };

    // Pidgin and the account
    void onOwner(const QString& owner);
    void select();
    void useAccount(const AccountLookup::Found& found);
    void accountGone();
    // Every read on its way is dropped, and the choice of account may be made again.
    void stopReading();
    void syncFailed(const QString& why);
    void scheduleResync();
    void setProblem(const QString& problem);
    void signOutLocally(const QString& problem);
    void onAccountSignal(const QString& member, const QDBusMessage& m, bool ours);
    void onBuddySignal(const QString& member, const QDBusMessage& m, bool ours);

    // reading the account
    void sync();
    void syncStates(quint64 token, const QList<int>& types, const QList<int>& ids, int status, const QString& display,
                    int presence);
    void readBuddies(quint64 token, const QList<int>& ids, int ownState, const QString& ownName);
    void finishSync(quint64 token, QList<Read> reads, int ownState, const QString& ownName);
    void settle();
    void readAgain();
    bool deferring() const { return m_syncing || m_settling; }
    void readBuddy(int id, bool checkAccount, std::function<void(const Read&)> done);
    void discover(int id);
    // A read's values taken in: the buddy updated, or put on the list.
    void take(const Read& r);

    // the buddies
    // The buddy a signal is about, to be updated now; none while deferring (the buddy is marked
    // to be read again instead) or when it is not on the list.
    BuddyPtr buddyToUpdate(int id);
    void buddyGone(int id);
    void insert(const Read& read);
    void setState(Buddy& buddy, int state);
    void setName(Buddy& buddy, const QString& name);
    // The protocol's normal form of a name, from libpurple unless the table tells it.
    void normalize(const QString& name, std::function<void(std::optional<QString> normal, bool unanswered)> done);
    QString addressOf(const QString& normalName) const;

    // states
    using StateDone = std::function<void(std::optional<int> state, bool unanswered)>;
    void readStatus(int status, StateDone done);
    // The state of the active status of a presence (or account) that method names.
    void readActiveState(const QString& method, int object, StateDone done);
    // A buddy's state read, applied in its turn.
    StateDone stateInOrder(const BuddyPtr& b, InOrder::Ticket ticket);
    void buddyStatus(int id, int status);
    void buddyPresence(int id, bool online);
    void ownStatus(int status);
    Status checkLocalState(int state) const;
    void sendStatus(int state, const Confirmation::Ptr& change);
    void confirmStatus(int state, const Confirmation::Ptr& change);
    Fault notAnswered(const QString& what) const;

    // names
    QString nameOrAddress(const QString& alias, const QString& key) const;
    QString ownNameFrom(const QString& display) const;
    void buddyAlias(int id);
    void nodeAliased(int node);
    void ownAlias();

    // conversations and mail
    void received(const QString& sender);
    Status checkConversation(const QString& address, QString* name) const;
    void openConversation(const QString& name, const Confirmation::Ptr& change);
    void mail(int count, const QString& to, const QString& url);

    void touch();
    MessengerUserData busUser(const QString& key) const;
    MessengerUserData ownUser() const;
    Status requireSignedIn() const;
    Status checkKind(int kind) const;
    Status checkService(const QString& service) const;

    QDBusConnection m_bus;
    PurpleCaller m_caller;
    QDBusServiceWatcher* m_watcher = nullptr;
    Choice m_choice;
    QString m_owner; // Pidgin's unique bus name; empty while it is not running
    QTimer m_retry;

    // the account served
    int m_account = 0; // libpurple's number of the account, 0 while none is chosen
    bool m_selecting = false;
    QString m_address;
    const PurpleMapping::ProtocolRow* m_protocol = &PurpleMapping::protocols.back();
    QString m_protocolId;
    QString m_domain; // what its buddies' addresses end in
    QString m_lastError; // Pidgin's own words on the last failed sign-in
    QString m_problem;

    // signing in, and reading again
    bool m_signedIn = false;
    bool m_syncing = false;
    bool m_settling = false; // read, and waiting for the sign-in's presences to pass
    QElapsedTimer m_heard; // since Pidgin last said anything
    bool m_longSignedIn = false; // the sign-in's presences came long before this read
    int m_settleReads = 0;
    QElapsedTimer m_settleClock;
    QTimer m_quiet;
    quint64 m_syncToken = 0;
    QSet<int> m_dirty; // buddies Pidgin spoke of while a sync was on its way
    bool m_ownDirty = false;

    // the own state and name
    int m_state = 1;
    QString m_ownName;
    bool m_nameAnswerDue = false; // a rename from here is told even when the name stays
    int m_setsInFlight = 0; // own states sent and not yet settled
    InOrder m_ownOrder;
    QHash<int, int> m_primitives; // status type -> primitive
    QHash<int, int> m_statusPrimitives; // status -> primitive, for this run of Pidgin

    BuddyList m_buddies;
    QSet<int> m_refused; // buddies whose names are no addresses, told once
    // Buddies added from here: placeholder -> Pidgin's buddy, 0 while Pidgin is making it. A
    // placeholder taken off the list meanwhile is no longer here.
    QHash<int, int> m_adding;
    quint64 m_nextSession = 1;
    quint32 m_version = 1;

    int m_unread = 0;
    QString m_inboxUrl;
};
