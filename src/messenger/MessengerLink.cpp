#include "MessengerLink.h"

#include "MessengerError.h"
#include "MessengerEvents.h"
#include "MessengerLinkPrivate.h"

MessengerLink::MessengerLink(Events events, QObject* parent)
    : QObject(parent), d(MessengerLinkPrivate::connect()), m_events(events == Events::On)
{
    if (m_events)
        MessengerEvents::add(this);
}

MessengerLink::~MessengerLink()
{
    if (m_events)
        MessengerEvents::remove(this);
}

void MessengerLink::deliverLocalStateChangeResult(int hr, int state, const QString& service)
{
    emit OnLocalStateChangeResult(hr, state, MessengerAccount(d, service));
}

int MessengerLink::LocalState() const
{
    return d->wait(d->bus().LocalState());
}

void MessengerLink::SetLocalState(int state) const
{
    d->wait(d->bus().SetLocalState(state));
}

QString MessengerLink::LocalSigninName() const
{
    return d->wait(d->bus().LocalSigninName());
}

MessengerUser MessengerLink::GetUser(const QString& address, const MessengerAccount& account) const
{
    return MessengerUser(d->wait(d->bus().GetUser(address, account.SigninName())));
}

MessengerUserList MessengerLink::UserList(int kind) const
{
    d->ensureKind(kind);
    return MessengerUserList(d, kind);
}

MessengerListRefresh MessengerLink::RefreshUserList(int kind) const
{
    return MessengerListRefresh(d, kind);
}

AccountList MessengerLink::Accounts() const
{
    return AccountList(d);
}

int MessengerLink::UnreadMailCount(int folder) const
{
    return d->wait(d->bus().UnreadMailCount(folder));
}

QString MessengerLink::SignInProblem() const
{
    QDBusPendingReply<QString> reply = d->bus().SignInProblem();
    reply.waitForFinished();
    // A messenger from before this call simply has nothing to say.
    if (reply.isError() && reply.error().type() == QDBusError::UnknownMethod)
        return {};
    return d->wait(reply);
}
