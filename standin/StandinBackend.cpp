// SPDX-License-Identifier: GPL-3.0-or-later
#include "StandinBackend.h"

#include "MessengerModel.h"
#include "StandinWindows.h"

namespace {
// Turns a person of the model into the user data the bus interface carries; the braces fill the
// fields in the order address, name, state. The signals and answers below that hand out a person
// go through here, so a field added to the bus type has to be filled in this one place.
// listPacked() is the exception: it passes whole columns and has no persons to turn.
MessengerUserData busUser(const Person& p)
{
    return {p.address, p.name, p.state};
}
}

// Passes the model's news on as this backend's own signals. A signal without a person is connected
// straight to its counterpart; one with a person goes through a lambda that calls busUser() first.
// Each connection has this object as its receiver or context, so it ends when the backend is
// destroyed. The windows may be null, which the two methods that use them check.
StandinBackend::StandinBackend(MessengerModel& model, StandinWindows* windows, QObject* parent)
    : MessengerBackend(parent), m_model(model), m_windows(windows)
{
    connect(&m_model, &MessengerModel::localStateChangeResult, this, &MessengerBackend::localStateChangeResult);
    connect(&m_model, &MessengerModel::unreadEmailChanged, this, &MessengerBackend::unreadEmailChanged);
    connect(&m_model, &MessengerModel::newSessionRequest, this,
            [this](const Person& user, const QString& session) { emit newSessionRequest(busUser(user), session); });
    connect(&m_model, &MessengerModel::userLeave, this,
            [this](const Person& user, const QString& session) { emit userLeave(busUser(user), session); });
    connect(&m_model, &MessengerModel::friendlyNameChangeResult, this,
            [this](int hr, const Person& user, const QString& previous) {
                emit friendlyNameChangeResult(hr, busUser(user), previous);
            });
    connect(&m_model, &MessengerModel::userStateChanged, this,
            [this](const Person& user, int previous) { emit userStateChanged(busUser(user), previous); });
    connect(&m_model, &MessengerModel::listsChanged, this, &MessengerBackend::listsChanged);
    connect(&m_model, &MessengerModel::signInProblemChanged, this, &MessengerBackend::signInProblemChanged);
}

int StandinBackend::localState() const
{
    return m_model.localState();
}

Status StandinBackend::setLocalState(int state)
{
    return m_model.setLocalState(state);
}

QString StandinBackend::signinAddress() const
{
    return m_model.signinAddress();
}

// A fault is handed on before the value is touched, as list() and listPacked() do too.
Result<MessengerUserData> StandinBackend::user(const QString& address, const QString& service) const
{
    Result<Person> r = m_model.user(address, service);
    if (r.fault)
        return *r.fault;
    return busUser(r.value);
}

Result<quint32> StandinBackend::listVersion(int kind) const
{
    return m_model.listVersion(kind);
}

Result<MessengerBackend::ListSnapshot> StandinBackend::list(int kind) const
{
    Result<MessengerModel::ListSnapshot> r = m_model.list(kind);
    if (r.fault)
        return *r.fault;
    // Version and users come from the same answer of the model, so a client can later pass this
    // version to listChanges() as the point it has reached.
    ListSnapshot snapshot;
    snapshot.version = r.value.version;
    snapshot.users.reserve(r.value.users.size());
    for (const Person& p : r.value.users)
        snapshot.users.append(busUser(p));
    return snapshot;
}

Result<MessengerBackend::PackedSnapshot> StandinBackend::listPacked(int kind) const
{
    Result<MessengerModel::ListColumns> r = m_model.listColumns(kind);
    if (r.fault)
        return *r.fault;
    // Packs the columns the model already holds, so no user data is built per member.
    return PackedSnapshot{r.value.version, PackedList::pack(r.value.addresses, r.value.names, r.value.states)};
}

MessengerBackend::ListChanges StandinBackend::listChanges(int kind, quint32 since) const
{
    // No value means the model cannot tell the changes since that version, and the caller has to
    // take the whole list.
    const std::optional<QList<ShownLists::Change>> kept = m_model.listChanges(kind, since);
    if (!kept)
        return {};
    ListChanges out;
    // Set even when there are no changes: a client that is up to date gets a complete, empty
    // answer, which differs from the one above.
    out.complete = true;
    out.changes.reserve(kept->size());
    // Oldest first, as the model gives them. An insertion at position 3 goes out as step 1, index
    // 3 and the person.
    for (const ShownLists::Change& c : *kept)
        out.changes.append({int(c.step), int(c.index), busUser(c.entry)});
    return out;
}

Status StandinBackend::listAdd(int kind, const QString& address)
{
    return m_model.listAdd(kind, address);
}

Status StandinBackend::listRemove(int kind, const QString& address)
{
    return m_model.listRemove(kind, address);
}

Result<int> StandinBackend::unreadMailCount(int folder) const
{
    return m_model.unreadMailCount(folder);
}

Result<QString> StandinBackend::accountName(const QString& service) const
{
    return m_model.accountName(service);
}

Status StandinBackend::setAccountName(const QString& service, const QString& name)
{
    return m_model.setAccountName(service, name);
}

Status StandinBackend::launchConversation(const QString& address)
{
    // The model decides first: on a fault no window opens. Without windows the call still
    // succeeds.
    Result<Person> contact = m_model.launchConversation(address);
    if (contact.fault)
        return *contact.fault;
    if (m_windows)
        m_windows->showConversation(contact.value);
    return {};
}

void StandinBackend::showInbox()
{
    if (m_windows)
        m_windows->showInbox(m_model.inboxCount());
}

QString StandinBackend::signInProblem() const
{
    return m_model.signInProblem();
}
