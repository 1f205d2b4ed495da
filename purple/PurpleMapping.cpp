// SPDX-License-Identifier: GPL-3.0-or-later
#include "PurpleMapping.h"

#include "Values.h"

#include <QHash>

#include <cstring>

// Translates between libpurple's values and the messenger's: status primitives and state codes,
// buddy names and addresses, HTML and plain text. States and protocols are looked up in the
// header's tables, so a new one is mostly a new row. For addresses, protocolRow() picks the rules
// and addressDomain() the part after '@'; addressOf() and nameOf() then go one way and back, with
// the escaping between them. Nothing here keeps state between calls.
int PurpleMapping::stateFromStatus(int primitive, const QString& plainMessage)
{
    const StateRow* plain = nullptr;
    for (const StateRow& row : states) {
        if (row.primitive != primitive)
            continue;
        // Away with "Be Right Back" returns 14 at once. Away with any other message goes on to the
        // plain row and gives 34, so the order of the two rows does not matter.
        if (*row.message && plainMessage == QLatin1String(row.message))
            return row.state;
        if (!*row.message)
            plain = &row;
    }
    if (plain)
        return plain->state;
    // A primitive without a row: Unset is offline (1), and Mobile, for one, is online (2).
    return primitive == Unset ? 1 : 2;
}

// True for Unavailable and Away, the primitives that have a row with a fixed message. For the
// others the message cannot change the state.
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

// One primitive can offer several states: Available and Away give 2, 14 and 34.
QList<int> PurpleMapping::statesOffered(const QList<int>& primitives)
{
    QList<int> offered;
    for (const StateRow& row : states) {
        if (primitives.contains(row.primitive))
            offered.append(row.state);
    }
    return offered;
}

namespace {

// '@' would be confused with the separator before the domain, and '%' with the start of an escape,
// so both are escaped.
bool keptInLocalPart(char32_t c)
{
    return c != U'@' && c != U'%' && Values::mayBeInAddress(c);
}

// Replaces each character that may not stay by its UTF-8 bytes, as '%' and two lower-case hex
// digits: "a@b" becomes "a%40b", and a '%' becomes "%25", which keeps the way back unambiguous.
QString escapedLocalPart(const QString& name)
{
    QString out;
    out.reserve(name.size());
    for (qsizetype i = 0; i < name.size();) {
        const qsizetype from = i;
        char32_t c = name.at(i++).unicode();
        // A surrogate pair is joined first, so the test sees the whole character and its bytes are
        // those of one character, not of two halves.
        if (QChar::isHighSurrogate(c) && i < name.size() && name.at(i).isLowSurrogate())
            c = QChar::surrogateToUcs4(char16_t(c), name.at(i++).unicode());
        const QStringView character = QStringView(name).mid(from, i - from);
        if (keptInLocalPart(c)) {
            out += character;
            continue;
        }
        // A lone surrogate has no UTF-8 of its own; it travels as the replacement character's.
        for (const char byte : character.toUtf8())
            out += QStringLiteral("%%1").arg(uint(uchar(byte)), 2, 16, QLatin1Char('0'));
    }
    return out;
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Undoes escapedLocalPart(). It gathers bytes and decodes at the end, because one character may be
// spread over several escapes: "%c3%a9" is a single é. A '%' without two hex digits after it stays
// as it is.
QString unescapedLocalPart(const QString& local)
{
    const QByteArray utf8 = local.toUtf8();
    QByteArray bytes;
    bytes.reserve(utf8.size());
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        if (utf8.at(i) == '%' && i + 2 < utf8.size() && hexDigit(utf8.at(i + 1)) >= 0 && hexDigit(utf8.at(i + 2)) >= 0) {
            bytes += char(hexDigit(utf8.at(i + 1)) * 16 + hexDigit(utf8.at(i + 2)));
            i += 2;
            continue;
        }
        bytes += utf8.at(i);
    }
    return QString::fromUtf8(bytes);
}

} // namespace

const PurpleMapping::ProtocolRow& PurpleMapping::protocolRow(const QString& protocol)
{
    for (const ProtocolRow& row : protocols) {
        // The row with the empty id matches every protocol, so it must stay last in the table.
        if (!*row.protocol || protocol == QLatin1String(row.protocol))
            return row;
    }
    return protocols.back();
}

QString PurpleMapping::addressDomain(const ProtocolRow& row, const QString& protocol, const QString& accountName)
{
    switch (row.form) {
    case NameForm::Address:
        return {};
    case NameForm::AtServer:
        return escapedLocalPart(accountName.mid(accountName.lastIndexOf(u'@') + 1)).toLower();
    case NameForm::AtNetwork:
        break;
    }
    QString network = protocol.toLower();
    if (network.startsWith(QLatin1String("prpl-")))
        network.remove(0, 5);
    return escapedLocalPart(network);
}

