// SPDX-License-Identifier: GPL-3.0-or-later
#include "MessengerModel.h"

#include "Refusals.h"
#include "Values.h"

using Values::quoted;

namespace {

Fault readOnly()
{
    return fault(FaultNumber::ReadOnlyList,
                 QStringLiteral("the reverse list (3) is read-only: only the people on it change it"));
}

ProfileChange::ListStep step(ProfileChange::Step s, const QString& key)
{
    return {s, key};
}

} // namespace

// The shown lists are built from m_profile, not from the parameter, which has been moved from by
// then. This relies on m_profile being declared before m_lists, as members are set up in the order
// of their declaration.
MessengerModel::MessengerModel(Profile profile, QObject* parent)
    : QObject(parent), m_profile(std::move(profile)), m_lists(shown(m_profile.contactList), shown(m_profile.reverseList))
{
}

QList<Person> MessengerModel::shown(const MemberList& list) const
{
    QList<Person> out;
    out.reserve(list.size());
    for (const QString& key : list.members())
        out.append(member(key));
    return out;
}

// The JSON is built when asked for and kept until a change marks it stale. The reference is to the
// kept copy, whose content is replaced at the next rebuild, so a caller that needs it longer has
// to copy it.
const QByteArray& MessengerModel::profileJson() const
{
    if (!m_jsonCurrent) {
        m_json = m_profile.toJson();
        m_jsonCurrent = true;
    }
    return m_json;
}

int MessengerModel::localState() const
{
    return m_profile.accountState;
}

Status MessengerModel::requireSignedIn() const
{
    return Refusals::requireSignedIn(isSignedIn(), m_profile.accountAddress);
}

// On success key holds the form of the address by which people, lists and conversations are looked
// up; callers go on with it and not with the address as given.
Status MessengerModel::checkAddress(const QString& address, QString* key) const
{
    return Refusals::checkAddress(address, key);
}

Status MessengerModel::checkKind(int kind) const
{
    if (kind == 0 || kind == 3)
        return {};
    return fault(FaultNumber::UnknownListKind,
                 QStringLiteral("%1 is not a list kind (0 contact list, 3 reverse list)").arg(kind));
}

Status MessengerModel::checkService(const QString& service) const
{
    return Refusals::checkService(service, m_profile.accountAddress);
}

// Finds someone other than the account. The account is ruled out before the look-up, so it gets
// its own message and not that of an unknown person. The key may be filled in even when a fault is
// returned.
Status MessengerModel::findPerson(const QString& address, QString* key) const
{
    if (Status s = checkAddress(address, key))
        return s;
    if (*key == m_profile.accountAddress)
        return fault(FaultNumber::BadArgument,
                     QStringLiteral("%1 is the account itself, not one of its contacts").arg(quoted(*key)));
    if (!m_profile.people.contains(*key))
        return fault(FaultNumber::UnknownPerson, QStringLiteral("nobody known as %1").arg(quoted(*key)));
    return {};
}

// Callers ask this before announceLists() so that a change to someone on neither list sends no
// listsChanged.
bool MessengerModel::isListed(const QString& key) const
{
    return m_profile.contactList.contains(key) || m_profile.reverseList.contains(key);
}

Person MessengerModel::accountPerson() const
{
    return {m_profile.accountAddress, m_profile.accountName, m_profile.accountState};
}

// The account's name and state lie in the profile itself and not among the people, so it is
// handled first. An address nobody knows gives a person named by the address, in state 1, the
// state signOut() sets.
Person MessengerModel::member(const QString& key) const
{
    if (key == m_profile.accountAddress)
        return accountPerson();
    return m_profile.people.value(key, Person{key, key, 1});
}

bool MessengerModel::hasConversation(const QString& address) const
{
    return m_conversations.contains(Values::addressKey(address));
}

// The keeper is asked before the profile is touched, so a refused change leaves memory as it was
// and the caller can just return the fault. Without a keeper the change lives in memory alone.
// Receivers of profileChanged run before the shown lists have followed.
Status MessengerModel::commit(const ProfileChange& change)
{
    QString why;
    if (m_keeper && !m_keeper(change, &why))
        return fault(FaultNumber::NotStored, QStringLiteral("the messenger could not store the change: %1").arg(why));
    change.applyTo(&m_profile);
    // The person has just been stored as they are now, so the state remembered for undoing a burst
    // no longer applies.
    if (change.person)
        m_keptState.remove(change.person->address);
    m_jsonCurrent = false;
    emit profileChanged(change);
    return {};
}

