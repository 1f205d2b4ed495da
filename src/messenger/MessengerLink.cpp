#include "MessengerLink.h"

#include "MessengerError.h"
#include "MessengerLinkPrivate.h"

MessengerLink::MessengerLink(Events events, QObject* parent)
    : QObject(parent), d(MessengerLinkPrivate::connect())
{
    if (events == Events::Off)
        return;
    auto* bus = &d->bus();
    using Bus = OrgCorvelloMessengerInterface;
    // Connected to this object rather than the shared bus end, so a released link hears nothing.
    connect(bus, &Bus::OnLocalStateChangeResult, this, [this](int hr, int state, const QString& service) {
        emit OnLocalStateChangeResult(hr, state, MessengerAccount(d, service));
    });
    connect(bus, &Bus::OnUnreadEmailChanged, this, &MessengerLink::OnUnreadEmailChanged);
    connect(bus, &Bus::OnNewSessionRequest, this,
            [this](const MessengerUserData& user, const QString& session, bool enableDefault) {
                emit OnNewSessionRequest(MessengerUser(user), session, enableDefault);
            });
    connect(bus, &Bus::OnUserLeave, this, [this](const MessengerUserData& user, const QString& session) {
        emit OnUserLeave(MessengerUser(user), session);
    });
    connect(bus, &Bus::OnUserFriendlyNameChangeResult, this,
            [this](int hr, const MessengerUserData& user, const QString& previous) {
                emit OnUserFriendlyNameChangeResult(hr, MessengerUser(user), previous);
            });
    connect(bus, &Bus::OnUserStateChanged, this,
            [this](const MessengerUserData& user, int previous, bool enableDefault) {
                emit OnUserStateChanged(MessengerUser(user), previous, enableDefault);
            });
}

MessengerLink::~MessengerLink() = default;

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

AccountList MessengerLink::Accounts() const
{
    return AccountList(d);
}

int MessengerLink::UnreadMailCount(int folder) const
{
    return d->wait(d->bus().UnreadMailCount(folder));
}
