// SPDX-License-Identifier: GPL-3.0-or-later
#include "MessengerService.h"

#include "Console.h"
#include "MessengerBackend.h"
#include "PackedFile.h"
#include "messenger_adaptor.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <utility>

// Connects a MessengerBackend to the bus in both directions. Calls come in through the adaptor,
// are noted, and go to the backend; answer(), check() and refuse() turn a Fault into an error
// reply. Backend signals go out through the connections made in this constructor. The two list
// getters keep what they last sent for each kind and compare its version with the backend's before
// asking for the rows again. SetLocalState and LaunchConversation reply through answerLater(),
// since their outcome may come after the method has returned.
MessengerService::MessengerService(MessengerBackend& backend, QObject* parent)
    : QObject(parent), m_backend(backend), m_adaptor(new MessengerAdaptor(this))
{
    // Every type its slots take or give must be known before the bus looks them up.
    registerMessengerBusTypes();
    // The adaptor is the receiver in each connection, so Qt drops them all when it is destroyed,
    // including those to lambdas that hold this pointer.
    auto* a = m_adaptor;
    connect(&m_backend, &MessengerBackend::localStateChangeResult, a, &MessengerAdaptor::OnLocalStateChangeResult);
    // The bus signal carries one more argument than the backend's, hence the lambda; false is sent
    // for it here and in the two other lambdas below.
    connect(&m_backend, &MessengerBackend::unreadEmailChanged, a,
            [a](int folder, int count) { emit a->OnUnreadEmailChanged(folder, count, false); });
    connect(&m_backend, &MessengerBackend::newSessionRequest, a,
            [a](const MessengerUserData& user, const QString& session) { emit a->OnNewSessionRequest(user, session, false); });
    connect(&m_backend, &MessengerBackend::userLeave, a, &MessengerAdaptor::OnUserLeave);
    connect(&m_backend, &MessengerBackend::friendlyNameChangeResult, a, &MessengerAdaptor::OnUserFriendlyNameChangeResult);
    connect(&m_backend, &MessengerBackend::userStateChanged, a,
            [a](const MessengerUserData& user, int previous) { emit a->OnUserStateChanged(user, previous, false); });
    connect(&m_backend, &MessengerBackend::listsChanged, a, &MessengerAdaptor::ListsChanged);
    connect(&m_backend, &MessengerBackend::signInProblemChanged, a, &MessengerAdaptor::SignInProblemChanged);
}

// note() calls this only while recording is on, so the else branch stands for Print.
void MessengerService::record(const QString& method, const QJsonArray& args)
{
    if (m_recording == Recording::Keep)
        m_log.record(method, args);
    else
        printError(QStringLiteral("call: ") + OperationLog::format(method, args));
}

// Sending an error marks the reply as handled, so Qt discards whatever the method returns
// afterwards. In a direct C++ call there is no message to answer, and the caller sees just the
// default value.
void MessengerService::refuse(const Fault& fault)
{
    if (calledFromDBus())
        sendErrorReply(MessengerBus::errorName(fault.number), fault.description);
}

void MessengerService::check(const Status& status)
{
    if (status)
        refuse(*status);
}

// Must be called while the bus call is being served, because connection() and message() are valid
// only then; the returned function holds copies of both and can run later. If the backend never
// runs it, the caller gets no reply and waits until its own timeout.
std::function<void(const Status&)> MessengerService::answerLater()
{
    if (!calledFromDBus())
        return [](const Status&) {};
    // Stops Qt from sending its automatic reply when the method returns, which would tell the
    // caller of success before the outcome is known.
    setDelayedReply(true);
    // Shared, because a std::function may be copied, and all the copies must agree on whether the
    // answer has gone out.
    auto answered = std::make_shared<bool>(false);
    return [bus = connection(), call = message(), answered](const Status& status) {
        // The first run finds false and sends; a later one finds true and stops, so one call never
        // gets two replies.
        if (std::exchange(*answered, true))
            return;
        bus.send(status ? call.createErrorReply(MessengerBus::errorName(status->number), status->description)
                        : call.createReply());
    };
}

int MessengerService::LocalState()
{
    note(QStringLiteral("LocalState"));
    return m_backend.localState();
}

// answerLater() is evaluated before the backend is entered, so a backend that calls done at once
// works just like one that calls it later.
void MessengerService::SetLocalState(int state)
{
    note(QStringLiteral("SetLocalState"), state);
    m_backend.setLocalStateAsync(state, answerLater());
}

QString MessengerService::LocalSigninName()
{
    note(QStringLiteral("LocalSigninName"));
    return m_backend.signinAddress();
}

MessengerUserData MessengerService::GetUser(const QString& address, const QString& service)
{
    note(QStringLiteral("GetUser"), address, service);
    return answer(m_backend.user(address, service));
}

uint MessengerService::ListVersion(int kind)
{
    note(QStringLiteral("ListVersion"), kind);
    return answer(m_backend.listVersion(kind));
}