// Call this after the profile has changed, as it reads the new membership from there. Each list is
// told whether the person is on it now, so joining, leaving and a new name or state all take the
// same path, and both lists go out in one listsChanged.
void MessengerModel::announceLists(const QString& key)
{
    const Person entry = member(key);
    m_lists.follow(0, key, m_profile.contactList.contains(key), entry);
    m_lists.follow(3, key, m_profile.reverseList.contains(key), entry);
    // Cheap proof that the shown lists kept up; should they not have, they start over.
    if (m_lists.size(0) != m_profile.contactList.size() || m_lists.size(3) != m_profile.reverseList.size())
        m_lists.reset(shown(m_profile.contactList), shown(m_profile.reverseList));
    emit listsChanged(m_lists.commit());
}

Status MessengerModel::setLocalState(int state)
{
    if (Status s = Refusals::checkState(state))
        return s;
    // Signing in is the person's act at the messenger (the control surface), not a client's.
    if (Status s = requireSignedIn())
        return s;
    // Asking for the state already in force stores nothing and changes no list, but the result
    // below is still sent, since the client waits for an answer to its request.
    if (state != m_profile.accountState) {
        ProfileChange change = ProfileChange::ofAccount(m_profile);
        change.accountState = state;
        if (Status s = commit(change))
            return s;
        // Signing out this way ends the conversations without a userLeave for each. It happens
        // after the commit, so a change that could not be stored leaves them open.
        if (state == 1)
            m_conversations.clear();
        if (isListed(m_profile.accountAddress))
            announceLists(m_profile.accountAddress);
        emit personChanged(accountPerson());
    }
    emit localStateChangeResult(0, state, m_profile.accountAddress);
    return {};
}

Result<Person> MessengerModel::user(const QString& address, const QString& service) const
{
    QString key;
    // The checks are chained in one condition: each runs when those before it found nothing, and s
    // ends up holding the first fault. The same form is used throughout the requests below.
    if (Status s = requireSignedIn(); s || (s = checkAddress(address, &key)) || (s = checkService(service)))
        return *s;
    return member(key);
}

Result<quint32> MessengerModel::listVersion(int kind) const
{
    if (Status s = requireSignedIn(); s || (s = checkKind(kind)))
        return *s;
    return m_lists.version();
}

// The version is returned together with the members, so a client knows which state of the lists it
// holds.
Result<MessengerModel::ListSnapshot> MessengerModel::list(int kind) const
{
    if (Status s = requireSignedIn(); s || (s = checkKind(kind)))
        return *s;
    return ListSnapshot{m_lists.version(), m_lists.members(kind)};
}

Result<MessengerModel::ListColumns> MessengerModel::listColumns(int kind) const
{
    if (Status s = requireSignedIn(); s || (s = checkKind(kind)))
        return *s;
    return ListColumns{m_lists.version(), m_lists.addresses(kind), m_lists.names(kind), m_lists.states(kind)};
}

Status MessengerModel::listAdd(int kind, const QString& address)
{
    QString key;
    if (Status s = requireSignedIn(); s || (s = checkKind(kind)))
        return s;
    // Kind 3 is a valid kind for reading, so it passes checkKind() and is refused here, before the
    // address is looked at.
    if (kind == 3)
        return readOnly();
    if (Status s = checkAddress(address, &key))
        return s;
    if (m_profile.contactList.contains(key))
        return Refusals::alreadyListed(key, QStringLiteral("contact list"));
    ProfileChange change;
    // Someone new is described in the same change as the list step, so the person and the
    // membership are stored or refused together. A person already known keeps their name and
    // state.
    if (!m_profile.knows(key))
        change.person = Person{key, key, 1};
    change.contactList = step(ProfileChange::Step::Add, key);
    if (Status s = commit(change))
        return s;
    announceLists(key);
    return {};
}

// The change holds the list step and no person, so it asks for nothing to be done to what is known
// of them or to the reverse list.
Status MessengerModel::listRemove(int kind, const QString& address)
{
    QString key;
    if (Status s = requireSignedIn(); s || (s = checkKind(kind)))
        return s;
    if (kind == 3)
        return readOnly();
    if (Status s = checkAddress(address, &key))
        return s;
    if (!m_profile.contactList.contains(key))
        return Refusals::notListed(key, QStringLiteral("contact list"));
    ProfileChange change;
    change.contactList = step(ProfileChange::Step::Remove, key);
    if (Status s = commit(change))
        return s;
    announceLists(key);
    return {};
}

