// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QHash>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

// A person as the messenger knows them; also how the account shows on a list.
struct Person {
    QString address;
    QString name;
    int state = 1;

    friend bool operator==(const Person&, const Person&) = default;
};

// An ordered list of addresses with a cheap membership test: the lists may hold thousands.
class MemberList {
public:
    const QStringList& members() const { return m_order; }
    bool contains(const QString& key) const { return m_set.contains(key); }
    qsizetype size() const { return m_order.size(); }
    bool add(const QString& key);
    bool remove(const QString& key);

    friend bool operator==(const MemberList& a, const MemberList& b) { return a.m_order == b.m_order; }

private:
    QStringList m_order;
    QSet<QString> m_set;
};

// Everything the stand-in keeps between runs. Addresses are lower case throughout.
struct Profile {
    QString accountAddress = QStringLiteral("me@example.com");
    QString accountName = QStringLiteral("Me");
    int accountState = 2; // 1 means signed out
    QHash<QString, Person> people; // by address; never the account; written in address order
    MemberList contactList;
    MemberList reverseList;
    QMap<int, int> unreadMail; // folder -> count; a folder not here has none

    bool knows(const QString& key) const { return key == accountAddress || people.contains(key); }

    // The contacts of the demonstration: some offline, some who dropped the user, names in
    // English and Arabic.
    static Profile demo();

    // Empty fault on success; otherwise a one-line description of the first fault found.
    static std::optional<Profile> fromJson(const QByteArray& json, QString* fault);
    QByteArray toJson() const;

    friend bool operator==(const Profile&, const Profile&) = default;
};

// One change of a profile as its journal keeps it: the new values of whatever changed, so
// that a change costs the same however large the profile is.
struct ProfileChange {
    enum class Step { None, Add, Remove };
    struct ListStep {
        Step step = Step::None;
        QString key;
    };

    bool account = false; // the account's name and state as they are now
    QString accountAddress;
    QString accountName;
    int accountState = 2;
    std::optional<Person> person; // someone new or changed, as they are now
    ListStep contactList;
    ListStep reverseList;
    std::optional<std::pair<int, int>> mail; // folder, count

    static ProfileChange ofAccount(const Profile& p);
    static ProfileChange ofPerson(const Person& person);

    // One line of compact JSON, without its line break.
    QByteArray toJson() const;
    // Makes the change in *p, which it must fit (a step adds only who is known and not listed yet,
    // removes only who is listed).
    void applyTo(Profile* p) const;
    // Applies one journal line to *p; false with a one-line description of the fault, *p then
    // partly changed.
    static bool apply(const QByteArray& line, Profile* p, QString* fault);
};
