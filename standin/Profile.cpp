// SPDX-License-Identifier: GPL-3.0-or-later
#include "Profile.h"

#include "Values.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <limits>

// The set answers whether the key is there and the list keeps the order of arrival; both must hold
// the same keys. A duplicate changes nothing and gives false, which Reader turns into a fault.
bool MemberList::add(const QString& key)
{
    if (m_set.contains(key))
        return false;
    m_set.insert(key);
    m_order.append(key);
    return true;
}

// Asking the set first makes a miss cheap; only a real removal searches the list from the front.
// Removing one entry is enough, since add never lets a key in twice.
bool MemberList::remove(const QString& key)
{
    if (!m_set.remove(key))
        return false;
    m_order.removeOne(key);
    return true;
}

namespace {

// Reads one profile and stops at the first fault, naming where it is ("people[2].state").
class Reader {
public:
    // Set by fail and meaningful only after a method has returned false. Since each method reports
    // failure that way, calls can be chained with || and the chain stops at the first fault.
    QString fault;

    // Always returns false, so a caller can report and leave in one statement. An empty place,
    // used for the top level, leaves out the prefix: "people[2]" gives "people[2]: not a JSON
    // object", an empty one just "not a JSON object".
    bool fail(const QString& where, const QString& what)
    {
        fault = where.isEmpty() ? what : where + QStringLiteral(": ") + what;
        return false;
    }

    // A missing value is undefined and so not an object either; callers for which the object is
    // optional test for the key first. *out is already filled when an unknown key is refused.
    bool object(const QJsonValue& v, const QString& where, const QStringList& allowed, QJsonObject* out)
    {
        if (!v.isObject())
            return fail(where, QStringLiteral("not a JSON object"));
        *out = v.toObject();
        // Anything unknown would be dropped by the next save, so it is refused instead.
        for (auto it = out->begin(); it != out->end(); ++it) {
            if (!allowed.contains(it.key()))
                return fail(where, QStringLiteral("unknown key %1").arg(Values::quoted(it.key())));
        }
        return true;
    }

    // JSON numbers are read as doubles, which hold every int exactly. So 2.0 is taken as 2, while
    // 2.5 is refused for its fraction and 3000000000 for lying above 2147483647. The range is
    // tested before the cast because converting a double that does not fit an int is undefined
    // behaviour.
    bool integer(const QJsonValue& v, const QString& where, int* out)
    {
        const double d = v.toDouble();
        if (!v.isDouble() || std::floor(d) != d || d < std::numeric_limits<int>::min()
            || d > std::numeric_limits<int>::max())
            return fail(where, QStringLiteral("%1 is not a whole number").arg(Values::shown(v)));
        *out = int(d);
        return true;
    }

    // Hands back the key form of the address, not the text as written. Lookups, duplicate tests
    // and the comparison with the account all work on that form, so no address may get into a
    // profile from JSON by another way.
    bool address(const QJsonValue& v, const QString& where, QString* out)
    {
        if (v.isUndefined())
            return fail(where, QStringLiteral("the address is missing"));
        if (!v.isString() || !Values::isWellFormedAddress(v.toString()))
            return fail(where, QStringLiteral("%1 is not a well-formed address").arg(Values::shown(v)));
        *out = Values::addressKey(v.toString());
        return true;
    }

    // Only a missing name takes the fallback; null, an empty text or another type is a fault. The
    // fallback and *out may be the same string, as when a change leaves the account's name alone.
    bool name(const QJsonValue& v, const QString& where, const QString& fallback, QString* out)
    {
        if (v.isUndefined()) {
            *out = fallback;
            return true;
        }
        if (!v.isString() || v.toString().isEmpty())
            return fail(where, QStringLiteral("%1 is not a name (a non-empty text)").arg(Values::shown(v)));
        if (const QString bad = Values::textFault(v.toString()); !bad.isEmpty())
            return fail(where, QStringLiteral("%1 is not a name: %2").arg(Values::shown(v), bad));
        *out = v.toString();
        return true;
    }

    // A missing state takes the fallback unchecked. A number that is no state code has already
    // been stored in *out when the fault is reported, so *out must not be used after false.
    bool state(const QJsonValue& v, const QString& where, int fallback, int* out)
    {
        if (v.isUndefined()) {
            *out = fallback;
            return true;
        }
        if (!integer(v, where, out))
            return false;
        if (!Values::isStateCode(*out))
            return fail(where, QStringLiteral("%1 is not a state code (%2)").arg(*out).arg(Values::stateCodeList()));
        return true;
    }

