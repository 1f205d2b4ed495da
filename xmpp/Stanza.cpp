// SPDX-License-Identifier: GPL-3.0-or-later
#include "Stanza.h"

#include <cstring>

namespace {

// A null pointer becomes a null QString, which also counts as empty.
QString fromC(const char* s)
{
    return s ? QString::fromUtf8(s) : QString();
}

} // namespace

QString XmlView::name() const
{
    return m_s ? fromC(xmpp_stanza_get_name(m_s)) : QString();
}

bool XmlView::isNamed(const char* name) const
{
    const char* n = m_s ? xmpp_stanza_get_name(m_s) : nullptr;
    return n && std::strcmp(n, name) == 0;
}

QString XmlView::ns() const
{
    return m_s ? fromC(xmpp_stanza_get_ns(m_s)) : QString();
}

// An absent attribute and an empty one both give an empty string; hasAttr() tells them apart.
QString XmlView::attr(const char* name) const
{
    return m_s ? fromC(xmpp_stanza_get_attribute(m_s, name)) : QString();
}

bool XmlView::hasAttr(const char* name) const
{
    return m_s && xmpp_stanza_get_attribute(m_s, name);
}

QString XmlView::text() const
{
    if (!m_s)
        return {};
    // libstrophe allocates this string for the caller, so it is copied and then freed through the
    // stanza's own context.
    char* t = xmpp_stanza_get_text(m_s);
    const QString text = fromC(t);
    if (t)
        xmpp_free(xmpp_stanza_get_context(m_s), t);
    return text;
}

XmlView XmlView::firstChild() const
{
    if (!m_s)
        return XmlView();
    // Text nodes are siblings of the elements, for example the line breaks of indented XML, and
    // are skipped. With no element left the view is null, which ends a loop such as the one in
    // child().
    xmpp_stanza_t* c = xmpp_stanza_get_children(m_s);
    while (c && !xmpp_stanza_is_tag(c))
        c = xmpp_stanza_get_next(c);
    return XmlView(c);
}

XmlView XmlView::next() const
{
    if (!m_s)
        return XmlView();
    xmpp_stanza_t* c = xmpp_stanza_get_next(m_s);
    while (c && !xmpp_stanza_is_tag(c))
        c = xmpp_stanza_get_next(c);
    return XmlView(c);
}

// Looks at direct children only and returns the first match. A null name or ns matches anything,
// while a child without a namespace never matches a given one.
XmlView XmlView::child(const char* name, const char* ns) const
{
    for (XmlView c = firstChild(); c; c = c.next()) {
        const char* n = xmpp_stanza_get_name(c.m_s);
        const char* s = xmpp_stanza_get_ns(c.m_s);
        if ((!name || (n && std::strcmp(n, name) == 0)) && (!ns || (s && std::strcmp(s, ns) == 0)))
            return c;
    }
    return XmlView();
}

// Drops what XML 1.0 does not allow, since one such character would make the whole stream
// ill-formed. "a", U+0001, "b" becomes "ab"; tab, line feed and carriage return stay. A surrogate
// pair is kept as a whole and a lone half is dropped.
QByteArray Element::xmlText(const QString& text)
{
    QString kept;
    kept.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        const char16_t u = c.unicode();
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            kept += c;
            kept += text.at(++i);
            continue;
        }
        if (c.isSurrogate() || (u < 0x20 && u != 0x09 && u != 0x0a && u != 0x0d) || u == 0xfffe || u == 0xffff)
            continue;
        kept += c;
    }
    return kept.toUtf8();
}

Element& Element::attr(const char* name, const QString& value)
{
    xmpp_stanza_set_attribute(m_s, name, xmlText(value).constData());
    return *this;
}

// Passes the value on unfiltered, so it suits fixed words of the protocol. Text from outside
// belongs in the QString overload, which goes through xmlText().
Element& Element::attr(const char* name, const char* value)
{
    xmpp_stanza_set_attribute(m_s, name, value);
    return *this;
}

// The returned Element owns nothing: it is valid only as long as the tree it was added to.
Element Element::add(const char* name, const char* ns)
{
    xmpp_stanza_t* child = xmpp_stanza_new(xmpp_stanza_get_context(m_s));
    xmpp_stanza_set_name(child, name);
    if (ns)
        xmpp_stanza_set_ns(child, ns);
    xmpp_stanza_add_child(m_s, child);
    xmpp_stanza_release(child); // the parent holds it now
    return Element(child);
}