// This works while signed out too. A folder without an entry counts as 0.
Result<int> MessengerModel::unreadMailCount(int folder) const
{
    if (Status s = Refusals::checkFolder(folder))
        return *s;
    return m_profile.unreadMail.value(folder);
}

Result<QString> MessengerModel::accountName(const QString& service) const
{
    if (Status s = requireSignedIn(); s || (s = checkService(service)))
        return *s;
    return m_profile.accountName;
}

Status MessengerModel::setAccountName(const QString& service, const QString& name)
{
    if (Status s = requireSignedIn(); s || (s = checkService(service)))
        return s;
    if (Status s = Refusals::checkName(name))
        return s;
    // Copied before the commit, which overwrites the name in the profile; the result signal needs
    // the old one.
    const QString previous = m_profile.accountName;
    if (name != previous) {
        ProfileChange change = ProfileChange::ofAccount(m_profile);
        change.accountName = name;
        if (Status s = commit(change))
            return s;
        if (isListed(m_profile.accountAddress))
            announceLists(m_profile.accountAddress);
        emit personChanged(accountPerson());
    }
    // The outcome of a request: reported even when the name stays as it was.
    emit friendlyNameChangeResult(0, accountPerson(), previous);
    return {};
}

Result<Person> MessengerModel::launchConversation(const QString& address)
{
    QString key;
    if (Status s = requireSignedIn(); s || (s = checkAddress(address, &key)))
        return *s;
    if (key == m_profile.accountAddress)
        return Refusals::accountItself(key);
    const Person person = member(key);
    // Appearing offline looks the same as offline from the other side.
    if (person.state == 1 || person.state == 6)
        return Refusals::offline(key);
    // Launching a conversation that is already open keeps its session and succeeds, while
    // openConversation() refuses it. Both draw from the same counter, so no two sessions share a
    // number.
    if (!m_conversations.contains(key))
        m_conversations.insert(key, QStringLiteral("session-%1").arg(m_nextSession++));
    return person;
}

void MessengerModel::setSignInProblem(const QString& problem)
{
    if (problem == m_signInProblem)
        return;
    m_signInProblem = problem;
    emit signInProblemChanged(problem);
}

// Signing in when already signed in succeeds without storing or signalling anything.
Status MessengerModel::signIn()
{
    if (isSignedIn())
        return {};
    ProfileChange change = ProfileChange::ofAccount(m_profile);
    change.accountState = 2;
    if (Status s = commit(change))
        return s;
    if (isListed(m_profile.accountAddress))
        announceLists(m_profile.accountAddress);
    emit personChanged(accountPerson());
    // The old problem is cleared before the result goes out, so a client that hears of the sign-in
    // does not find it still there.
    setSignInProblem({});
    emit localStateChangeResult(0, 2, m_profile.accountAddress);
    return {};
}

Status MessengerModel::signOut(const QString& reason)
{
    // When already signed out, a reason given replaces the old one, while an empty reason leaves
    // it standing. A real sign-out with an empty reason clears it.
    if (!isSignedIn()) {
        if (!reason.isEmpty())
            setSignInProblem(reason);
        return {};
    }
    ProfileChange change = ProfileChange::ofAccount(m_profile);
    change.accountState = 1;
    if (Status s = commit(change))
        return s;
    m_conversations.clear();
    if (isListed(m_profile.accountAddress))
        announceLists(m_profile.accountAddress);
    emit personChanged(accountPerson());
    // Before the event, so a client that hears of the sign-out has the reason already.
    setSignInProblem(reason);
    emit localStateChangeResult(0, 1, m_profile.accountAddress);
    return {};
}

Status MessengerModel::setContactState(const QString& address, int state)
{
    QString key;
    if (Status s = findPerson(address, &key))
        return s;
    if (Status s = Refusals::checkState(state))
        return s;
    // The change is made on a copy, so the profile stays untouched if the commit is refused.
    Person changed = m_profile.people.value(key);
    const int previous = changed.state;
    if (state == previous)
        return {};
    changed.state = state;
    if (Status s = commit(ProfileChange::ofPerson(changed)))
        return s;
    if (isListed(key))
        announceLists(key);
    emit personChanged(changed);
    // personChanged goes out for anyone, but the messenger's event needs a signed-in account and a
    // person on the contact list. Someone who is just on the reverse list changes there without
    // this event.
    if (isSignedIn() && m_profile.contactList.contains(key))
        emit userStateChanged(changed, previous);
    return {};
}

