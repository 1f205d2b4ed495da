// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringView>

// An address as the server sends it, split and checked for the shape RFC 7622 gives a JID:
// an optional local part without the characters the format reserves (" & ' / : < > @), a domain
// of dot-separated labels or an IP literal, an optional resource after the first slash; each
// part 1 to 1023 bytes of UTF-8, none holding control, format, white space (the resource may
// hold spaces) or lone surrogate characters. Anything else is not a JID and is never taken
// for one: a roster item, presence or message from it is ignored.
struct Jid {
    QString local;
    QString domain;
    QString resource;

    static constexpr int maxPartBytes = 1023;

    // Empty domain when the text is no JID.
    static Jid parse(QStringView text);
    bool isValid() const { return !domain.isEmpty(); }
    bool isBare() const { return resource.isEmpty(); }
    // local@domain (or the domain alone), in lower case: how the lists key a contact.
    QString bareKey() const;
};
