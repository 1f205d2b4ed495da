// SPDX-License-Identifier: GPL-3.0-or-later
// An address as a server sends it: whatever is taken for a JID, taken again from its own parts,
// is the same JID; the bare key of one is itself a bare JID.
#include "FuzzSupport.h"
#include "Jid.h"
#include "XmppAccount.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const Jid jid = Jid::parse(text);
    XmppAccount::isBareJid(text);
    if (!jid.isValid()) {
        FuzzSupport::check(jid.local.isEmpty() && jid.resource.isEmpty(), "no JID, yet parts of one");
        return 0;
    }
    QString joined = jid.local.isEmpty() ? jid.domain : jid.local + u'@' + jid.domain;
    if (!jid.isBare())
        joined += u'/' + jid.resource;
    const Jid again = Jid::parse(joined);
    FuzzSupport::check(again.local == jid.local && again.domain == jid.domain && again.resource == jid.resource,
                       "a JID read from its own parts is another one");
    const Jid bare = Jid::parse(jid.bareKey());
    FuzzSupport::check(bare.isValid() && bare.isBare(), "the bare key of a JID is no bare JID");
    return 0;
}