bool PurpleMapping::isOwnNormalForm(const ProtocolRow& row, const QString& name)
{
    if (!row.notNormal || name.isEmpty())
        return false;
    for (const QChar c : name) {
        const char16_t u = c.unicode();
        // The range is tested before strchr(): a NUL would match the end of the string there, and
        // a character beyond ASCII would not fit in a char.
        if (u < 0x21 || u > 0x7e || (u >= u'A' && u <= u'Z') || std::strchr(row.notNormal, char(u)))
            return false;
    }
    return true;
}

QString PurpleMapping::addressOf(const ProtocolRow& row, const QString& domain, const QString& normalName)
{
    if (normalName.isEmpty())
        return {};
    // Such a name is not escaped: either it is an address already or the buddy gets none.
    if (row.form == NameForm::Address)
        return Values::isWellFormedAddress(normalName) ? Values::addressKey(normalName) : QString();
    if (domain.isEmpty())
        return {};
    return Values::addressKey(escapedLocalPart(normalName) + u'@' + domain);
}

// The way back from addressOf(). The name comes out in the address's lower-case form, not as it
// was first written.
QString PurpleMapping::nameOf(const ProtocolRow& row, const QString& domain, const QString& address)
{
    if (row.form == NameForm::Address)
        return address;
    const qsizetype at = address.lastIndexOf(u'@');
    // Refuses an address without '@', one with nothing before it, and one of another domain. The
    // domain is compared without regard to case.
    if (at <= 0 || address.mid(at + 1).compare(domain, Qt::CaseInsensitive) != 0)
        return {};
    return unescapedLocalPart(address.left(at));
}

QString PurpleMapping::cutText(const QString& text)
{
    QString out = text.left(maxText);
    // A pair cut in two at the limit would leave half a character.
    if (!out.isEmpty() && out.back().isHighSurrogate())
        out.chop(1);
    return out;
}

namespace {

// The end of the tag that starts at i ('<'), or -1 when no tag starts there.
qsizetype tagEnd(const QString& s, qsizetype i)
{
    if (i + 1 >= s.size())
        return -1;
    const QChar c = s.at(i + 1);
    // A tag needs an ASCII letter, '/' or '!' right after the '<', so the '<' of "<3" is text.
    if (!(c.isLetter() && c.unicode() < 128) && c != u'/' && c != u'!')
        return -1;
    QChar quote;
    for (qsizetype k = i + 1; k < s.size(); ++k) {
        const QChar d = s.at(k);
        // Inside quotes a '>' does not end the tag: <a title="a>b"> is one tag. A quote never
        // closed leaves no tag, and the '<' stays as text.
        if (!quote.isNull()) {
            if (d == quote)
                quote = QChar();
        } else if (d == u'"' || d == u'\'') {
            quote = d;
        } else if (d == u'>') {
            return k;
        } else if (d == u'<') {
            // In "<b <i>" the first '<' is therefore text and the second opens the tag.
            return -1;
        }
    }
    return -1;
}

// Gives the name in lower case: "</B>" is "b" and "<br/>" is "br". It is empty for what starts
// with "<!".
QString tagName(const QString& s, qsizetype start, qsizetype end)
{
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
    // The ';' must come within 10 characters of the '&', so a bare '&' in a sentence does not take
    // a distant ';' for its end.
    const qsizetype semi = s.indexOf(u';', i + 1);
    if (semi < 0 || semi - i > 10)
        return {};
    const QString body = s.mid(i + 1, semi - i - 1);
    *length = semi - i + 1;
    if (body.startsWith(u'#')) {
        bool ok = false;
        // "&#x41;" is read as hex and "&#65;" as decimal; both are "A".
        const uint code = body.size() > 1 && (body.at(1) == u'x' || body.at(1) == u'X') ? body.mid(2).toUInt(&ok, 16)
                                                                                        : body.mid(1).toUInt(&ok, 10);
        // A NUL or half of a surrogate pair would be no character; such an entity stays as written.
        if (!ok || code == 0 || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
            return {};
        return QString::fromUcs4(reinterpret_cast<const char32_t*>(&code), 1);
    }
    // Names are matched with their case. An unknown one gives an empty string, and the caller then
    // keeps the '&' as written.
    return named.value(body);
}

} // namespace

// Goes through the markup once and does not look again at what it wrote, so "&amp;lt;" becomes
// "&lt;" and not "<". It stops when maxText is reached, however long the markup is.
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
                // Of all tags this one leaves something behind; "<b>hi</b>" is just "hi".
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
    // An entity can add two code units and overshoot the limit. With 1023 units written, a
    // character that needs a pair makes 1025; cutText() cuts to 1024 and then drops the half left
    // over.
    return cutText(out);
}
