// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "MessengerUserData.h"

#include <QDBusContext>
#include <QDBusUnixFileDescriptor>
#include <QObject>
#include <QStringList>

#include <functional>

#include "Fault.h"
#include "OperationLog.h"

class MessengerAdaptor;
class MessengerBackend;

// The bus face of a messenger: the generated adaptor calls these members, which record the
// call, forward it to the backend and turn a refusal into a D-Bus error. Nothing is decided here.
class MessengerService : public QObject, protected QDBusContext {
    Q_OBJECT
public:
    // What becomes of the calls received: nothing by default; kept (bounded) for operations(),
    // or one line each on standard error, cut as operations() would keep it, to watch a client.
    enum class Recording { None, Keep, Print };

    explicit MessengerService(MessengerBackend& backend, QObject* parent = nullptr);
    void setRecording(Recording recording) { m_recording = recording; }

    // org.corvello.Messenger
    int LocalState();
    void SetLocalState(int state);
    QString LocalSigninName();
    MessengerUserData GetUser(const QString& address, const QString& service);
    uint ListVersion(int kind);
    uint GetList(int kind, MessengerUserDataList& users);
    uint GetListPacked(int kind, QDBusUnixFileDescriptor& members);
    uint ListChanges(int kind, uint since, bool& complete, MessengerListChangeList& changes);
    void ListAdd(int kind, const QString& address);
    void ListRemove(int kind, const QString& address);
    int UnreadMailCount(int folder);
    int AccountCount();
    QString AccountFriendlyName(const QString& service);
    void SetAccountFriendlyName(const QString& service, const QString& name);
    void LaunchConversation(const QString& address);
    void ShowInbox();
    QString SignInProblem();

    // Every call received above, refused or not, while they are kept.
    const OperationLog& operations() const { return m_log; }
    void clearOperations() { m_log.clear(); }

protected:
    void refuse(const Fault& fault);
    // Notes a call received; its arguments are not even gathered while nothing is recorded.
    template <typename... A>
    void note(const QString& method, const A&... args)
    {
        if (m_recording != Recording::None)
            record(method, QJsonArray{QJsonValue(args)...});
    }
    void record(const QString& method, const QJsonArray& args);
    void check(const Status& status);
    // Hands the backend the answer to the call being served, to give once it has the outcome.
    std::function<void(const Status&)> answerLater();
    template <typename T>
    T answer(Result<T> result)
    {
        if (result.fault) {
            refuse(*result.fault);
            return T{};
        }
        return std::move(result.value);
    }

private:
    // The lists as they went out last, kept while their version holds: a client walking a
    // long list asks for it often and it rarely changes in between.
    struct SentList {
        bool valid = false;
        uint version = 0;
        MessengerUserDataList users;
    };
    SentList m_sent[4]; // by list kind
    // The same for GetListPacked: its sealed file, which no reader can change, handed to each.
    struct SentFile {
        bool valid = false;
        uint version = 0;
        QDBusUnixFileDescriptor file;
    };
    SentFile m_sentFiles[4];

    MessengerBackend& m_backend;
    MessengerAdaptor* m_adaptor;
    OperationLog m_log;
    Recording m_recording = Recording::None;
};