    // A missing list is no fault and leaves *out as it was. The people must have been read before,
    // because each entry has to be known; the account's own address counts as known. The order in
    // the array becomes the order of the list.
    bool list(const QJsonValue& v, const QString& where, const Profile& p, MemberList* out)
    {
        if (v.isUndefined())
            return true;
        if (!v.isArray())
            return fail(where, QStringLiteral("not a JSON array of addresses"));
        const QJsonArray a = v.toArray();
        for (qsizetype i = 0; i < a.size(); ++i) {
            const QString at = QStringLiteral("%1[%2]").arg(where).arg(i);
            QString key;
            if (!address(a.at(i), at, &key))
                return false;
            if (!p.knows(key))
                return fail(at, QStringLiteral("%1 is not among the people").arg(Values::quoted(key)));
            if (!out->add(key))
                return fail(at, QStringLiteral("%1 is on the list twice").arg(Values::quoted(key)));
        }
        return true;
    }

    // Applies one addition or removal to a list. One that does not fit, such as adding a key
    // already there, is a fault and not skipped: it shows that the journal and the profile have
    // drifted apart.
    bool listStep(const QJsonValue& v, const QString& where, const Profile& p, MemberList* list)
    {
        QJsonObject o;
        if (!object(v, where, {QStringLiteral("add"), QStringLiteral("remove")}, &o))
            return false;
        // Only add and remove got past the key check, so a size of 1 means exactly one of them,
        // and begin() below is that entry. Both together or an empty object are refused.
        if (o.size() != 1)
            return fail(where, QStringLiteral("needs exactly one of add and remove"));
        QString key;
        const bool add = o.contains(QLatin1String("add"));
        const QString at = where + (add ? QStringLiteral(".add") : QStringLiteral(".remove"));
        if (!address(o.begin().value(), at, &key))
            return false;
        // Only an addition needs a known person; for a removal, being on the list is enough.
        if (add && !p.knows(key))
            return fail(at, QStringLiteral("%1 is not among the people").arg(Values::quoted(key)));
        if (add ? !list->add(key) : !list->remove(key))
            return fail(at, (add ? QStringLiteral("%1 is on the list already") : QStringLiteral("%1 is not on the list")).arg(Values::quoted(key)));
        return true;
    }

    // Makes the changes straight in *p, part by part, so a fault in a later part leaves the
    // earlier ones made. A part that is absent means unchanged. The order is fixed here, whatever
    // the order in the JSON: the person goes before the list steps, so one line can introduce
    // someone and list them.
    bool change(const QJsonObject& root, Profile* p)
    {
        const QStringList fields{QStringLiteral("address"), QStringLiteral("name"), QStringLiteral("state")};
        QJsonObject o;
        if (root.contains(QLatin1String("account"))) {
            QString key;
            if (!object(root.value(QLatin1String("account")), QStringLiteral("account"), fields, &o)
                || !address(o.value(QLatin1String("address")), QStringLiteral("account.address"), &key))
                return false;
            // The address tells whose account it is and cannot be changed by a journal line; only
            // the name and the state can.
            if (key != p->accountAddress)
                return fail(QStringLiteral("account.address"),
                            QStringLiteral("%1 is not the account of the profile").arg(Values::quoted(key)));
            if (!name(o.value(QLatin1String("name")), QStringLiteral("account.name"), p->accountName, &p->accountName)
                || !state(o.value(QLatin1String("state")), QStringLiteral("account.state"), p->accountState, &p->accountState))
                return false;
        }
        if (root.contains(QLatin1String("person"))) {
            Person person;
            if (!object(root.value(QLatin1String("person")), QStringLiteral("person"), fields, &o)
                || !address(o.value(QLatin1String("address")), QStringLiteral("person.address"), &person.address))
                return false;
            // Keeps the account out of people, where it would exist twice with a name and state of
            // its own.
            if (person.address == p->accountAddress)
                return fail(QStringLiteral("person.address"), QStringLiteral("%1 is the account").arg(Values::quoted(person.address)));
            // Supplies what the line leaves out: the present name and state of someone known, or
            // the address as name and state 1 for someone new. A line with just an address and a
            // state therefore keeps the name.
            const Person known = p->people.value(person.address, Person{person.address, person.address, 1});
            if (!name(o.value(QLatin1String("name")), QStringLiteral("person.name"), known.name, &person.name)
                || !state(o.value(QLatin1String("state")), QStringLiteral("person.state"), known.state, &person.state))
                return false;
            p->people.insert(person.address, person);
        }
        if ((root.contains(QLatin1String("contactList"))
             && !listStep(root.value(QLatin1String("contactList")), QStringLiteral("contactList"), *p, &p->contactList))
            || (root.contains(QLatin1String("reverseList"))
                && !listStep(root.value(QLatin1String("reverseList")), QStringLiteral("reverseList"), *p, &p->reverseList)))
            return false;
        if (root.contains(QLatin1String("unreadMail"))) {
            // A scratch profile, used only for its mail map. All folders are checked before the
            // first one is changed, and a count of 0 can still be told from a folder the line does
            // not mention.
            Profile folders;
            if (!mail(root.value(QLatin1String("unreadMail")), &folders))
                return false;
            for (auto it = folders.unreadMail.begin(); it != folders.unreadMail.end(); ++it) {
                // A count of 0 takes the folder out, since an absent folder has none. For {"0": 0,
                // "3": 5}, folder 0 is removed, folder 3 is set to 5 and the others stay.
                if (it.value() == 0)
                    p->unreadMail.remove(it.key());
                else
                    p->unreadMail.insert(it.key(), it.value());
            }
        }
        return true;
    }

