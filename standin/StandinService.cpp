// SPDX-License-Identifier: GPL-3.0-or-later
#include "StandinService.h"

#include "BurstSender.h"
#include "MessengerModel.h"
#include "control_adaptor.h"

#include <QCoreApplication>
#include <QTimer>

StandinService::StandinService(MessengerBackend& backend, MessengerModel& model, QObject* parent)
    : MessengerService(backend, parent), m_model(model)
{
    // What it received is what its control surface answers with.
    setRecording(Recording::Keep);
    // Owned by this service as its parent. Made in the constructor so that it is there before the
    // service is registered on the bus.
    new ControlAdaptor(this);
}

void StandinService::SignIn()
{
    check(m_model.signIn());
}

void StandinService::SignOut()
{
    check(m_model.signOut());
}

void StandinService::SignOutWithReason(const QString& reason)
{
    check(m_model.signOut(reason));
}

void StandinService::SetContactState(const QString& address, int state)
{
    check(m_model.setContactState(address, state));
}

void StandinService::SetContactName(const QString& address, const QString& name)
{
    check(m_model.setContactName(address, name));
}

void StandinService::OpenConversation(const QString& address)
{
    check(m_model.openConversation(address));
}

void StandinService::CloseConversation(const QString& address)
{
    check(m_model.closeConversation(address));
}

void StandinService::SetListsUser(const QString& address, bool listsUser)
{
    check(m_model.setListsUser(address, listsUser));
}

void StandinService::AddContact(const QString& address, const QString& name, int state)
{
    check(m_model.addContact(address, name, state));
}

void StandinService::SetUnreadMail(int folder, int count)
{
    check(m_model.setUnreadMail(folder, count));
}

QString StandinService::Profile()
{
    return QString::fromUtf8(m_model.profileJson());
}

QStringList StandinService::ReceivedOperations()
{
    return operations().entries();
}

void StandinService::ClearReceivedOperations()
{
    clearOperations();
}

void StandinService::Burst(const QString& address, int count)
{
    QString key;
    // Three cases end here: a fault, a burst of no events, and a call from inside the program,
    // which has no bus message to answer later. In the last two the status holds no fault.
    if (Status s = m_model.checkBurst(address, count, &key); s || count == 0 || !calledFromDBus()) {
        check(s);
        return;
    }
    // Answered once the last event is out; the bus is served meanwhile.
    setDelayedReply(true);
    // Takes the connection and the message along, because they can be asked for only while this
    // call is being handled. The key is the one checkBurst() filled in.
    new BurstSender(m_model, key, count, connection(), message(), this);
}

void StandinService::Quit()
{
    // After the reply has gone out.
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
}