// Adds a text node after what is already there and replaces nothing. Text that is empty, or empty
// once filtered, adds no node.
Element& Element::text(const QString& text)
{
    const QByteArray data = xmlText(text);
    if (data.isEmpty())
        return *this;
    xmpp_stanza_t* node = xmpp_stanza_new(xmpp_stanza_get_context(m_s));
    xmpp_stanza_set_text_with_size(node, data.constData(), size_t(data.size()));
    xmpp_stanza_add_child(m_s, node);
    xmpp_stanza_release(node);
    return *this;
}

// The child is added even when the content is empty, and returns the parent, so calls can be
// chained.
Element& Element::addText(const char* name, const QString& content)
{
    add(name).text(content);
    return *this;
}

// The new stanza comes with one reference, which the returned Stanza takes over and releases in
// its destructor.
Stanza Stanza::named(xmpp_ctx_t* ctx, const char* name)
{
    xmpp_stanza_t* s = xmpp_stanza_new(ctx);
    xmpp_stanza_set_name(s, name);
    return Stanza(s);
}

// An empty address leaves out "to", which in XMPP directs the request to the sender's own account
// at its server.
Stanza Stanza::iq(xmpp_ctx_t* ctx, const char* type, const QString& id, const QString& to)
{
    Stanza s(xmpp_iq_new(ctx, type, id.toUtf8().constData()));
    if (!to.isEmpty())
        s.attr("to", to);
    return s;
}

// A null type leaves the attribute out, which is how XMPP says "available".
Stanza Stanza::presence(xmpp_ctx_t* ctx, const char* type, const QString& to)
{
    Stanza s(xmpp_presence_new(ctx));
    if (type)
        s.attr("type", type);
    if (!to.isEmpty())
        s.attr("to", to);
    return s;
}

Stanza Stanza::message(xmpp_ctx_t* ctx, const char* type, const QString& to)
{
    return Stanza(xmpp_message_new(ctx, type, Element::xmlText(to).constData(), nullptr));
}

// Answers with the request's id, by which the other side matches it, and sends it back to where it
// came from. A request without "from" gets an answer without "to".
Stanza Stanza::result(xmpp_ctx_t* ctx, const XmlView& request)
{
    Stanza s = named(ctx, "iq");
    s.attr("type", "result");
    if (request.hasAttr("id"))
        s.attr("id", request.attr("id"));
    if (request.hasAttr("from"))
        s.attr("to", request.attr("from"));
    return s;
}

Stanza Stanza::error(xmpp_ctx_t* ctx, const XmlView& request, const char* errorType, const char* condition,
                     const QString& text)
{
    // An error goes back as the same kind of stanza, so a message is answered with a message.
    // Without a request there is no name to take over, and "iq" is used.
    Stanza s = named(ctx, request.isNull() ? "iq" : xmpp_stanza_get_name(request.raw()));
    s.attr("type", "error");
    if (request.hasAttr("id"))
        s.attr("id", request.attr("id"));
    if (request.hasAttr("from"))
        s.attr("to", request.attr("from"));
    // The condition is an empty element in the namespace for stanza errors, and the optional text
    // follows it in the same namespace.
    Element error = s.add("error");
    error.attr("type", errorType);
    error.add(condition, "urn:ietf:params:xml:ns:xmpp-stanzas");
    if (!text.isEmpty())
        error.add("text", "urn:ietf:params:xml:ns:xmpp-stanzas").text(text);
    return s;
}

Stanza& Stanza::operator=(Stanza&& other) noexcept
{
    // Without this test, moving a stanza onto itself would release it and then lose the pointer.
    if (this != &other) {
        if (m_s)
            xmpp_stanza_release(m_s);
        m_s = other.m_s;
        other.m_s = nullptr;
    }
    return *this;
}

Stanza::~Stanza()
{
    // Null after a move, when the reference belongs to the other object.
    if (m_s)
        xmpp_stanza_release(m_s);
}

// Empty when there is no stanza or libstrophe cannot write it out. The buffer is libstrophe's
// allocation, so it is copied and then freed through the context.
QByteArray Stanza::toXml() const
{
    char* buf = nullptr;
    size_t len = 0;
    if (!m_s || xmpp_stanza_to_text(m_s, &buf, &len) != XMPP_EOK)
        return {};
    const QByteArray xml(buf, qsizetype(len));
    xmpp_free(xmpp_stanza_get_context(m_s), buf);
    return xml;
}