    // A missing value turns into an empty object below and adds nothing. Counts of 0 are stored as
    // they come; change relies on seeing them.
    bool mail(const QJsonValue& v, Profile* p)
    {
        if (!v.isUndefined() && !v.isObject())
            return fail(QStringLiteral("unreadMail"), QStringLiteral("not a JSON object"));
        const QJsonObject mailObject = v.toObject();
        for (auto it = mailObject.begin(); it != mailObject.end(); ++it) {
            bool ok = false;
            const int folder = it.key().toInt(&ok);
            int count = 0;
            // Turning the number back into text allows one spelling per folder. "03" also parses
            // as 3, but 3 prints as "3", so it is refused; otherwise "3" and "03" could both be
            // present and one would overwrite the other.
            if (!ok || folder < 0 || QString::number(folder) != it.key())
                return fail(QStringLiteral("unreadMail"),
                            QStringLiteral("%1 is not a folder number (0 or more)").arg(Values::quoted(it.key())));
            const QString at = QStringLiteral("unreadMail.%1").arg(folder);
            if (!integer(it.value(), at, &count))
                return false;
            if (count < 0)
                return fail(at, QStringLiteral("%1 is not a count (0 or more)").arg(count));
            p->unreadMail.insert(folder, count);
        }
        return true;
    }

    // Expects a fresh *p and a root whose keys were checked already. The order matters: the
    // account comes first so that people can be checked against it, then the people, then the
    // lists that refer to them.
    bool read(const QJsonObject& root, Profile* p)
    {
        QJsonObject account;
        if (!root.contains(QLatin1String("account")))
            return fail(QString(), QStringLiteral("the account is missing"));
        // Evaluated from left to right, so accountAddress is filled by the time it serves as the
        // fallback for the name. An account with only an address gets that address as its name and
        // state 2.
        if (!object(root.value(QLatin1String("account")), QStringLiteral("account"),
                    {QStringLiteral("address"), QStringLiteral("name"), QStringLiteral("state")}, &account)
            || !address(account.value(QLatin1String("address")), QStringLiteral("account.address"), &p->accountAddress)
            || !name(account.value(QLatin1String("name")), QStringLiteral("account.name"), p->accountAddress, &p->accountName)
            || !state(account.value(QLatin1String("state")), QStringLiteral("account.state"), 2, &p->accountState))
            return false;

        const QJsonValue people = root.value(QLatin1String("people"));
        if (!people.isUndefined() && !people.isArray())
            return fail(QStringLiteral("people"), QStringLiteral("not a JSON array"));
        const QJsonArray peopleArray = people.toArray();
        for (qsizetype i = 0; i < peopleArray.size(); ++i) {
            const QString at = QStringLiteral("people[%1]").arg(i);
            QJsonObject o;
            Person person;
            // The same fallbacks as for the account, except that a person without a state gets 1.
            if (!object(peopleArray.at(i), at, {QStringLiteral("address"), QStringLiteral("name"), QStringLiteral("state")}, &o)
                || !address(o.value(QLatin1String("address")), at + QStringLiteral(".address"), &person.address)
                || !name(o.value(QLatin1String("name")), at + QStringLiteral(".name"), person.address, &person.name)
                || !state(o.value(QLatin1String("state")), at + QStringLiteral(".state"), 1, &person.state))
                return false;
            // One test for two cases, as knows covers both the account and the people read so far.
            if (p->knows(person.address))
                return fail(at, QStringLiteral("%1 is there twice (or is the account)").arg(Values::quoted(person.address)));
            p->people.insert(person.address, person);
        }

        if (!list(root.value(QLatin1String("contactList")), QStringLiteral("contactList"), *p, &p->contactList)
            || !list(root.value(QLatin1String("reverseList")), QStringLiteral("reverseList"), *p, &p->reverseList))
            return false;

        return mail(root.value(QLatin1String("unreadMail")), p);
    }
};

// Used for the account and for people alike; the three keys must be ones that Reader allows, or a
// saved profile could not be loaded again.
QJsonObject personJson(const QString& address, const QString& name, int state)
{
    return {{QStringLiteral("address"), address}, {QStringLiteral("name"), name}, {QStringLiteral("state"), state}};
}

// Keeps the order of the members, which is what two lists are compared by.
QJsonArray listJson(const MemberList& list)
{
    QJsonArray a;
    for (const QString& key : list.members())
        a.append(key);
    return a;
}

} // namespace

