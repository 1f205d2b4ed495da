// SPDX-License-Identifier: GPL-3.0-or-later
// Stanzas as a hostile server or peer may send them to a signed-in account: every check of what
// arrives (senders, JIDs, roster items and pushes, presence, carbons, chat states, nicknames,
// answers to the account's own questions) runs with no crash and no unbounded growth.
//
// The input is a sequence of stanzas separated by NULs. The account has just signed in, so its
// first questions (ids c1, c2, ...) are waiting for answers; an input that starts with '!' is
// given to an account whose contacts' states are in already.
#include "FuzzSupport.h"
#include "XmppAccount.h"

struct XmppAccountFuzzing {
    static void signIn(XmppAccount& a, bool settled)
    {
        a.onSignedIn();
        if (settled) {
            a.finishSignIn(false);
            a.endSettling();
        }
    }
    static xmpp_ctx_t* context(XmppAccount& a) { return a.m_client.context(); }
    static void take(XmppAccount& a, const XmlView& stanza) { a.onStanza(stanza); }
};

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    qputenv("XDG_CACHE_HOME", FuzzSupport::folder().toLocal8Bit());
    FuzzSupport::application("corvello-xmpp");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QList<QByteArray> stanzas = FuzzSupport::parts(data, size);
    const bool settled = stanzas.first().startsWith('!');
    if (settled)
        stanzas.first().remove(0, 1);

    XmppClient::Settings settings;
    settings.jid = QStringLiteral("me@fuzz.example");
    XmppAccount account(settings);
    XmppAccountFuzzing::signIn(account, settled);
    for (const QByteArray& xml : std::as_const(stanzas)) {
        xmpp_stanza_t* stanza = xmpp_stanza_new_from_string(XmppAccountFuzzing::context(account), xml.constData());
        if (!stanza)
            continue;
        XmppAccountFuzzing::take(account, XmlView(stanza));
        xmpp_stanza_release(stanza);
    }
    // What the account then answers on the bus is built from what it took.
    for (int kind : {0, 1, 2, 3})
        (void)account.list(kind);
    return 0;
}
