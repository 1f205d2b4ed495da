// SPDX-License-Identifier: GPL-3.0-or-later
#include "MessengerLink.h"

#include "MessengerError.h"
#include "MessengerEvents.h"
#include "MessengerLinkPrivate.h"

template class MessengerPending<int>;
template class MessengerPending<QString>;

MessengerLink::MessengerLink(Events events, QObject* parent)
    : QObject(parent), m_events(events == Events::On)
{
    // Subscribed before the link's proxy is made, which can then take the messenger's owner from
    // the subscription instead of asking the bus again. No event is delivered before the event
    // loop runs, and by then the link is complete.
    if (m_events)
        MessengerEvents::add(this);
    try {
        d = MessengerLinkPrivate::connect();
    } catch (...) {
        if (m_events)
            MessengerEvents::remove(this);
        throw;
    }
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

MessengerPending<int> MessengerLink::askLocalState() const
{
    return MessengerPending<int>(d, [](auto& bus) { return bus.LocalState(); });
}

MessengerPending<int> MessengerLink::askUnreadMailCount(int folder) const
{
    return MessengerPending<int>(d, [folder](auto& bus) { return bus.UnreadMailCount(folder); });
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
