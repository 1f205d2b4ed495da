// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

#include <strophe.h>

// A read-only view of a received stanza (or one of its elements); valid only inside the
// handler that received it.
class XmlView {
public:
    explicit XmlView(xmpp_stanza_t* s = nullptr) : m_s(s) {}
    bool isNull() const { return m_s == nullptr; }
    explicit operator bool() const { return m_s != nullptr; }
    QString name() const;
    bool isNamed(const char* name) const;
    QString ns() const;
    QString attr(const char* name) const;
    bool hasAttr(const char* name) const;
    QString text() const;
    // The first child element with this name (any name when null) and namespace (any when null).
    XmlView child(const char* name, const char* ns = nullptr) const;
    XmlView firstChild() const;
    XmlView next() const; // the next sibling element
    xmpp_stanza_t* raw() const { return m_s; }

private:
    xmpp_stanza_t* m_s;
};

// An element of a stanza being built, owned by the stanza. Every name, attribute and text goes
// through libstrophe's stanza API, which escapes it when the stanza is written out, so no value
// from outside can change a stanza's shape.
class Element {
public:
    Element& attr(const char* name, const QString& value);
    Element& attr(const char* name, const char* value);
    // A child element, appended; the returned element belongs to this one.
    Element add(const char* name, const char* ns = nullptr);
    // A child element holding only text: <name>text</name>.
    Element& addText(const char* name, const QString& text);
    // Text content, appended.
    Element& text(const QString& text);
    xmpp_stanza_t* raw() const { return m_s; }

    // UTF-8 without the characters XML 1.0 cannot carry (C0 controls other than tab and line
    // breaks, lone surrogates, U+FFFE, U+FFFF): libstrophe escapes markup but would pass those
    // through and break the stream.
    static QByteArray xmlText(const QString& text);

protected:
    explicit Element(xmpp_stanza_t* s) : m_s(s) {}
    xmpp_stanza_t* m_s;
};

// A stanza to send, owning its libstrophe object.
class Stanza : public Element {
public:
    static Stanza iq(xmpp_ctx_t* ctx, const char* type, const QString& id, const QString& to = {});
    static Stanza presence(xmpp_ctx_t* ctx, const char* type = nullptr, const QString& to = {});
    static Stanza message(xmpp_ctx_t* ctx, const char* type, const QString& to);
    // An empty result for an iq get or set, addressed back to its sender.
    static Stanza result(xmpp_ctx_t* ctx, const XmlView& request);
    // An error answer (RFC 6120 8.3) to any stanza: same name and id, back to its sender.
    static Stanza error(xmpp_ctx_t* ctx, const XmlView& request, const char* errorType, const char* condition,
                        const QString& text = {});

    Stanza(Stanza&& other) noexcept : Element(other.m_s) { other.m_s = nullptr; }
    Stanza& operator=(Stanza&& other) noexcept;
    Stanza(const Stanza&) = delete;
    Stanza& operator=(const Stanza&) = delete;
    ~Stanza();

    // The stanza as XML text, for tests and logs of our own.
    QByteArray toXml() const;

private:
    explicit Stanza(xmpp_stanza_t* s) : Element(s) {}
    static Stanza named(xmpp_ctx_t* ctx, const char* name);
};
