#include "MessengerService.h"

#include "BurstSender.h"
#include "MessengerModel.h"
#include "StandinWindows.h"
#include "messenger_adaptor.h"

#include <QCoreApplication>
#include <QTimer>

namespace {
// Fills the bus type by position, so the order address, name, state has to stay in step with
// MessengerUserData.
MessengerUserData busUser(const Person& p)
{
    return {p.address, p.name, p.state};
}
}

MessengerService::MessengerService(MessengerModel& model, StandinWindows* windows, QObject* parent)
    : QObject(parent), m_model(model), m_windows(windows), m_adaptor(new MessengerAdaptor(this))
{
    // No pointer is kept: as a child of this object the adaptor is found by Qt D-Bus and deleted
    // along with its parent.
    new ControlAdaptor(this);
    // Used as the context object of the connections below, so they end with the adaptor. The
    // lambdas turn a Person into the bus type or add the fixed last argument that the bus signal
    // has and the model's signal lacks.
    auto* a = m_adaptor;
    connect(&m_model, &MessengerModel::localStateChangeResult, a, &MessengerAdaptor::OnLocalStateChangeResult);
    connect(&m_model, &MessengerModel::unreadEmailChanged, a,
            [a](int folder, int count) { emit a->OnUnreadEmailChanged(folder, count, false); });
    connect(&m_model, &MessengerModel::newSessionRequest, a, [a](const Person& user, const QString& session) {
        emit a->OnNewSessionRequest(busUser(user), session, false);
    });
    connect(&m_model, &MessengerModel::userLeave, a,
            [a](const Person& user, const QString& session) { emit a->OnUserLeave(busUser(user), session); });
    connect(&m_model, &MessengerModel::friendlyNameChangeResult, a,
            [a](int hr, const Person& user, const QString& previous) {
                emit a->OnUserFriendlyNameChangeResult(hr, busUser(user), previous);
            });
    connect(&m_model, &MessengerModel::userStateChanged, a,
            [a](const Person& user, int previous) { emit a->OnUserStateChanged(busUser(user), previous, false); });
    connect(&m_model, &MessengerModel::listsChanged, a, &MessengerAdaptor::ListsChanged);
}

// Does not end the calling method, which still has to return something; Qt D-Bus drops that value
// once an error reply is sent. The error name is the prefix with the number appended. Called from
// within the process there is no message to answer, and the fault goes no further.
void MessengerService::refuse(const Fault& fault)
{
    if (calledFromDBus())
        sendErrorReply(QString::fromLatin1(MessengerBus::errorPrefix) + QString::number(fault.number), fault.description);
}

// For calls without a return value: an empty Status means success and leaves the ordinary empty
// reply to Qt.
void MessengerService::check(const Status& status)
{
    if (status)
        refuse(*status);
}

int MessengerService::LocalState()
{
    m_log.record(QStringLiteral("LocalState"));
    return m_model.localState();
}

void MessengerService::SetLocalState(int state)
{
    m_log.record(QStringLiteral("SetLocalState"), {state});
    check(m_model.setLocalState(state));
}

QString MessengerService::LocalSigninName()
{
    m_log.record(QStringLiteral("LocalSigninName"));
    return m_model.signinAddress();
}

MessengerUserData MessengerService::GetUser(const QString& address, const QString& service)
{
    m_log.record(QStringLiteral("GetUser"), {address, service});
    return busUser(answer(m_model.user(address, service)));
}

uint MessengerService::ListVersion(int kind)
{
    m_log.record(QStringLiteral("ListVersion"), {kind});
    return answer(m_model.listVersion(kind));
}

