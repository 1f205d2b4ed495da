// SPDX-License-Identifier: GPL-3.0-or-later
#include "Language.h"

#include <QFile>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <vector>

// Looks up the program's texts by number and makes bidirectional control characters visible in
// text to be shown. The JSON table is read once, at the first lookup, and one hash holds both
// languages. displayed() works in two passes: it pairs the isolate characters, then writes out the
// unpaired ones and every embedding or override as a readable code.
qint16 LanguageOffset = 0;

namespace {
QHash<int, QString> loadTable()
{
    QHash<int, QString> table;
    QFile f(QStringLiteral(":/strings.json"));
    if (!f.open(QIODevice::ReadOnly))
        qFatal("The string table is missing from the program's resources");
    const QJsonObject entries = QJsonDocument::fromJson(f.readAll()).object();
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        const int id = it.key().toInt();
        const QJsonObject texts = it.value().toObject();
        table.insert(id, texts.value(QLatin1String("en")).toString());
        // Arabic sits 1000 above English: entry 5 is found at 5 and 1005, so ids in the file must
        // stay below 1000 to keep the languages apart.
        table.insert(id + 1000, texts.value(QLatin1String("ar")).toString());
    }
    return table;
}
}

QString LoadResString(int id)
{
    static const QHash<int, QString> table = loadTable();
    // An unknown id gives an empty string.
    return table.value(id);
}

QString fillIn(const QString& text, const QString& value)
{
    QString out = text;
    return out.replace(QLatin1String("%s"), value);
}

namespace {
bool isEmbeddingOrOverride(char16_t c)
{
    // The range takes in U+202C, which closes an embedding or override.
    return c >= 0x202A && c <= 0x202E;
}

bool isIsolateInitiator(char16_t c)
{
    return c >= 0x2066 && c <= 0x2068;
}

constexpr char16_t popDirectionalIsolate = 0x2069;

// Where the bidirectional algorithm starts a new paragraph, which closes every isolate.
bool endsParagraph(char16_t c)
{
    return c == u'\n' || c == u'\r' || c == 0x2029 || c == 0x85 || (c >= 0x1C && c <= 0x1E);
}
} // namespace

QString displayed(const QString& text)
{
    const bool plain = std::none_of(text.begin(), text.end(), [](QChar ch) {
        const char16_t c = ch.unicode();
        return isEmbeddingOrOverride(c) || isIsolateInitiator(c) || c == popDirectionalIsolate;
    });
    if (plain)
        return text;

    std::vector<bool> matched(size_t(text.size()), false);
    std::vector<qsizetype> open;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (isIsolateInitiator(c)) {
            open.push_back(i);
        } else if (c == popDirectionalIsolate && !open.empty()) {
            // A closing character pairs with the innermost isolate still open.
            matched[size_t(open.back())] = matched[size_t(i)] = true;
            open.pop_back();
        } else if (endsParagraph(c)) {
            // Isolates still open here stay unmatched, and a closing character in the next
            // paragraph cannot pair with them.
            open.clear();
        }
    }
    QString out;
    out.reserve(text.size() + 16);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        const bool isolate = isIsolateInitiator(c) || c == popDirectionalIsolate;
        // In U+2066, a, U+2069, U+2069 the first three are kept and the last becomes <U+2069>.
        if (isEmbeddingOrOverride(c) || (isolate && !matched[size_t(i)]))
            out += QStringLiteral("<U+%1>").arg(uint(c), 4, 16, QLatin1Char('0')).toUpper();
        else
            out += text.at(i);
    }
    return out;
}
