// SPDX-License-Identifier: GPL-3.0-or-later
#include "Jid.h"

namespace {

// Splits an address into local part, domain and resource and lets it through only when each part
// passes its own character and length rules. parse() cuts the text, check() walks a part by code
// point and asks allowed() about each, and checkDomain() runs check() on one label at a time. The
// result is filled in after the last check, so a refused address comes back with an empty domain.
enum class Part { Local, DomainLabel, Resource };

int utf8Bytes(char32_t c)
{
    return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
}

// The mask drops the lowest bit and the plane number, so U+FFFE, U+FFFF, U+1FFFE and their like in
// higher planes all match.
bool isNonCharacter(char32_t c)
{
    return (c >= 0xfdd0 && c <= 0xfdef) || (c & 0xfffe) == 0xfffe;
}

bool allowed(char32_t c, Part part)
{
    if (c < 0x80) {
        if (c < 0x20 || c == 0x7f)
            return false;
        switch (part) {
        case Part::Local:
            return c != ' ' && c != '"' && c != '&' && c != '\'' && c != '/' && c != ':' && c != '<' && c != '>'
                && c != '@';
        case Part::DomainLabel:
            return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
        case Part::Resource:
            return true;
        }
    }
    if (isNonCharacter(c))
        return false;
    switch (QChar::category(c)) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Other_Surrogate:
    case QChar::Other_NotAssigned:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return false;
    case QChar::Separator_Space:
        return part == Part::Resource;
    default:
        break;
    }
    // Marks must pass: "İ" in lower case is "i" and a combining dot, and parse() checks the
    // lower-case domain again.
    if (part == Part::DomainLabel)
        return QChar::isLetterOrNumber(c) || QChar::isMark(c);
    return true;
}

// 1 to maxBytes bytes of UTF-8, every character allowed in that part.
bool check(QStringView text, Part part, int maxBytes)
{
    if (text.isEmpty())
        return false;
    int bytes = 0;
    for (qsizetype i = 0; i < text.size();) {
        const QChar c = text.at(i++);
        char32_t u = c.unicode();
        // A pair counts as one character of four bytes; half a pair is refused below.
        if (c.isHighSurrogate() && i < text.size() && text.at(i).isLowSurrogate())
            u = QChar::surrogateToUcs4(c, text.at(i++));
        else if (c.isSurrogate())
            return false;
        bytes += utf8Bytes(u);
        if (bytes > maxBytes || !allowed(u, part))
            return false;
    }
    return true;
}

bool checkDomain(QStringView domain)
{
    // Every UTF-16 unit takes at least one byte of UTF-8, so more units than that cannot fit.
    if (domain.isEmpty() || domain.size() > Jid::maxPartBytes)
        return false;
    if (domain.startsWith(u'[')) {
        // An IPv6 literal; its digits are not checked further, only that nothing else is in it.
        if (!domain.endsWith(u']') || domain.size() < 4)
            return false;
        for (const QChar c : domain.mid(1, domain.size() - 2)) {
            if (!(c.isDigit() || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F') || c == u':' || c == u'.'))
                return false;
        }
        return true;
    }
    int bytes = 0;
    qsizetype start = 0;
    // With <= a dot at the end still yields an empty label, which check() refuses: "a." comes back
    // here with start 2 and size 2.
    while (start <= domain.size()) {
        qsizetype dot = domain.indexOf(u'.', start);
        if (dot < 0)
            dot = domain.size();
        const QStringView label = domain.mid(start, dot - start);
        if (!check(label, Part::DomainLabel, 63))
            return false;
        // Each label counts one byte for a dot, the last one too: "a.b" counts 4 for its 3 bytes,
        // hence the limit plus one.
        bytes += int(label.toUtf8().size()) + 1;
        if (bytes > Jid::maxPartBytes + 1)
            return false;
        start = dot + 1;
    }
    return true;
}

} // namespace

Jid Jid::parse(QStringView text)
{
    Jid jid;
    // The slash is looked for first, since a resource may hold "@" and "/": "a@b/c@d/e" has the
    // resource "c@d/e".
    const qsizetype slash = text.indexOf(u'/');
    const QStringView head = slash < 0 ? text : text.left(slash);
    const qsizetype at = head.indexOf(u'@');
    QStringView local = at < 0 ? QStringView() : head.left(at);
    QStringView domain = at < 0 ? head : head.mid(at + 1);
    // A final dot is a label separator that names no label (RFC 7622 3.2).
    if (domain.endsWith(u'.'))
        domain.chop(1);
    // Tested by position, not by emptiness: "host" has no local part and passes, "@host" has an
    // empty one and fails.
    if (at >= 0 && !check(local, Part::Local, maxPartBytes))
        return jid;
    if (slash >= 0 && !check(text.mid(slash + 1), Part::Resource, maxPartBytes))
        return jid;
    if (!checkDomain(domain))
        return jid;
    // The lists key a contact by its lower-case form, which can be longer ("İ" is "i̇"): a JID
    // whose key would break the limits is none, or its contact could never be named again.
    if (const QString lower = local.toString().toLower(); lower != local && !check(lower, Part::Local, maxPartBytes))
        return jid;
    if (const QString lower = domain.toString().toLower(); lower != domain && !checkDomain(lower))
        return jid;
    jid.local = local.toString();
    jid.domain = domain.toString();
    if (slash >= 0)
        jid.resource = text.mid(slash + 1).toString();
    return jid;
}

// Leaves the resource out, so "Anna@Host/Phone" and "anna@host" share the key "anna@host".
QString Jid::bareKey() const
{
    if (local.isEmpty())
        return domain.toLower();
    return local.toLower() + u'@' + domain.toLower();
}
