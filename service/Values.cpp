// SPDX-License-Identifier: GPL-3.0-or-later
#include "Values.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <array>

namespace {
// The membership test and the list for messages both walk this table, so they cannot disagree; its
// order is the order shown.
constexpr std::array<int, 8> stateCodes{1, 2, 6, 10, 14, 34, 50, 66};
}

namespace {
// The code point at *i, advancing past it; a lone surrogate comes back as itself.
char32_t codePoint(const QString& text, qsizetype* i)
{
    const QChar c = text.at((*i)++);
    // The size test must come before the second read: a high surrogate may be the last unit of the
    // text.
    if (c.isHighSurrogate() && *i < text.size() && text.at(*i).isLowSurrogate())
        return QChar::surrogateToUcs4(c, text.at((*i)++));
    return c.unicode();
}
}

bool Values::isWellFormedAddress(const QString& address)
{
    const qsizetype at = address.indexOf(u'@');
    // A missing '@' gives -1 and a leading one 0, so the first test refuses both, and empty text
    // too; "a@b" passes with at = 1.
    if (at <= 0 || at == address.size() - 1 || address.indexOf(u'@', at + 1) >= 0)
        return false;
    // No increment here: codePoint moves i on by one or two units.
    for (qsizetype i = 0; i < address.size();) {
        if (!mayBeInAddress(codePoint(address, &i)))
            return false;
    }
    return true;
}

bool Values::mayBeInAddress(char32_t c)
{
    switch (QChar::category(c)) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Other_Surrogate:
        return false;
    default:
        return !QChar::isSpace(c);
    }
}

QString Values::textFault(const QString& text)
{
    for (qsizetype i = 0; i < text.size();) {
        // Kept before codePoint moves i, so the message gives the zero-based UTF-16 position where
        // the fault starts.
        const qsizetype at = i;
        const char32_t c = codePoint(text, &i);
        if (c == 0)
            return QStringLiteral("it holds a NUL character at %1, which the bus cannot carry").arg(at);
        // Valid pairs are already joined, so a surrogate left here is a lone one.
        if (QChar::isSurrogate(c))
            return QStringLiteral("it holds a lone surrogate U+%1 at %2, which is no character")
                .arg(QString::number(uint(c), 16).toUpper())
                .arg(at);
    }
    return {};
}

QString Values::addressKey(const QString& address)
{
    return address.toLower();
}

bool Values::isStateCode(int state)
{
    for (const int code : stateCodes) {
        if (code == state)
            return true;
    }
    return false;
}

QString Values::stateCodeList()
{
    QStringList codes;
    for (const int code : stateCodes)
        codes << QString::number(code);
    return codes.join(QStringLiteral(", "));
}

QString Values::shown(const QJsonValue& value)
{
    constexpr qsizetype most = 60;
    const QString text = json(value);
    if (text.size() <= most)
        return text;
    // If unit 60 is the first half of a pair, the cut falls to 59 so the pair is not split.
    qsizetype cut = most;
    if (text.at(cut - 1).isHighSurrogate())
        --cut;
    return text.left(cut) + QStringLiteral("... (%1 characters)").arg(text.size());
}

QString Values::json(const QJsonValue& value)
{
    // QJsonDocument only writes arrays and objects; take the one element back out of "[...]".
    const QByteArray text = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    // Compact output has no trailing newline, so the brackets are the outer bytes: ["a"] is 5
    // bytes, and the middle 3 are kept.
    return QString::fromUtf8(text.mid(1, text.size() - 2));
}
