// SPDX-License-Identifier: GPL-3.0-or-later
#include "RosterCache.h"

#include "RegularFile.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QUrl>

namespace {
// Keeps one account's roster as a JSON file and gives it back whole or not at all. save() and
// load() share the layout: a format number, the account, the version, and each item as an array of
// three strings. A change to that layout needs a new number here, so that load() refuses files of
// the old one.
constexpr int format = 1;
}

RosterCache::RosterCache(const QString& account) : m_account(account)
{
    // The account is a checked bare JID; percent-encoded it is a file name whatever it holds.
    const QString name = QString::fromLatin1(QUrl::toPercentEncoding(account, "@")) + QStringLiteral(".roster.json");
    m_path = QDir(QStandardPaths::writableLocation(QStandardPaths::CacheLocation)).filePath(name);
}

std::optional<RosterCache::Data> RosterCache::load(QString* problem) const
{
    // Cleared first, so a missing file returns nothing with an empty *problem, which tells it from
    // an unusable one. The pointer must not be null.
    problem->clear();
    const RegularFile::Contents file = RegularFile::read(m_path, maxBytes);
    if (file.status == RegularFile::Contents::Missing)
        return std::nullopt;
    if (file.status == RegularFile::Contents::Refused) {
        *problem = file.why;
        return std::nullopt;
    }
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(file.bytes, &error);
    if (error.error != QJsonParseError::NoError) {
        *problem = QStringLiteral("not JSON (%1)").arg(error.errorString());
        return std::nullopt;
    }
    const QJsonObject root = doc.object();
    // A missing key reads as 0 or an empty string, and a document that is no object as an empty
    // object, so both are refused here.
    if (root.value(QLatin1String("format")).toInt() != format
        || root.value(QLatin1String("account")).toString() != m_account || !root.value(QLatin1String("version")).isString()
        || !root.value(QLatin1String("items")).isArray()) {
        *problem = QStringLiteral("not a roster cache of this account");
        return std::nullopt;
    }
    Data data;
    data.version = root.value(QLatin1String("version")).toString();
    // Without a version the server cannot be asked whether the items still hold.
    if (data.version.isEmpty()) {
        *problem = QStringLiteral("no version");
        return std::nullopt;
    }
    const QJsonArray items = root.value(QLatin1String("items")).toArray();
    data.items.reserve(items.size());
    for (const QJsonValue& v : items) {
        const QJsonArray a = v.toArray();
        // An entry that is no array reads as an empty one and fails on its size. The number told
        // counts from 0: it is how many items were taken before.
        if (a.size() != 3 || !a.at(0).isString() || !a.at(1).isString() || !a.at(2).isString()) {
            *problem = QStringLiteral("item %1 is not [jid, name, subscription]").arg(data.items.size());
            return std::nullopt;
        }
        RosterItem item{a.at(0).toString(), a.at(1).toString(), a.at(2).toString()};
        // One bad item refuses the whole file: the version stands for the complete list, and a
        // shorter one would pass as current once the server confirms it.
        if (!Roster::isValid(item, m_account)) {
            *problem = QStringLiteral("item %1 is not a valid roster item").arg(data.items.size());
            return std::nullopt;
        }
        data.items.append(std::move(item));
    }
    return data;
}

// Writes the data unchecked, so the caller must bring a version that is not empty, or load()
// refuses the file. When the folder cannot be made private, nothing is written.
bool RosterCache::save(const Data& data, QString* problem) const
{
    QJsonArray items;
    for (const RosterItem& item : data.items)
        items.append(QJsonArray{item.key, item.name, item.subscription});
    const QJsonObject root{{QStringLiteral("format"), format},
                           {QStringLiteral("account"), m_account},
                           {QStringLiteral("version"), data.version},
                           {QStringLiteral("items"), items}};
    // It lists the user's contacts: the user's alone, in a folder of the user's alone.
    return RegularFile::makePrivateFolder(QFileInfo(m_path).absolutePath(), problem)
           && RegularFile::write(m_path, QJsonDocument(root).toJson(QJsonDocument::Compact), RegularFile::Access::Private,
                                 problem);
}
