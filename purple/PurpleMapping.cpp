// SPDX-License-Identifier: GPL-3.0-or-later
#include "PurpleMapping.h"

#include <QHash>

// Translates libpurple statuses to the messenger's state numbers and back, and reduces libpurple's
// HTML to plain text. The status functions scan one shared constexpr table, so a changed row
// affects both directions at once. stateFromStatus compares the table's messages exactly, case
// included, so it needs a message that has already been through plainText. plainText walks the
// markup and asks the helpers at each '<' or '&' whether a tag or entity starts there; where none
// does, the character is copied as it stands.
int PurpleMapping::stateFromStatus(int primitive, const QString& plainMessage)
{
    const StateRow* plain = nullptr;
    for (const StateRow& row : states) {
        if (row.primitive != primitive)
            continue;
        if (*row.message && plainMessage == QLatin1String(row.message))
            return row.state;
        // Remembered, not returned: for Unavailable the row without a message (10) stands before
        // "On The Phone" (50), so returning here would never reach 50.
        if (!*row.message)
            plain = &row;
    }
    if (plain)
        return plain->state;
    return primitive == Unset ? 1 : 2;
}

// True for Unavailable and Away as the table stands; for other primitives stateFromStatus gives
// the same state whatever the message.
bool PurpleMapping::messageMatters(int primitive)
{
    for (const StateRow& row : states) {
        if (row.primitive == primitive && *row.message)
            return true;
    }
    return false;
}

const PurpleMapping::StateRow* PurpleMapping::statusForState(int state)
{
    for (const StateRow& row : states) {
        if (row.state == state)
            return &row;
    }
    return nullptr;
}

namespace {

// The end of the tag that starts at i ('<'), or -1 when no tag starts there.
qsizetype tagEnd(const QString& s, qsizetype i)
{
    if (i + 1 >= s.size())
        return -1;
    const QChar c = s.at(i + 1);
    if (!(c.isLetter() && c.unicode() < 128) && c != u'/' && c != u'!')
        return -1;
    // A '>' inside quotes does not end the tag: <a title="x>y"> ends at its last '>'.
    QChar quote;
    for (qsizetype k = i + 1; k < s.size(); ++k) {
        const QChar d = s.at(k);
        if (!quote.isNull()) {
            if (d == quote)
                quote = QChar();
        } else if (d == u'"' || d == u'\'') {
            quote = d;
        } else if (d == u'>') {
            return k;
        } else if (d == u'<') {
            // In "a <b <i>" the first '<' therefore stays as text, and only <i> is dropped.
            return -1;
        }
    }
    return -1;
}

QString tagName(const QString& s, qsizetype start, qsizetype end)
{
    // One leading slash is skipped and the name stops at the first other sign, so <br>, <br/> and
    // </br> all give "br".
    qsizetype k = start + 1;
    if (k < end && s.at(k) == u'/')
        ++k;
    const qsizetype from = k;
    while (k < end && s.at(k).isLetterOrNumber())
        ++k;
    return s.mid(from, k - from).toLower();
}

// The text an entity at i ('&') stands for, and its length; empty when none starts there.
QString entity(const QString& s, qsizetype i, qsizetype* length)
{
    static const QHash<QString, QString> named{
        {QStringLiteral("lt"), QStringLiteral("<")},       {QStringLiteral("gt"), QStringLiteral(">")},
        {QStringLiteral("amp"), QStringLiteral("&")},      {QStringLiteral("quot"), QStringLiteral("\"")},
        {QStringLiteral("apos"), QStringLiteral("'")},     {QStringLiteral("nbsp"), QString(QChar(0x00a0))},
    };
    const qsizetype semi = s.indexOf(u';', i + 1);
    // Keeps an '&' in running text from pairing with a distant ';'. The longest code point without
    // padding, &#x10FFFF;, has its ';' 9 places on and fits.
    if (semi < 0 || semi - i > 10)
        return {};
    const QString body = s.mid(i + 1, semi - i - 1);
    *length = semi - i + 1;
    if (body.startsWith(u'#')) {
        bool ok = false;
        const uint code = body.size() > 1 && (body.at(1) == u'x' || body.at(1) == u'X') ? body.mid(2).toUInt(&ok, 16)
                                                                                        : body.mid(1).toUInt(&ok, 10);
        // A NUL or half of a surrogate pair would be no character; such an entity stays as written.
        if (!ok || code == 0 || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
            return {};
        return QString::fromUcs4(reinterpret_cast<const char32_t*>(&code), 1);
    }
    return named.value(body);
}

} // namespace

QString PurpleMapping::plainText(const QString& markup)
{
    QString out;
    out.reserve(qMin(markup.size(), maxText));
    for (qsizetype i = 0; i < markup.size() && out.size() < maxText;) {
        const QChar c = markup.at(i);
        if (c == u'<') {
            const qsizetype end = tagEnd(markup, i);
            if (end >= 0) {
                const QString name = tagName(markup, i, end);
                if (name == QLatin1String("br"))
                    out += u'\n';
                i = end + 1;
                continue;
            }
        } else if (c == u'&') {
            qsizetype length = 0;
            const QString text = entity(markup, i, &length);
            if (!text.isEmpty()) {
                out += text;
                i += length;
                continue;
            }
        }
        out += c;
        ++i;
    }
    // An entity can add two UTF-16 units: 1023 plus 2 makes 1025, which is cut to 1024 here.
    if (out.size() > maxText)
        out.truncate(maxText);
    // A pair cut in two at the limit would leave half a character.
    if (!out.isEmpty() && out.back().isHighSurrogate())
        out.chop(1);
    return out;
}