// Returns the version and fills users as a second output. The converted list is kept per kind and
// rebuilt only when the model's version has moved: with version 7 kept and 7 current, the kept
// users go out without the model being asked for its list.
uint MessengerService::GetList(int kind, MessengerUserDataList& users)
{
    m_log.record(QStringLiteral("GetList"), {kind});
    const Result<quint32> version = m_model.listVersion(kind);
    // Has to come before the slot is picked, since the choice below sends every kind other than 0
    // to slot 1, even one the model would refuse.
    if (version.fault) {
        refuse(*version.fault);
        return 0;
    }
    SentList& sent = m_sent[kind == 0 ? 0 : 1];
    // The valid flag covers the first call, when a version in an unfilled slot could match by
    // chance.
    if (!sent.valid || sent.version != version.value) {
        const MessengerModel::ListSnapshot list = answer(m_model.list(kind));
        sent.users.clear();
        sent.users.reserve(list.users.size());
        for (const Person& p : list.users)
            sent.users.append(busUser(p));
        // Taken from the snapshot and not from the earlier query, so that the version and the
        // users kept belong together.
        sent.version = list.version;
        sent.valid = true;
    }
    users = sent.users;
    return sent.version;
}

void MessengerService::ListAdd(int kind, const QString& address)
{
    m_log.record(QStringLiteral("ListAdd"), {kind, address});
    check(m_model.listAdd(kind, address));
}

void MessengerService::ListRemove(int kind, const QString& address)
{
    m_log.record(QStringLiteral("ListRemove"), {kind, address});
    check(m_model.listRemove(kind, address));
}

int MessengerService::UnreadMailCount(int folder)
{
    m_log.record(QStringLiteral("UnreadMailCount"), {folder});
    return answer(m_model.unreadMailCount(folder));
}

int MessengerService::AccountCount()
{
    m_log.record(QStringLiteral("AccountCount"));
    return MessengerModel::accountCount();
}

QString MessengerService::AccountFriendlyName(const QString& service)
{
    m_log.record(QStringLiteral("AccountFriendlyName"), {service});
    return answer(m_model.accountName(service));
}

void MessengerService::SetAccountFriendlyName(const QString& service, const QString& name)
{
    m_log.record(QStringLiteral("SetAccountFriendlyName"), {service, name});
    check(m_model.setAccountName(service, name));
}

// The model decides first; a window opens only for a contact it accepted.
void MessengerService::LaunchConversation(const QString& address)
{
    m_log.record(QStringLiteral("LaunchConversation"), {address});
    Result<Person> contact = m_model.launchConversation(address);
    if (contact.fault)
        refuse(*contact.fault);
    else if (m_windows)
        m_windows->showConversation(contact.value);
}

void MessengerService::ShowInbox()
{
    m_log.record(QStringLiteral("ShowInbox"));
    if (m_windows)
        m_windows->showInbox(m_model.inboxCount());
}

void MessengerService::SignIn()
{
    check(m_model.signIn());
}

void MessengerService::SignOut()
{
    check(m_model.signOut());
}

void MessengerService::SetContactState(const QString& address, int state)
{
    check(m_model.setContactState(address, state));
}

void MessengerService::SetContactName(const QString& address, const QString& name)
{
    check(m_model.setContactName(address, name));
}

void MessengerService::OpenConversation(const QString& address)
{
    check(m_model.openConversation(address));
}

void MessengerService::CloseConversation(const QString& address)
{
    check(m_model.closeConversation(address));
}

void MessengerService::SetListsUser(const QString& address, bool listsUser)
{
    check(m_model.setListsUser(address, listsUser));
}

void MessengerService::AddContact(const QString& address, const QString& name, int state)
{
    check(m_model.addContact(address, name, state));
}

void MessengerService::SetUnreadMail(int folder, int count)
{
    check(m_model.setUnreadMail(folder, count));
}

QString MessengerService::Profile()
{
    return QString::fromUtf8(m_model.profileJson());
}

QStringList MessengerService::ReceivedOperations()
{
    return m_log.entries();
}

void MessengerService::ClearReceivedOperations()
{
    m_log.clear();
}

void MessengerService::Burst(const QString& address, int count)
{
    QString key;
    // A refused burst gets its error, and an empty one the ordinary reply at once. A call from
    // within the process also ends here, as it has no message for a delayed reply.
    if (Status s = m_model.checkBurst(address, count, &key); s || count == 0 || !calledFromDBus()) {
        check(s);
        return;
    }
    // Answered once the last event is out; the bus is served meanwhile.
    setDelayedReply(true);
    // The connection and the message are handed over now because the D-Bus context is valid only
    // during this call.
    new BurstSender(m_model, key, count, connection(), message(), this);
}

void MessengerService::Quit()
{
    // After the reply has gone out.
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
}
