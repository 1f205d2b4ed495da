#include "MessengerLink.h"

#include "MessengerError.h"
#include "MessengerLinkPrivate.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>

MessengerLink::MessengerLink(Events events, QObject* parent)
    : QObject(parent), d(MessengerLinkPrivate::connect())
{
    if (events == Events::Off)
        return;
    // Subscribed per link, so a released link hears nothing and the others still do.
    QDBusConnection bus = QDBusConnection::sessionBus();
    const QString service = QString::fromLatin1(MessengerBus::service);
    const QString path = QString::fromLatin1(MessengerBus::path);
    const QString interface = QString::fromLatin1(MessengerBus::interface);
    const struct {
        const char* signal;
        const char* slot;
    } subscriptions[] = {
        {"OnLocalStateChangeResult", SLOT(onLocalStateChangeResult(QDBusMessage))},
        {"OnUnreadEmailChanged", SLOT(onUnreadEmailChanged(QDBusMessage))},
        {"OnNewSessionRequest", SLOT(onNewSessionRequest(QDBusMessage))},
        {"OnUserLeave", SLOT(onUserLeave(QDBusMessage))},
        {"OnUserFriendlyNameChangeResult", SLOT(onUserFriendlyNameChangeResult(QDBusMessage))},
        {"OnUserStateChanged", SLOT(onUserStateChanged(QDBusMessage))},
        {"SignInProblemChanged", SLOT(onSignInProblemChanged(QDBusMessage))},
    };
    for (const auto& s : subscriptions)
        bus.connect(service, path, interface, QLatin1String(s.signal), this, s.slot);
}

namespace {
// The arguments of an event, or nothing when the message does not have the signature it must:
// a malformed event is dropped rather than half-read.
bool matches(const QDBusMessage& message, const char* signature)
{
    return message.signature() == QLatin1String(signature);
}

MessengerUser userAt(const QDBusMessage& message, int index)
{
    MessengerUserData user;
    message.arguments().at(index).value<QDBusArgument>() >> user;
    return MessengerUser(user);
}
} // namespace

void MessengerLink::onLocalStateChangeResult(const QDBusMessage& m)
{
    if (!matches(m, "iis"))
        return;
    const QVariantList a = m.arguments();
    emit OnLocalStateChangeResult(a.at(0).toInt(), a.at(1).toInt(), MessengerAccount(d, a.at(2).toString()));
}

void MessengerLink::onUnreadEmailChanged(const QDBusMessage& m)
{
    if (!matches(m, "iib"))
        return;
    const QVariantList a = m.arguments();
    emit OnUnreadEmailChanged(a.at(0).toInt(), a.at(1).toInt(), a.at(2).toBool());
}

void MessengerLink::onNewSessionRequest(const QDBusMessage& m)
{
    if (!matches(m, "(ssi)sb"))
        return;
    const QVariantList a = m.arguments();
    emit OnNewSessionRequest(userAt(m, 0), a.at(1).toString(), a.at(2).toBool());
}

void MessengerLink::onUserLeave(const QDBusMessage& m)
{
    if (!matches(m, "(ssi)s"))
        return;
    emit OnUserLeave(userAt(m, 0), m.arguments().at(1).toString());
}

void MessengerLink::onUserFriendlyNameChangeResult(const QDBusMessage& m)
{
    if (!matches(m, "i(ssi)s"))
        return;
    const QVariantList a = m.arguments();
    emit OnUserFriendlyNameChangeResult(a.at(0).toInt(), userAt(m, 1), a.at(2).toString());
}

void MessengerLink::onUserStateChanged(const QDBusMessage& m)
{
    if (!matches(m, "(ssi)ib"))
        return;
    const QVariantList a = m.arguments();
    emit OnUserStateChanged(userAt(m, 0), a.at(1).toInt(), a.at(2).toBool());
}

void MessengerLink::onSignInProblemChanged(const QDBusMessage& m)
{
    if (!matches(m, "s"))
        return;
    emit SignInProblemChanged(m.arguments().at(0).toString());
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
