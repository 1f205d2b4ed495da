// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "InOrder.h"
#include "MessengerBackend.h"
#include "PurpleBus.h"

#include <QDBusConnection>
#include <QElapsedTimer>
#include <QHash>
#include <QSet>
#include <QStringList>
#include <QTimer>

#include <memory>

class QDBusServiceWatcher;

// One account of a running Pidgin or Finch as a messenger backend, through libpurple's bus
// service: its buddies are the contact list, their status primitives the states, their aliases
// the friendly names, a conversation a buddy's message creates a new session, and the own state
// is Pidgin's saved status. Everything is kept here as Pidgin last told it and answered from
// here at once; Pidgin is asked and told without waiting, so a Pidgin that hangs never holds
// an answer. While Pidgin is not running, or the account is signed off in it, every call answers
// as a signed-out messenger does, and signInProblem() says why.
class PurpleAccount : public MessengerBackend {
    Q_OBJECT
public:
    // Which account: name and protocol as Pidgin lists them; an empty name is the first one
    // signed in.
    struct Choice {
        QString name;
        QString protocol;
    };

    explicit PurpleAccount(QDBusConnection bus, Choice choice, QObject* parent = nullptr);
    ~PurpleAccount() override;

    void start();
    bool isSignedIn() const { return m_signedIn; }

    int localState() const override;
    Status setLocalState(int state) override;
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
    // One buddy object of the account; a person in several groups is several of them.
    struct Buddy {
        int id = 0;
        QString purpleName; // as libpurple names it, for calls
        QString key; // the address
        QString name;
        int state = 1;
        int presence = 0;
        int contact = 0;
        InOrder order; // reads about this buddy, applied in the order sent
    };
    using BuddyPtr = std::shared_ptr<Buddy>;
    struct Read; // what one read of a buddy found

    void onOwner(const QString& owner);
    void select();
    void useAccount(int account);
    void sync();
    void syncFailed(const QString& why);
    void settle();
    void readAgain();
    bool deferring() const { return m_syncing || m_settling; }
    // The buddy a signal is about, to be updated now; none while deferring (the buddy is marked
    // to be read again instead) or when it is not on the list.
    BuddyPtr buddyToUpdate(int id);
    void finishSync(quint64 token, QList<Read> reads, int ownState, const QString& ownName);
    void signOutLocally(const QString& problem);
    void setProblem(const QString& problem);
    void accountGone();

    void readBuddy(int id, bool checkAccount, std::function<void(const Read&)> done);
    void readStatus(int status, std::function<void(std::optional<int> state, bool unanswered)> done);
    void discover(int id);
    void buddyStatus(int id, int status);
    void buddyPresence(int id, bool online);
    void buddyAlias(int id);
    void buddyGone(int id);
    void received(const QString& sender);
    void ownStatus(int status);
    void ownAlias();
    void mail(int count, const QString& to, const QString& url);

    void insert(const Read& read);
    void setState(Buddy& buddy, int state);
    void setName(Buddy& buddy, const QString& name);
    bool isRepresentative(const Buddy& buddy) const;
    void scheduleResync();

    void touch();
    MessengerUserData busUser(const QString& key) const;
    MessengerUserData ownUser() const;
    QString nameOrAddress(const QString& markup, const QString& key) const;
    Status requireSignedIn() const;
    Status checkKind(int kind) const;
    Status checkService(const QString& service) const;
    void sendStatus(int state);

    QDBusConnection m_bus;
    PurpleCaller m_caller;
    QDBusServiceWatcher* m_watcher = nullptr;
    Choice m_choice;
    QString m_owner; // Pidgin's unique bus name; empty while it is not running

    int m_account = 0; // libpurple's number of the account, 0 while none is chosen
    bool m_selecting = false;
    QString m_address;
    QString m_lastError; // Pidgin's own words on the last failed sign-in
    bool m_signedIn = false;
    bool m_syncing = false;
    bool m_settling = false; // read, and waiting for the sign-in's presences to pass
    int m_settleReads = 0;
    QElapsedTimer m_settleClock;
    QTimer m_quiet;
    quint64 m_syncToken = 0;
    QSet<int> m_dirty; // buddies Pidgin spoke of while a sync was on its way
    bool m_ownDirty = false;
    QString m_problem;
    int m_state = 1;
    QString m_ownName;
    bool m_nameAnswerDue = false; // a rename from here is told even when the name stays
    int m_setsInFlight = 0; // own states sent and not yet settled
    InOrder m_ownOrder;
    QHash<int, int> m_primitives; // status type -> primitive
    QHash<int, int> m_statusPrimitives; // status -> primitive, for this run of Pidgin
    bool m_canInvisible = false;

    QHash<int, BuddyPtr> m_buddies;
    QHash<QString, QList<int>> m_byKey; // the first one speaks for the person
    QStringList m_order;
    QSet<int> m_refused; // buddies whose names are no addresses, told once
    int m_placeholders = 0; // buddies added from here, before Pidgin has made them
    quint64 m_nextSession = 1;
    quint32 m_version = 1;

    int m_unread = 0;
    QString m_inboxUrl;
    QTimer m_retry;
};
