/*
 * Checks messenger addresses and state codes, and turns codes and JSON values into text. The
 * functions keep no state and depend on their arguments, apart from one table of codes that both
 * the check and the printed list read, so the two cannot disagree.
 */
#include "Values.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <array>

namespace {
constexpr std::array<int, 8> stateCodes{1, 2, 6, 10, 14, 34, 50, 66};
}

bool Values::isWellFormedAddress(const QString& address)
{
    const qsizetype at = address.indexOf(u'@');
    // Asks for exactly one "@" with something on both sides: "a@b" passes, while "@b", "a@" and
    // "a@b@c" fail.
    if (at <= 0 || at == address.size() - 1 || address.indexOf(u'@', at + 1) >= 0)
        return false;
    for (const QChar c : address) {
        switch (c.category()) {
        case QChar::Other_Control:
        case QChar::Other_Format:
        case QChar::Other_Surrogate:
            return false;
        default:
            break;
        }
        if (c.isSpace())
            return false;
    }
    return true;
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

QString Values::json(const QJsonValue& value)
{
    // QJsonDocument only writes arrays and objects; take the one element back out of "[...]".
    const QByteArray text = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    // The string a is written as ["a"], five bytes, of which the middle three are kept.
    return QString::fromUtf8(text.mid(1, text.size() - 2));
}
