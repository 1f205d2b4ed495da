// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Backoff.h"
#include "BlockList.h"
#include "Conversations.h"
#include "InputChecks.h"
#include "MessengerBackend.h"
#include "Roster.h"
#include "RosterCache.h"
#include "SignInProblem.h"
#include "XmppClient.h"

#include <QElapsedTimer>
#include <QHash>
#include <QTimer>

#include <functional>

// The signed-in XMPP account as a messenger backend: the roster is the contact list, presence
// gives the states, PEP nicknames the friendly names, carbons and chat states the
// conversations. While the connection is down every call answers "not signed in" and the
// account keeps trying again, waiting longer each time, unless trying again cannot help.
//
// The pieces live beside it: the connection and its liveness in XmppClient, the roster and its
// cache in Roster and RosterCache, each contact's clients in Resources, conversations in
// Conversations, nicknames in Nicknames, what is advertised in Capabilities, the checks of
// what arrives in Jid and InputChecks.
class XmppAccount : public MessengerBackend {
    Q_OBJECT
public:
    explicit XmppAccount(XmppClient::Settings settings, QObject* parent = nullptr);
    ~XmppAccount() override;

    // Signs in with the password the settings point to.
    void start();
    // Until start(): signed out, saying that the password is still to come from the secret store.
    void waitForPassword();
    // Gives up before signing in (no password to be had): says why, then refused().
    void refuse(const SignInProblem& problem);
    bool isSignedIn() const { return m_signedIn; }

    int localState() const override;
    Status setLocalState(int state) override;
    QString signinAddress() const override { return m_jid; }
    Result<MessengerUserData> user(const QString& address, const QString& service) const override;
    Result<quint32> listVersion(int kind) const override;
    Result<ListSnapshot> list(int kind) const override;
    Status listAdd(int kind, const QString& address) override;
    Status listRemove(int kind, const QString& address) override;
    Result<int> unreadMailCount(int folder) const override;
    Result<QString> accountName(const QString& service) const override;
    Status setAccountName(const QString& service, const QString& name) override;
    Status launchConversation(const QString& address) override;
    void showInbox() override {}
    QString signInProblem() const override { return m_problem.sentence; }

    // A well-formed bare JID with a local part: what names one contact.
    static bool isBareJid(const QString& jid);

signals:
    // A sign-in that cannot succeed by trying again (wrong password, untrusted certificate).
    void refused(const QString& reason);
    // One line for the person running it; never anything secret.
    void notice(const QString& line);

private:
    // Feeds the account stanzas as a server would, with no connection under it.
    friend struct XmppAccountFuzzing;

    using ReplyHandler = std::function<void(const XmlView&)>;
    struct Pending {
        QString answerer; // who may answer: the bare JID or domain it was sent to
        ReplyHandler onReply;
    };

    void onSignedIn();
    void onDisconnected(const SignInProblem& problem);
    void onStanza(const XmlView& stanza);
    void onIq(const XmlView& iq);
    void onPresence(const XmlView& presence);
    void onMessage(const XmlView& message, bool carbon);
    void onRosterResult(const XmlView& iq);
    void onRosterPush(const XmlView& query);
    void finishSignIn(bool fromCache);
    void endSettling();
    void signOutLocally();
    void setProblem(const SignInProblem& problem);

    void setNick(Contact& contact, const QString& nick);
    void conversationAct(const QString& key, Conversations::Act act);
    void refuseMessage(const XmlView& message);

    Stanza iq(const char* type, const QString& to = {});
    void request(const Stanza& iq, ReplyHandler onReply = {});
    // To everyone the server sends it to, or only to one contact.
    void sendPresence(const QString& to = {});
    void introduceCapabilities(const std::function<void()>& then);
    void scheduleCacheWrite();
    void writeCache();
    // After a change of ours the server has not confirmed, the cached version no longer names
    // what is here: the next sign-in fetches the whole roster.
    void forgetRosterVersion();

    void touch();
    MessengerUserData busUser(const Contact& c) const;
    MessengerUserData busUser(const QString& key) const;
    QString friendlyName(const Contact& c) const;

    Status requireSignedIn() const;
    Status checkAddress(const QString& address, QString* key) const;
    Status checkKind(int kind) const;
    Status checkService(const QString& service) const;
    // Signed in, a list the user may change, a well-formed address.
    Status checkListChange(int kind, const QString& address, QString* key) const;
    Status changeBlock(const QString& key, bool block);

    XmppClient m_client;
    XmppClient::Settings m_settings;
    QString m_jid;
    QString m_domain;
    bool m_signedIn = false;
    // From the sign-in until the server has sent every contact's current presence: those are
    // the states as they stand, not changes, and raise no events.
    // From the sign-in until the contacts' states as they stand are in; told signed in at its end.
    bool m_settling = false;
    bool m_everSignedIn = false;
    QElapsedTimer m_signedInAt;
    bool m_stopped = false; // signed out on purpose or refused: no more attempts
    int m_state = 1;
    int m_wantedState = 2;
    QString m_ownName;
    bool m_canInvisible = false;
    bool m_canBlock = false;
    bool m_capsQueried = false;
    SignInProblem m_problem;

    Roster m_roster;
    QString m_askedVersion;
    RosterCache m_cache;
    QTimer m_cacheWrite;
    BlockList m_blocked;
    Conversations m_conversations;
    InputChecks m_checks;
    quint32 m_version = 1;

    QHash<QString, Pending> m_pending;
    QTimer m_retry;
    Backoff m_backoff;
};