// Works as setContactState() does, for the name. Unlike setAccountName(), giving the name already
// in use reports nothing.
Status MessengerModel::setContactName(const QString& address, const QString& name)
{
    QString key;
    if (Status s = findPerson(address, &key))
        return s;
    if (Status s = Refusals::checkName(name))
        return s;
    Person changed = m_profile.people.value(key);
    const QString previous = changed.name;
    if (name == previous)
        return {};
    changed.name = name;
    if (Status s = commit(ProfileChange::ofPerson(changed)))
        return s;
    if (isListed(key))
        announceLists(key);
    emit personChanged(changed);
    if (isSignedIn() && m_profile.contactList.contains(key))
        emit friendlyNameChangeResult(0, changed, previous);
    return {};
}

// The other side opens the conversation, so clients are told through newSessionRequest. The person
// must be known already, but unlike in launchConversation() their state does not matter.
Status MessengerModel::openConversation(const QString& address)
{
    QString key;
    if (Status s = findPerson(address, &key); s || (s = requireSignedIn()))
        return s;
    if (m_conversations.contains(key))
        return fault(FaultNumber::BadArgument, QStringLiteral("the conversation with %1 is already open").arg(quoted(key)));
    const QString session = QStringLiteral("session-%1").arg(m_nextSession++);
    m_conversations.insert(key, session);
    emit newSessionRequest(m_profile.people.value(key), session);
    return {};
}

Status MessengerModel::closeConversation(const QString& address)
{
    QString key;
    if (Status s = findPerson(address, &key); s || (s = requireSignedIn()))
        return s;
    if (!m_conversations.contains(key))
        return fault(FaultNumber::BadArgument, QStringLiteral("no conversation with %1 is open").arg(quoted(key)));
    // take() removes the conversation and hands back its session, so the signal can still name it
    // while hasConversation() already says no.
    const QString session = m_conversations.take(key);
    emit userLeave(m_profile.people.value(key), session);
    return {};
}

// Needs no sign-in, because others can change their own lists while the account is away. The
// address is checked but need not be known, since a stranger may add the user.
Status MessengerModel::setListsUser(const QString& address, bool listsUser)
{
    QString key;
    if (Status s = checkAddress(address, &key))
        return s;
    if (key == m_profile.accountAddress)
        return fault(FaultNumber::BadArgument,
                     QStringLiteral("%1 is the account itself, not one of its contacts").arg(quoted(key)));
    ProfileChange change;
    if (listsUser) {
        if (m_profile.reverseList.contains(key))
            return Refusals::alreadyListed(key, QStringLiteral("reverse list"));
        // Anyone may add the user; from then on the messenger knows them.
        if (!m_profile.knows(key))
            change.person = Person{key, key, 1};
        change.reverseList = step(ProfileChange::Step::Add, key);
    } else if (!m_profile.reverseList.contains(key)) {
        return Refusals::notListed(key, QStringLiteral("reverse list"));
    } else {
        change.reverseList = step(ProfileChange::Step::Remove, key);
    }
    if (Status s = commit(change))
        return s;
    announceLists(key);
    return {};
}

Status MessengerModel::addContact(const QString& address, const QString& name, int state)
{
    QString key;
    if (Status s = checkAddress(address, &key))
        return s;
    if (key == m_profile.accountAddress)
        return fault(FaultNumber::BadArgument,
                     QStringLiteral("%1 is the account itself; it joins its own list through ListAdd").arg(quoted(key)));
    // State 0 and an empty name stand for not given, so they skip the checks and keep what is
    // known. A stranger added with neither gets the address as name and state 1; a known person in
    // state 2 added with just a name stays in state 2.
    if (Status s = state == 0 ? Status{} : Refusals::checkState(state))
        return s;
    if (Status s = name.isEmpty() ? Status{} : Refusals::checkName(name))
        return s;
    if (m_profile.contactList.contains(key))
        return Refusals::alreadyListed(key, QStringLiteral("contact list"));
    Person joined = m_profile.people.value(key, Person{key, key, 1});
    if (!name.isEmpty())
        joined.name = name;
    if (state != 0)
        joined.state = state;
    // The person and up to two list steps travel in one change, so the contact cannot end up
    // stored on one list and refused on the other.
    ProfileChange change = ProfileChange::ofPerson(joined);
    change.contactList = step(ProfileChange::Step::Add, key);
    // Someone who joins has accepted the user, so they list the user too.
    if (!m_profile.reverseList.contains(key))
        change.reverseList = step(ProfileChange::Step::Add, key);
    if (Status s = commit(change))
        return s;
    announceLists(key);
    emit personChanged(joined);
    return {};
}

