#pragma once

#include "MessengerBackend.h"
#include "XmppClient.h"

#include <QElapsedTimer>
#include <QHash>
#include <QSet>
#include <QStringList>
#include <QTimer>

#include <functional>

// The signed-in XMPP account as a messenger backend: the roster is the contact list, presence
// gives the states, PEP nicknames the friendly names, messages and chat states the
// conversations. While the connection is down every call answers "not signed in" and the
// account keeps trying again, waiting longer each time.
class XmppAccount : public MessengerBackend {
    Q_OBJECT
public:
    explicit XmppAccount(XmppClient::Settings settings, QObject* parent = nullptr);

    void start();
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

    // The bare JID as the messenger spells addresses.
    static QString addressOf(const QString& jid);
    // A well-formed address with no resource: what names one contact.
    static bool isBareJid(const QString& jid);

signals:
    // A sign-in that cannot succeed by trying again (wrong password, untrusted certificate).
    void refused(const QString& reason);
    // One line for the person running it; never anything secret.
    void notice(const QString& line);

private:
    struct Resource {
        int state = 2;
        int priority = 0;
    };
    struct Contact {
        QString jid;
        QString rosterName;
        QString nick;
        bool nickHeard = false; // in this connection
        QString subscription = QStringLiteral("none");
        QHash<QString, Resource> resources;
        int state = 1;
    };

    void onSignedIn();
    void onDisconnected(XmppClient::Failure failure, const QString& reason);
    void onStanza(const XmlView& stanza);
    void onIq(const XmlView& iq);
    void onPresence(const XmlView& presence);
    void onMessage(const XmlView& message, bool carbon);
    void finishSignIn();
    void signOutLocally();

    void rosterItem(const XmlView& item, bool announce);
    void setNick(const QString& key, const QString& nick);
    void conversationAct(const QString& key, bool opens, bool leaves);
    void blockPush(const XmlView& element, bool block);

    QString request(const QString& type, const QString& to, const QString& payload,
                    std::function<void(const XmlView&)> onReply = {});
    void sendPresence();
    void sendCaps(const XmlView& iq);
    QString capsVer() const;

    void touch();
    MessengerUserData busUser(const Contact& c) const;
    MessengerUserData busUser(const QString& key) const;
    QString friendlyName(const Contact& c) const;
    static int aggregate(const Contact& c);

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
    bool m_everSignedIn = false;
    QElapsedTimer m_signedInAt;
    bool m_stopped = false; // signed out on purpose or refused: no more attempts
    int m_state = 1;
    int m_wantedState = 2;
    QString m_ownName;
    bool m_canInvisible = false;
    bool m_canBlock = false;

    QHash<QString, Contact> m_contacts;
    QStringList m_order;
    QStringList m_blocked;
    QSet<QString> m_blockedSet;
    QHash<QString, QString> m_sessions; // address -> session; they end with the connection
    quint64 m_nextSession = 1;
    quint32 m_version = 1;
    bool m_versionPending = false;

    QHash<QString, std::function<void(const XmlView&)>> m_pending;
    QTimer m_retry;
    int m_backoffMs = 0;
};