// The profile is built in a local and returned only when everything was accepted, so a caller
// never gets a half-read one. fault must not be null: it is written on every path.
std::optional<Profile> Profile::fromJson(const QByteArray& json, QString* fault)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError) {
        *fault = QStringLiteral("not JSON (%1 at offset %2)").arg(error.errorString()).arg(error.offset);
        return std::nullopt;
    }
    if (!doc.isObject()) {
        *fault = QStringLiteral("not a JSON object at the top");
        return std::nullopt;
    }
    Reader reader;
    Profile p;
    const QStringList allowed{QStringLiteral("account"), QStringLiteral("people"), QStringLiteral("contactList"),
                              QStringLiteral("reverseList"), QStringLiteral("unreadMail")};
    QJsonObject root;
    // The first call checks the top-level keys and fills root, which the second then reads.
    if (!reader.object(doc.object(), QString(), allowed, &root) || !reader.read(root, &p)) {
        *fault = reader.fault;
        return std::nullopt;
    }
    // Clears what an earlier call may have left in the caller's string.
    fault->clear();
    return p;
}

QByteArray Profile::toJson() const
{
    QStringList addresses = people.keys();
    // The hash gives its keys in no dependable order. Sorting makes equal profiles with equal
    // lists come out as the same bytes.
    addresses.sort();
    QJsonArray peopleArray;
    for (const QString& address : std::as_const(addresses)) {
        // The lookup on a const hash returns a copy, which this reference keeps alive until the
        // end of the pass. The key came from the same hash, so it is found.
        const Person& person = people[address];
        peopleArray.append(personJson(person.address, person.name, person.state));
    }
    QJsonObject mail;
    for (auto it = unreadMail.begin(); it != unreadMail.end(); ++it)
        mail.insert(QString::number(it.key()), it.value());
    const QJsonObject root{
        {QStringLiteral("account"), personJson(accountAddress, accountName, accountState)},
        {QStringLiteral("people"), peopleArray},
        {QStringLiteral("contactList"), listJson(contactList)},
        {QStringLiteral("reverseList"), listJson(reverseList)},
        {QStringLiteral("unreadMail"), mail},
    };
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

Profile Profile::demo()
{
    // Plain char pointers let the table be static constant data; the texts are UTF-8 and are
    // converted with fromUtf8 below.
    struct Entry {
        const char* address;
        const char* name;
        int state;
        bool listsUser;
    };
    // Those with listsUser false have dropped the user: the finder is meant to find them.
    static const Entry entries[] = {
        {"omar.haddad@example.com", "Omar Haddad", 2, true},
        {"layla@example.com", "ليلى", 34, true},
        {"ann.baker@example.com", "Ann Baker", 1, true},
        {"karim@example.com", "كريم", 10, false},
        {"ben.li@example.com", "Ben Li", 2, true},
        {"fatima.zahra@example.com", "فاطمة الزهراء", 1, false},
        {"grace@example.com", "Grace O'Neill", 14, true},
        {"yusuf@example.com", "يوسف", 50, true},
        {"maria.santos@example.com", "Maria Santos", 66, true},
        {"huda@example.com", "هدى", 1, true},
        {"tom.wright@example.com", "Tom Wright", 2, false},
        {"salma@example.com", "سلمى", 2, true},
        {"david.klein@example.com", "David Klein", 1, true},
        {"nour@example.com", "نور | Nour", 34, true},
        {"leo@example.com", "Leo", 1, false},
    };
    Profile p;
    p.accountAddress = QStringLiteral("sami@example.com");
    p.accountName = QStringLiteral("Sami - سامي");
    p.accountState = 2;
    // All 15 entries go on the contact list, but just the 11 with listsUser on the reverse list.
    // The addresses do not pass through Values::addressKey here, so the table has to spell them in
    // lower case.
    for (const Entry& e : entries) {
        const QString address = QString::fromUtf8(e.address);
        p.people.insert(address, {address, QString::fromUtf8(e.name), e.state});
        p.contactList.add(address);
        if (e.listsUser)
            p.reverseList.add(address);
    }
    // Someone who lists the user without being on the user's list.
    const QString rania = QStringLiteral("rania@example.com");
    // Brings the people to 16 and the reverse list to 12, while the contact list stays at 15.
    p.people.insert(rania, {rania, QStringLiteral("رانيا"), 2});
    p.reverseList.add(rania);
    p.unreadMail.insert(0, 3);
    return p;
}

// The address goes along though it never changes: Reader::change requires it and compares it with
// the profile's.
ProfileChange ProfileChange::ofAccount(const Profile& p)
{
    ProfileChange c;
    c.account = true;
    c.accountAddress = p.accountAddress;
    c.accountName = p.accountName;
    c.accountState = p.accountState;
    return c;
}

// Carries the whole person, not just what differs, so the same change serves for someone new and
// someone known.
ProfileChange ProfileChange::ofPerson(const Person& person)
{
    ProfileChange c;
    c.person = person;
    return c;
}

namespace {
// Anything but Add is written as a removal, so callers must leave out a step of None.
QJsonObject stepJson(const ProfileChange::ListStep& s)
{
    return {{s.step == ProfileChange::Step::Add ? QStringLiteral("add") : QStringLiteral("remove"), s.key}};
}
}

// Writes only the parts that are set, in the form Reader::change takes. The compact format has no
// line breaks, and those inside texts are escaped, so a line break can mark the end of a change in
// the journal.
QByteArray ProfileChange::toJson() const
{
    QJsonObject root;
    if (account)
        root.insert(QStringLiteral("account"), personJson(accountAddress, accountName, accountState));
    if (person)
        root.insert(QStringLiteral("person"), personJson(person->address, person->name, person->state));
    if (contactList.step != Step::None)
        root.insert(QStringLiteral("contactList"), stepJson(contactList));
    if (reverseList.step != Step::None)
        root.insert(QStringLiteral("reverseList"), stepJson(reverseList));
    // A count of 0 is written out, not left out: {"0":0} is what makes the replay remove folder 0.
    if (mail)
        root.insert(QStringLiteral("unreadMail"), QJsonObject{{QString::number(mail->first), mail->second}});
    return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

// The counterpart of apply for a change still in memory, and it must lead to the same profile. It
// checks nothing and ignores the results of add and remove. The account's address is not copied,
// since a change cannot alter it.
void ProfileChange::applyTo(Profile* p) const
{
    if (account) {
        p->accountName = accountName;
        p->accountState = accountState;
    }
    if (person)
        p->people.insert(person->address, *person);
    // Pairs each step with its list so that both go through the same branches. The pairs hold
    // pointers, so the edits reach *p itself.
    for (const auto& [s, list] : {std::pair{&contactList, &p->contactList}, std::pair{&reverseList, &p->reverseList}}) {
        if (s->step == Step::Add)
            list->add(s->key);
        else if (s->step == Step::Remove)
            list->remove(s->key);
    }
    // The same rule as in Reader::change: 0 removes the folder, any other count replaces the old
    // one.
    if (mail) {
        if (mail->second == 0)
            p->unreadMail.remove(mail->first);
        else
            p->unreadMail.insert(mail->first, mail->second);
    }
}

// On success *fault is left as it was, unlike in Profile::fromJson. ProfileFile::load replays the
// lines in order into a profile of its own and gives up at the first fault, so a partly changed
// one is not handed on.
bool ProfileChange::apply(const QByteArray& line, Profile* p, QString* fault)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(line, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        *fault = QStringLiteral("not a JSON object");
        return false;
    }
    Reader reader;
    QJsonObject root;
    // A change names a single "person" where a profile has "people", so a whole profile with
    // people in it is refused as a journal line.
    const QStringList allowed{QStringLiteral("account"), QStringLiteral("person"), QStringLiteral("contactList"),
                              QStringLiteral("reverseList"), QStringLiteral("unreadMail")};
    if (!reader.object(doc.object(), QString(), allowed, &root) || !reader.change(root, p)) {
        *fault = reader.fault;
        return false;
    }
    return true;
}