// Asks for the version first and fetches the rows only when it has moved: ten calls at version 7
// cost ten version checks but a single list().
uint MessengerService::GetList(int kind, MessengerUserDataList& users)
{
    note(QStringLiteral("GetList"), kind);
    const Result<quint32> version = m_backend.listVersion(kind);
    if (version.fault) {
        refuse(*version.fault);
        return 0;
    }
    // Must come before m_sent is indexed, as that array has room for kinds 0 to 3 only.
    if (kind < 0 || kind > 3) { // a backend with more lists than we cache
        MessengerBackend::ListSnapshot list = answer(m_backend.list(kind));
        users = std::move(list.users);
        return list.version;
    }
    SentList& sent = m_sent[kind];
    // The version kept is the snapshot's own, not the one asked for above, so the number returned
    // belongs to the rows beside it.
    if (!sent.valid || sent.version != version.value) {
        MessengerBackend::ListSnapshot list = answer(m_backend.list(kind));
        sent.users = std::move(list.users);
        sent.version = list.version;
        sent.valid = true;
    }
    users = sent.users;
    return sent.version;
}

uint MessengerService::GetListPacked(int kind, QDBusUnixFileDescriptor& members)
{
    note(QStringLiteral("GetListPacked"), kind);
    // Passing a descriptor is negotiated for each connection, so the caller is turned away before
    // any list is packed.
    if (calledFromDBus() && !(connection().connectionCapabilities() & QDBusConnection::UnixFileDescriptorPassing)) {
        sendErrorReply(QDBusError::NotSupported, QStringLiteral("This bus cannot pass a file: ask GetList"));
        return 0;
    }
    const Result<quint32> version = m_backend.listVersion(kind);
    if (version.fault) {
        refuse(*version.fault);
        return 0;
    }
    // Null for a kind without a cache slot: its file is then made anew on every call and not kept.
    SentFile* sent = kind >= 0 && kind <= 3 ? &m_sentFiles[kind] : nullptr;
    if (sent && sent->valid && sent->version == version.value) {
        // Copies of a QDBusUnixFileDescriptor share one descriptor, so a repeated request makes no
        // new file.
        members = sent->file;
        return sent->version;
    }
    const Result<MessengerBackend::PackedSnapshot> packed = m_backend.listPacked(kind);
    if (packed.fault) {
        refuse(*packed.fault);
        return 0;
    }
    const int fd = PackedFile::make(packed.value.members);
    if (fd < 0) {
        sendErrorReply(QDBusError::NoMemory, QStringLiteral("The list could not be put in a memory file: %1")
                                                 .arg(QString::fromLocal8Bit(strerror(errno))));
        return 0;
    }
    // Takes ownership of fd without duplicating it, so it must not be closed here; it closes when
    // the last copy of members goes.
    members.giveFileDescriptor(fd);
    // Replacing the slot releases only the cache's hold on the older file; a reply that still
    // carries it keeps it open.
    if (sent)
        *sent = {true, packed.value.version, members};
    return packed.value.version;
}

// With the list at version 12, since 12 gives complete and no changes; since 9 gives the backend's
// changes if it has them all; since 15 gives complete false. The current version is returned each
// time, and a client told false takes the whole list.
uint MessengerService::ListChanges(int kind, uint since, bool& complete, MessengerListChangeList& changes)
{
    // QJsonValue has no constructor for unsigned int, and passing one would be ambiguous; qint64
    // holds its full range.
    note(QStringLiteral("ListChanges"), kind, qint64(since));
    // Set first, so that the paths below which do not set it report an incomplete answer.
    complete = false;
    const Result<quint32> version = m_backend.listVersion(kind);
    if (version.fault) {
        refuse(*version.fault);
        return 0;
    }
    if (since == version.value) {
        complete = true;
        return version.value;
    }
    // A version from the future is one of another run of the messenger: nothing to build on.
    if (since < version.value) {
        MessengerBackend::ListChanges kept = m_backend.listChanges(kind, since);
        complete = kept.complete;
        // Changes from an incomplete set are left out, so a client cannot apply a history with
        // gaps.
        if (complete)
            changes = std::move(kept.changes);
    }
    return version.value;
}

void MessengerService::ListAdd(int kind, const QString& address)
{
    note(QStringLiteral("ListAdd"), kind, address);
    check(m_backend.listAdd(kind, address));
}

void MessengerService::ListRemove(int kind, const QString& address)
{
    note(QStringLiteral("ListRemove"), kind, address);
    check(m_backend.listRemove(kind, address));
}

int MessengerService::UnreadMailCount(int folder)
{
    note(QStringLiteral("UnreadMailCount"), folder);
    return answer(m_backend.unreadMailCount(folder));
}

int MessengerService::AccountCount()
{
    note(QStringLiteral("AccountCount"));
    return m_backend.accountCount();
}

QString MessengerService::AccountFriendlyName(const QString& service)
{
    note(QStringLiteral("AccountFriendlyName"), service);
    return answer(m_backend.accountName(service));
}

void MessengerService::SetAccountFriendlyName(const QString& service, const QString& name)
{
    note(QStringLiteral("SetAccountFriendlyName"), service, name);
    check(m_backend.setAccountName(service, name));
}

void MessengerService::LaunchConversation(const QString& address)
{
    note(QStringLiteral("LaunchConversation"), address);
    m_backend.launchConversationAsync(address, answerLater());
}

void MessengerService::ShowInbox()
{
    note(QStringLiteral("ShowInbox"));
    check(m_backend.openInbox());
}

QString MessengerService::SignInProblem()
{
    note(QStringLiteral("SignInProblem"));
    return m_backend.signInProblem();
}