Status MessengerModel::setUnreadMail(int folder, int count)
{
    if (Status s = Refusals::checkFolder(folder))
        return *s;
    if (count < 0)
        return fault(FaultNumber::BadArgument, QStringLiteral("%1 is not a count of mails (0 or more)").arg(count));
    // A folder without an entry reads as 0, so setting it to 0 counts as no change and is not
    // stored.
    if (m_profile.unreadMail.value(folder) != count) {
        ProfileChange change;
        change.mail = std::pair{folder, count};
        if (Status s = commit(change))
            return s;
        emit mailChanged(folder, count);
    }
    // New mail is news even when the count comes out the same.
    if (isSignedIn())
        emit unreadEmailChanged(folder, count);
    return {};
}

// The count is held between 0 and maxBurst, and 0 is allowed. The key is handed back for
// burstEvents() and endBurst(), which take a key and not an address.
Status MessengerModel::checkBurst(const QString& address, int count, QString* key) const
{
    if (Status s = findPerson(address, key))
        return s;
    if (count < 0 || count > maxBurst)
        return fault(FaultNumber::BadArgument, QStringLiteral("%1 is not a count of events (0 to %2)").arg(count).arg(maxBurst));
    if (Status s = requireSignedIn())
        return s;
    if (!m_profile.contactList.contains(*key))
        return Refusals::notListed(*key, QStringLiteral("contact list"));
    return {};
}

// Sends one share of a burst without storing it; endBurst() must follow the last share. Sign-in
// and membership are checked again here, as either may have changed since checkBurst() or the
// previous share.
Status MessengerModel::burstEvents(const QString& key, int count)
{
    if (Status s = requireSignedIn())
        return s;
    if (!m_profile.contactList.contains(key))
        return Refusals::notListed(key, QStringLiteral("contact list"));
    Person& person = m_profile.people[key];
    // What the disk holds until the burst is kept.
    m_keptState.insert(key, m_keptState.value(key, person.state));
    for (int i = 0; i < count; ++i) {
        const int previous = person.state;
        // Each event has to bring a state different from the last. From state 1, three events give
        // 2, 34 and 2; from state 2 they give 34, 2 and 34.
        person.state = previous == 2 ? 34 : 2;
        announceLists(key);
        emit userStateChanged(person, previous);
    }
    return {};
}

// Stores the state the burst ended in, in one commit. If that fails, the person goes back to the
// recorded state, so memory and disk agree again, and the caller gets the fault.
Status MessengerModel::endBurst(const QString& key)
{
    const Person person = m_profile.people.value(key);
    // Read before the commit, because a successful commit removes the record. Without a record the
    // present state is taken and there is nothing to undo.
    const int kept = m_keptState.value(key, person.state);
    if (Status s = commit(ProfileChange::ofPerson(person))) {
        // Taken back to what the disk holds, and said so as any change of state is.
        Person& back = m_profile.people[key];
        m_keptState.remove(key);
        // A burst may end where it began: from state 2, two events give 34 and then 2. Then
        // nothing has to be taken back or announced.
        if (back.state != kept) {
            const int previous = back.state;
            back.state = kept;
            m_jsonCurrent = false;
            announceLists(key);
            if (isSignedIn() && m_profile.contactList.contains(key))
                emit userStateChanged(back, previous);
        }
        emit personChanged(back);
        return s;
    }
    emit personChanged(person);
    return {};
}

// Runs a whole burst in one call, as a single share. A count of 0 still has its address and the
// other conditions checked, but sends and stores nothing.
Status MessengerModel::burst(const QString& address, int count)
{
    QString key;
    if (Status s = checkBurst(address, count, &key))
        return s;
    if (count == 0)
        return {};
    if (Status s = burstEvents(key, count))
        return s;
    return endBurst(key);
}
