// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Fault.h"
#include "Profile.h"
#include "ShownLists.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMetaType>
#include <QObject>

#include <functional>

// The messenger as the stand-in plays it: the signed-in account, the people it knows, the two
// lists, unread mail and open conversations, with the rules of what may happen. It knows
// nothing of the bus; the signals are the messenger's events and the profile to be written.
//
// Every change is kept first (the keeper), then made and announced, in this order:
// profileChanged, then listsChanged when a list's membership or a member's name or state
// changed, then the event. So a client told of an event never reads a list older than it, and a
// change the keeper could not keep is refused (error 31) with nothing made or announced.
// Burst is the one exception: it is kept once, after its last event, and taken back (with
// events that say so) when it cannot be kept.
class MessengerModel : public QObject {
    Q_OBJECT
public:
    explicit MessengerModel(Profile profile, QObject* parent = nullptr);

    // Keeps a change before it is made (the profile is still without it); returns why it could
    // not, in a sentence. Without a keeper every change is made.
    using Keeper = std::function<bool(const ProfileChange& change, QString* why)>;
    void setKeeper(Keeper keeper) { m_keeper = std::move(keeper); }

    const Profile& profile() const { return m_profile; }
    // The profile in its file's format, made when asked for and kept until the next change.
    const QByteArray& profileJson() const;

    // What the messenger answers.
    int localState() const;
    QString signinAddress() const { return m_profile.accountAddress; }
    bool isSignedIn() const { return m_profile.accountState != 1; }
    Status setLocalState(int state);
    Result<Person> user(const QString& address, const QString& service) const;
    Result<quint32> listVersion(int kind) const;
    struct ListSnapshot {
        quint32 version = 0;
        QList<Person> users;
    };
    Result<ListSnapshot> list(int kind) const;
    // The same in columns, without a copy: what the shown lists hold.
    struct ListColumns {
        quint32 version = 0;
        QStringList addresses;
        QStringList names;
        QList<int> states;
    };
    Result<ListColumns> listColumns(int kind) const;
    // A list's changes after version since, for a kind listVersion() accepts; nothing when they
    // are not all kept.
    std::optional<QList<ShownLists::Change>> listChanges(int kind, quint32 since) const
    {
        return m_lists.changesSince(kind, since);
    }
    Status listAdd(int kind, const QString& address);
    Status listRemove(int kind, const QString& address);
    Result<int> unreadMailCount(int folder) const;
    static int accountCount() { return 1; }
    Result<QString> accountName(const QString& service) const;
    Status setAccountName(const QString& service, const QString& name);
    // The conversation is open afterwards; gives the contact for the window.
    Result<Person> launchConversation(const QString& address);
    int inboxCount() const { return m_profile.unreadMail.value(0); }

    // Why the account is signed out, as the messenger would say it; empty when no reason was
    // given, and always while signed in.
    QString signInProblem() const { return m_signInProblem; }

    // What the rest of the world does.
    Status signIn();
    // A reason given while already signed out replaces the one in force.
    Status signOut(const QString& reason = {});
    Status setContactState(const QString& address, int state);
    Status setContactName(const QString& address, const QString& name);
    Status openConversation(const QString& address);
    Status closeConversation(const QString& address);
    Status setListsUser(const QString& address, bool listsUser);
    // state 0 keeps a known person's state (offline for someone new); an empty name keeps the
    // known name (the address for someone new).
    Status addContact(const QString& address, const QString& name, int state);
    Status setUnreadMail(int folder, int count);
    Status burst(const QString& address, int count);
    static constexpr int maxBurst = 1000000;
    // A burst in steps, so that a sender can pace it: checkBurst before the first events,
    // burstEvents for each share of them (it may find the contact gone from the list, or the
    // account signed out, in between), endBurst once after the last.
    Status checkBurst(const QString& address, int count, QString* key) const;
    Status burstEvents(const QString& key, int count);
    Status endBurst(const QString& key);

    bool hasConversation(const QString& address) const;
    // A list member as it shows: the account shows its own name and state.
    Person member(const QString& key) const;

signals:
    void localStateChangeResult(int hr, int state, const QString& service);
    void unreadEmailChanged(int folder, int count);
    void newSessionRequest(const Person& user, const QString& session);
    void userLeave(const Person& user, const QString& session);
    void friendlyNameChangeResult(int hr, const Person& user, const QString& previousName);
    void userStateChanged(const Person& user, int previousState);
    void listsChanged(quint32 version);
    void signInProblemChanged(const QString& problem);
    // Not messenger events: for the stand-in's own windows and for saving.
    void personChanged(const Person& person);
    void mailChanged(int folder, int count);
    void profileChanged(const ProfileChange& change);

private:
    Status requireSignedIn() const;
    Status checkAddress(const QString& address, QString* key) const;
    Status checkKind(int kind) const;
    Status checkService(const QString& service) const;
    // Well-formed, not the account itself, known.
    Status findPerson(const QString& address, QString* key) const;
    bool isListed(const QString& key) const;
    Person accountPerson() const;
    // Keeps the change, then makes it; refused with nothing made when it cannot be kept.
    Status commit(const ProfileChange& change);
    // The lists' entries of key follow the profile; then the new version is announced.
    void announceLists(const QString& key);
    QList<Person> shown(const MemberList& list) const;
    void setSignInProblem(const QString& problem);

    Profile m_profile;
    mutable QByteArray m_json;
    mutable bool m_jsonCurrent = false;
    ShownLists m_lists;
    QHash<QString, QString> m_conversations; // address -> session; they end with the run
    quint64 m_nextSession = 1;
    Keeper m_keeper;
    // The state kept on disk of a contact whose burst has not been kept yet.
    QHash<QString, int> m_keptState;
    // Not kept in the profile: a restart knows no reason.
    QString m_signInProblem;
};

Q_DECLARE_METATYPE(Person)
Q_DECLARE_METATYPE(ProfileChange)
