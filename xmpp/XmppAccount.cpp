#include "XmppAccount.h"

#include "Refusals.h"
#include "Values.h"
#include "XmppMapping.h"

#include <QCryptographicHash>
#include <QProcess>
#include <QUrl>

#include <algorithm>

using Values::quoted;

namespace {

const char nsRoster[] = "jabber:iq:roster";
const char nsDiscoInfo[] = "http://jabber.org/protocol/disco#info";
const char nsCaps[] = "http://jabber.org/protocol/caps";
const char nsNick[] = "http://jabber.org/protocol/nick";
const char nsPubsub[] = "http://jabber.org/protocol/pubsub";
const char nsPubsubEvent[] = "http://jabber.org/protocol/pubsub#event";
const char nsChatStates[] = "http://jabber.org/protocol/chatstates";
const char nsCarbons[] = "urn:xmpp:carbons:2";
const char nsForward[] = "urn:xmpp:forward:0";
const char nsBlocking[] = "urn:xmpp:blocking";
const char nsInvisible[] = "urn:xmpp:invisible:0";
const char nsPing[] = "urn:xmpp:ping";
const QString capsNode = QStringLiteral("https://corvello.invalid/xmpp");
// How long after a sign-in the nicknames the server sends count as the names as they stand.
constexpr qint64 settleMs = 10000;

// What this client does, for its capabilities: "+notify" asks the server to send the
// contacts' nicknames as they publish them.
const QStringList features{
    QString::fromLatin1(nsDiscoInfo), QString::fromLatin1(nsCaps),      QString::fromLatin1(nsNick),
    QString::fromLatin1(nsNick) + QStringLiteral("+notify"), QString::fromLatin1(nsChatStates), QString::fromLatin1(nsPing),
};

// Sorted by how present someone is: the most available resource speaks for the contact.
int rank(int state)
{
    switch (state) {
    case 2: return 6;
    case 10: return 5;
    case 50: return 4;
    case 14: return 3;
    case 34: return 2;
    case 66: return 1;
    default: return 0;
    }
}

QString bare(const QString& jid)
{
    const qsizetype slash = jid.indexOf(u'/');
    return slash < 0 ? jid : jid.left(slash);
}

QString resourceOf(const QString& jid)
{
    const qsizetype slash = jid.indexOf(u'/');
    return slash < 0 ? QString() : jid.mid(slash + 1);
}

QString localPart(const QString& jid)
{
    const qsizetype at = jid.indexOf(u'@');
    return at < 0 ? jid : jid.left(at);
}

} // namespace

QString XmppAccount::addressOf(const QString& jid)
{
    return Values::addressKey(bare(jid));
}

bool XmppAccount::isBareJid(const QString& jid)
{
    return Values::isWellFormedAddress(jid) && !jid.contains(u'/');
}

XmppAccount::XmppAccount(XmppClient::Settings settings, QObject* parent)
    : MessengerBackend(parent), m_settings(std::move(settings))
{
    m_jid = addressOf(m_settings.jid);
    m_domain = m_jid.mid(m_jid.indexOf(u'@') + 1);
    m_ownName = localPart(m_jid);
    if (m_settings.resource.isEmpty())
        m_settings.resource = QStringLiteral("corvello");
    m_client.onStanza = [this](const XmlView& s) { onStanza(s); };
    connect(&m_client, &XmppClient::signedIn, this, &XmppAccount::onSignedIn);
    connect(&m_client, &XmppClient::disconnected, this, &XmppAccount::onDisconnected);
    m_retry.setSingleShot(true);
    connect(&m_retry, &QTimer::timeout, this, [this] {
        if (!m_stopped)
            m_client.connectToServer(m_settings);
    });
}

void XmppAccount::start()
{
    m_client.connectToServer(m_settings);
}

// ---- connection ----

void XmppAccount::onSignedIn()
{
    m_backoffMs = 0;
    m_signedInAt.start();
    m_canInvisible = false;
    m_canBlock = false;
    request(QStringLiteral("set"), {}, QStringLiteral("<enable xmlns='%1'/>").arg(QLatin1String(nsCarbons)));
    request(QStringLiteral("get"), m_domain, QStringLiteral("<query xmlns='%1'/>").arg(QLatin1String(nsDiscoInfo)),
            [this](const XmlView& iq) {
                for (XmlView f = iq.child("query").firstChild(); f; f = f.next()) {
                    if (f.name() != QLatin1String("feature"))
                        continue;
                    const QString var = f.attr("var");
                    m_canInvisible = m_canInvisible || var == QLatin1String(nsInvisible);
                    m_canBlock = m_canBlock || var == QLatin1String(nsBlocking);
                }
                if (!m_canBlock)
                    return;
                request(QStringLiteral("get"), {}, QStringLiteral("<blocklist xmlns='%1'/>").arg(QLatin1String(nsBlocking)),
                        [this](const XmlView& reply) {
                            m_blocked.clear();
                            m_blockedSet.clear();
                            blockPush(reply.child("blocklist"), true);
                        });
            });
    request(QStringLiteral("get"), {}, QStringLiteral("<query xmlns='%1'/>").arg(QLatin1String(nsRoster)),
            [this](const XmlView& iq) {
                m_contacts.clear();
                m_order.clear();
                for (XmlView item = iq.child("query").firstChild(); item; item = item.next())
                    rosterItem(item, false);
                // The own nickname as published; else the local part stays.
                request(QStringLiteral("get"), m_jid,
                        QStringLiteral("<pubsub xmlns='%1'><items node='%2' max_items='1'/></pubsub>")
                            .arg(QLatin1String(nsPubsub), QLatin1String(nsNick)),
                        [this](const XmlView& reply) {
                            if (reply.attr("type") == QLatin1String("result")) {
                                const QString nick = reply.child("pubsub").child("items").child("item").child("nick", nsNick).text();
                                if (!nick.isEmpty())
                                    m_ownName = nick;
                            }
                        });
                if (m_wantedState == XmppMapping::appearOffline)
                    m_wantedState = 2; // comes back as it can: invisibility is asked for again by the user
                m_state = m_wantedState;
                sendPresence();
                // The server answers our presence with every contact's current one before it
                // answers this; those are states, not changes, and raise no events.
                request(QStringLiteral("get"), m_domain, QStringLiteral("<ping xmlns='%1'/>").arg(QLatin1String(nsPing)),
                        [this](const XmlView&) { finishSignIn(); });
            });
}

void XmppAccount::finishSignIn()
{
    m_signedIn = true;
    m_everSignedIn = true;
    emit notice(QStringLiteral("signed in as %1 (%2 contacts)").arg(m_jid).arg(m_order.size()));
    touch();
    emit localStateChangeResult(0, m_state, m_jid);
}

void XmppAccount::signOutLocally()
{
    const bool was = m_signedIn;
    m_signedIn = false;
    m_state = 1;
    m_sessions.clear();
    m_pending.clear();
    for (Contact& c : m_contacts) {
        c.resources.clear();
        c.state = 1;
        c.nickHeard = false;
    }
    if (was) {
        touch();
        emit localStateChangeResult(0, 1, m_jid);
    }
}

void XmppAccount::onDisconnected(XmppClient::Failure failure, const QString& reason)
{
    signOutLocally();
    if (m_stopped)
        return;
    if (failure == XmppClient::Failure::Authentication || failure == XmppClient::Failure::Certificate) {
        // Trying again would only ask the same question; a locked-out account helps nobody.
        m_stopped = true;
        emit notice(QStringLiteral("cannot sign in as %1: %2").arg(m_jid, reason));
        if (!m_everSignedIn)
            emit refused(reason);
        return;
    }
    m_backoffMs = std::clamp(m_backoffMs * 2, 1000, 60000);
    emit notice(QStringLiteral("%1; trying again in %2 s").arg(reason).arg(m_backoffMs / 1000));
    m_retry.start(m_backoffMs);
}

// ---- stanzas ----

QString XmppAccount::request(const QString& type, const QString& to, const QString& payload,
                             std::function<void(const XmlView&)> onReply)
{
    const QString id = m_client.nextId();
    if (onReply)
        m_pending.insert(id, std::move(onReply));
    QString xml = QStringLiteral("<iq type='%1' id='%2'").arg(type, id);
    if (!to.isEmpty())
        xml += QStringLiteral(" to='%1'").arg(xmlEscaped(to));
    xml += u'>' + payload + QStringLiteral("</iq>");
    m_client.send(xml);
    return id;
}

void XmppAccount::onStanza(const XmlView& stanza)
{
    const QString name = stanza.name();
    if (name == QLatin1String("iq"))
        onIq(stanza);
    else if (name == QLatin1String("presence"))
        onPresence(stanza);
    else if (name == QLatin1String("message"))
        onMessage(stanza, false);
}

void XmppAccount::onIq(const XmlView& iq)
{
    const QString type = iq.attr("type");
    const QString id = iq.attr("id");
    if (type == QLatin1String("result") || type == QLatin1String("error")) {
        if (auto handler = m_pending.take(id))
            handler(iq);
        return;
    }
    const QString from = iq.attr("from");
    // Pushes are the server's, on the user's behalf; anyone else's would be forged.
    const bool fromServer = from.isEmpty() || addressOf(from) == m_jid;
    const XmlView payload = iq.firstChild();
    const QString ns = payload.ns();
    const QString to = xmlEscaped(from);
    const auto reply = [&] {
        m_client.send(QStringLiteral("<iq type='result' id='%1'%2/>")
                          .arg(xmlEscaped(id), from.isEmpty() ? QString() : QStringLiteral(" to='%1'").arg(to)));
    };
    if (type == QLatin1String("set") && fromServer && ns == QLatin1String(nsRoster)) {
        for (XmlView item = payload.firstChild(); item; item = item.next())
            rosterItem(item, true);
        reply();
        return;
    }
    if (type == QLatin1String("set") && fromServer && ns == QLatin1String(nsBlocking)) {
        blockPush(payload, payload.name() == QLatin1String("block"));
        reply();
        return;
    }
    if (type == QLatin1String("get") && ns == QLatin1String(nsDiscoInfo)) {
        sendCaps(iq);
        return;
    }
    if (type == QLatin1String("get") && ns == QLatin1String(nsPing)) {
        reply();
        return;
    }
    m_client.send(QStringLiteral("<iq type='error' id='%1'%2><error type='cancel'><service-unavailable "
                                 "xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/></error></iq>")
                      .arg(xmlEscaped(id), from.isEmpty() ? QString() : QStringLiteral(" to='%1'").arg(to)));
}

void XmppAccount::rosterItem(const XmlView& item, bool announce)
{
    if (item.name() != QLatin1String("item"))
        return;
    const QString key = addressOf(item.attr("jid"));
    if (key.isEmpty() || key == m_jid)
        return;
    const QString subscription = item.attr("subscription");
    auto it = m_contacts.find(key);
    if (subscription == QLatin1String("remove")) {
        if (it == m_contacts.end())
            return;
        m_contacts.erase(it);
        m_order.removeOne(key);
        m_sessions.remove(key);
        touch();
        return;
    }
    const bool added = it == m_contacts.end();
    if (added) {
        Contact c;
        c.jid = key;
        it = m_contacts.insert(key, c);
        m_order.append(key);
    }
    const QString before = friendlyName(*it);
    it->rosterName = item.attr("name");
    it->subscription = subscription.isEmpty() ? QStringLiteral("none") : subscription;
    if (!announce)
        return;
    touch();
    const QString after = friendlyName(*it);
    if (!added && m_signedIn && after != before)
        emit friendlyNameChangeResult(0, busUser(*it), before);
}

void XmppAccount::blockPush(const XmlView& element, bool block)
{
    bool any = false;
    bool all = true;
    for (XmlView item = element.firstChild(); item; item = item.next()) {
        if (item.name() != QLatin1String("item"))
            continue;
        all = false;
        const QString key = addressOf(item.attr("jid"));
        if (key.isEmpty())
            continue;
        if (block && !m_blockedSet.contains(key)) {
            m_blockedSet.insert(key);
            m_blocked.append(key);
            any = true;
        } else if (!block && m_blockedSet.remove(key)) {
            m_blocked.removeOne(key);
            any = true;
        }
    }
    // An unblock without items lifts every block.
    if (!block && all && !m_blocked.isEmpty()) {
        m_blocked.clear();
        m_blockedSet.clear();
        any = true;
    }
    if (any)
        touch();
}

void XmppAccount::onPresence(const XmlView& presence)
{
    const QString from = presence.attr("from");
    const QString key = addressOf(from);
    auto it = m_contacts.find(key);
    if (it == m_contacts.end())
        return; // the user's own other clients, or strangers
    const QString type = presence.attr("type");
    const QString resource = resourceOf(from);
    if (type == QLatin1String("unavailable") || type == QLatin1String("error")) {
        if (type == QLatin1String("error") || resource.isEmpty())
            it->resources.clear();
        else
            it->resources.remove(resource);
    } else if (type.isEmpty()) {
        Resource r;
        r.state = XmppMapping::stateFromPresence(true, presence.child("show").text(), presence.child("status").text());
        r.priority = presence.child("priority").text().toInt();
        it->resources.insert(resource, r);
    } else {
        return; // subscription requests are the user's to answer, in the user's own client
    }
    const int previous = it->state;
    it->state = aggregate(*it);
    if (it->state == previous)
        return;
    if (it->state == 1)
        m_sessions.remove(key); // nobody left to talk to
    touch();
    if (m_signedIn)
        emit userStateChanged(busUser(*it), previous);
}

int XmppAccount::aggregate(const Contact& c)
{
    if (c.resources.isEmpty())
        return 1;
    const Resource* best = nullptr;
    for (const Resource& r : c.resources) {
        if (!best || r.priority > best->priority || (r.priority == best->priority && rank(r.state) > rank(best->state)))
            best = &r;
    }
    return best->state;
}

void XmppAccount::onMessage(const XmlView& message, bool carbon)
{
    const QString from = message.attr("from");
    const QString key = addressOf(from);
    if (!carbon && key == m_jid) {
        // Copies of what the user's other clients receive count as if they came here.
        if (XmlView received = message.child("received", nsCarbons)) {
            const XmlView inner = received.child("forwarded", nsForward).child("message");
            if (inner)
                onMessage(inner, true);
        }
        // Anything else from the own account (the own nickname coming back) is known already.
        return;
    }
    if (XmlView event = message.child("event", nsPubsubEvent)) {
        const XmlView items = event.child("items");
        if (items.attr("node") == QLatin1String(nsNick) && m_contacts.contains(key)) {
            if (XmlView item = items.child("item"))
                setNick(key, item.child("nick", nsNick).text());
            else if (items.child("retract"))
                setNick(key, QString());
        }
        return;
    }
    const QString type = message.attr("type");
    if (type == QLatin1String("error") || type == QLatin1String("groupchat") || type == QLatin1String("headline"))
        return;
    if (!m_contacts.contains(key))
        return;
    const XmlView state = message.child(nullptr, nsChatStates);
    const bool leaves = state && state.name() == QLatin1String("gone");
    const bool opens = !leaves && (message.child("body") || state);
    conversationAct(key, opens, leaves);
}

void XmppAccount::conversationAct(const QString& key, bool opens, bool leaves)
{
    if (!m_signedIn)
        return;
    if (leaves) {
        if (m_sessions.contains(key))
            emit userLeave(busUser(key), m_sessions.take(key));
        return;
    }
    if (opens && !m_sessions.contains(key)) {
        const QString session = QStringLiteral("session-%1").arg(m_nextSession++);
        m_sessions.insert(key, session);
        emit newSessionRequest(busUser(key), session);
    }
}

void XmppAccount::setNick(const QString& key, const QString& nick)
{
    Contact& c = m_contacts[key];
    const QString before = friendlyName(c);
    // The server sends every contact's nickname as it stands soon after the sign-in; a first
    // one heard then is no change. A contact's first nickname ever, published later, is one.
    const bool first = !c.nickHeard && m_signedInAt.isValid() && m_signedInAt.elapsed() < settleMs;
    c.nickHeard = true;
    c.nick = nick;
    const QString after = friendlyName(c);
    if (after == before)
        return;
    touch();
    // The first one heard in a connection is the name as it stands, not a change.
    if (m_signedIn && !first)
        emit friendlyNameChangeResult(0, busUser(c), before);
}

void XmppAccount::sendPresence()
{
    const XmppMapping::StateRow* row = XmppMapping::presenceForState(m_state);
    QString xml = QStringLiteral("<presence>");
    if (row && *row->show)
        xml += QStringLiteral("<show>%1</show>").arg(QLatin1String(row->show));
    if (row && *row->status)
        xml += QStringLiteral("<status>%1</status>").arg(QLatin1String(row->status));
    // Below zero: messages to the bare JID go to the user's own clients, never only here.
    xml += QStringLiteral("<priority>-1</priority><c xmlns='%1' hash='sha-1' node='%2' ver='%3'/></presence>")
               .arg(QLatin1String(nsCaps), capsNode, capsVer());
    m_client.send(xml);
}

QString XmppAccount::capsVer() const
{
    QStringList sorted = features;
    sorted.sort();
    QString s = QStringLiteral("client/pc//Corvello<");
    for (const QString& f : sorted)
        s += f + u'<';
    return QString::fromLatin1(QCryptographicHash::hash(s.toUtf8(), QCryptographicHash::Sha1).toBase64());
}

void XmppAccount::sendCaps(const XmlView& iq)
{
    const QString node = iq.firstChild().attr("node");
    QString xml = QStringLiteral("<iq type='result' id='%1' to='%2'><query xmlns='%3'")
                      .arg(xmlEscaped(iq.attr("id")), xmlEscaped(iq.attr("from")), QLatin1String(nsDiscoInfo));
    if (!node.isEmpty())
        xml += QStringLiteral(" node='%1'").arg(xmlEscaped(node));
    xml += QStringLiteral("><identity category='client' type='pc' name='Corvello'/>");
    for (const QString& f : features)
        xml += QStringLiteral("<feature var='%1'/>").arg(f);
    xml += QStringLiteral("</query></iq>");
    m_client.send(xml);
}

// ---- lists and users ----

void XmppAccount::touch()
{
    ++m_version;
    if (m_signedIn)
        emit listsChanged(m_version);
}

QString XmppAccount::friendlyName(const Contact& c) const
{
    if (!c.nick.isEmpty())
        return c.nick;
    if (!c.rosterName.isEmpty())
        return c.rosterName;
    return localPart(c.jid);
}

MessengerUserData XmppAccount::busUser(const Contact& c) const
{
    return {c.jid, friendlyName(c), c.state};
}

MessengerUserData XmppAccount::busUser(const QString& key) const
{
    if (key == m_jid)
        return {m_jid, m_ownName, m_state};
    const auto it = m_contacts.constFind(key);
    if (it != m_contacts.constEnd())
        return busUser(*it);
    return {key, key, 1};
}

Status XmppAccount::requireSignedIn() const
{
    return Refusals::requireSignedIn(m_signedIn, m_jid);
}

Status XmppAccount::checkAddress(const QString& address, QString* key) const
{
    if (Status s = Refusals::checkAddress(address, key))
        return s;
    // A full JID names one resource, not the contact.
    if (!isBareJid(address))
        return Refusals::malformedAddress(address);
    return {};
}

Status XmppAccount::checkKind(int kind) const
{
    if (kind >= 0 && kind <= 3)
        return {};
    return fault(FaultNumber::UnknownListKind,
                 QStringLiteral("%1 is not a list kind (0 contact list, 1 allow list, 2 block list, 3 reverse list)").arg(kind));
}

Status XmppAccount::checkService(const QString& service) const
{
    return Refusals::checkService(service, m_jid);
}

int XmppAccount::localState() const
{
    return m_signedIn ? m_state : 1;
}

Status XmppAccount::setLocalState(int state)
{
    if (Status s = Refusals::checkState(state); s || (s = requireSignedIn()))
        return s;
    if (state == 1) {
        m_stopped = true;
        m_retry.stop();
        m_client.send(QStringLiteral("<presence type='unavailable'/>"));
        m_client.disconnectFromServer();
        signOutLocally();
        return {};
    }
    if (state == XmppMapping::appearOffline && !m_canInvisible) {
        // The outcome too, with the state that holds, so a client that showed the choice
        // shows the truth again.
        emit localStateChangeResult(FaultNumber::NotOffered, m_state, m_jid);
        return fault(FaultNumber::NotOffered,
                     QStringLiteral("the server of %1 offers no invisibility, so the account cannot appear offline")
                         .arg(quoted(m_jid)));
    }
    const bool wasInvisible = m_state == XmppMapping::appearOffline;
    m_state = state;
    m_wantedState = state;
    if (state == XmppMapping::appearOffline) {
        request(QStringLiteral("set"), {}, QStringLiteral("<invisible xmlns='%1'/>").arg(QLatin1String(nsInvisible)));
    } else {
        if (wasInvisible)
            request(QStringLiteral("set"), {}, QStringLiteral("<visible xmlns='%1'/>").arg(QLatin1String(nsInvisible)));
        sendPresence();
    }
    emit localStateChangeResult(0, state, m_jid);
    return {};
}

Result<MessengerUserData> XmppAccount::user(const QString& address, const QString& service) const
{
    QString key;
    if (Status s = requireSignedIn(); s || (s = checkAddress(address, &key)) || (s = checkService(service)))
        return *s;
    return busUser(key);
}

Result<quint32> XmppAccount::listVersion(int kind) const
{
    if (Status s = requireSignedIn(); s || (s = checkKind(kind)))
        return *s;
    return m_version;
}

Result<MessengerBackend::ListSnapshot> XmppAccount::list(int kind) const
{
    if (Status s = requireSignedIn(); s || (s = checkKind(kind)))
        return *s;
    ListSnapshot snapshot;
    snapshot.version = m_version;
    if (kind == XmppMapping::BlockList) {
        for (const QString& key : m_blocked)
            snapshot.users.append(busUser(key));
        return snapshot;
    }
    snapshot.users.reserve(m_order.size());
    for (const QString& key : m_order) {
        const Contact& c = *m_contacts.constFind(key); // m_order holds only keys of m_contacts
        if ((kind == XmppMapping::ReverseList && !XmppMapping::onReverseList(c.subscription))
            || (kind == XmppMapping::AllowList && m_blockedSet.contains(key)))
            continue;
        snapshot.users.append(busUser(c));
    }
    return snapshot;
}

Status XmppAccount::checkListChange(int kind, const QString& address, QString* key) const
{
    if (Status s = requireSignedIn(); s || (s = checkKind(kind)))
        return s;
    if (kind == XmppMapping::ReverseList || kind == XmppMapping::AllowList)
        return fault(FaultNumber::ReadOnlyList,
                     QStringLiteral("the list %1 follows from the roster and cannot be changed directly").arg(kind));
    return checkAddress(address, key);
}

Status XmppAccount::changeBlock(const QString& key, bool block)
{
    if (!m_canBlock)
        return fault(FaultNumber::NotOffered, QStringLiteral("the server of %1 offers no block list").arg(quoted(m_jid)));
    if (m_blockedSet.contains(key) == block)
        return block ? Refusals::alreadyListed(key, QStringLiteral("block list")) : Refusals::notListed(key, QStringLiteral("block list"));
    const QString verb = block ? QStringLiteral("block") : QStringLiteral("unblock");
    request(QStringLiteral("set"), {},
            QStringLiteral("<%1 xmlns='%2'><item jid='%3'/></%1>").arg(verb, QLatin1String(nsBlocking), xmlEscaped(key)));
    if (block) {
        m_blockedSet.insert(key);
        m_blocked.append(key);
    } else {
        m_blockedSet.remove(key);
        m_blocked.removeOne(key);
    }
    touch();
    return {};
}

Status XmppAccount::listAdd(int kind, const QString& address)
{
    QString key;
    if (Status s = checkListChange(kind, address, &key))
        return s;
    if (key == m_jid)
        return fault(FaultNumber::BadArgument,
                     QStringLiteral("%1 is the account itself; an XMPP roster never holds its own account").arg(quoted(key)));
    if (kind == XmppMapping::BlockList)
        return changeBlock(key, true);
    if (m_contacts.contains(key))
        return Refusals::alreadyListed(key, QStringLiteral("contact list"));
    request(QStringLiteral("set"), {},
            QStringLiteral("<query xmlns='%1'><item jid='%2'/></query>").arg(QLatin1String(nsRoster), xmlEscaped(key)));
    m_client.send(QStringLiteral("<presence to='%1' type='subscribe'/>").arg(xmlEscaped(key)));
    // On the list at once; the server's push that follows confirms it.
    Contact c;
    c.jid = key;
    m_contacts.insert(key, c);
    m_order.append(key);
    touch();
    return {};
}

Status XmppAccount::listRemove(int kind, const QString& address)
{
    QString key;
    if (Status s = checkListChange(kind, address, &key))
        return s;
    if (kind == XmppMapping::BlockList)
        return changeBlock(key, false);
    if (!m_contacts.contains(key))
        return Refusals::notListed(key, QStringLiteral("contact list"));
    request(QStringLiteral("set"), {},
            QStringLiteral("<query xmlns='%1'><item jid='%2' subscription='remove'/></query>")
                .arg(QLatin1String(nsRoster), xmlEscaped(key)),
            [this, key](const XmlView& iq) {
                if (iq.attr("type") == QLatin1String("error"))
                    emit notice(QStringLiteral("the server refused to take %1 off the roster").arg(quoted(key)));
            });
    m_contacts.remove(key);
    m_order.removeOne(key);
    m_sessions.remove(key);
    touch();
    return {};
}

Result<int> XmppAccount::unreadMailCount(int folder) const
{
    if (Status s = Refusals::checkFolder(folder))
        return *s;
    return 0; // XMPP has no mailbox
}

Result<QString> XmppAccount::accountName(const QString& service) const
{
    if (Status s = requireSignedIn(); s || (s = checkService(service)))
        return *s;
    return m_ownName;
}

Status XmppAccount::setAccountName(const QString& service, const QString& name)
{
    if (Status s = requireSignedIn(); s || (s = checkService(service)))
        return s;
    if (Status s = Refusals::checkName(name))
        return s;
    request(QStringLiteral("set"), {},
            QStringLiteral("<pubsub xmlns='%1'><publish node='%2'><item id='current'><nick xmlns='%2'>%3</nick></item></publish></pubsub>")
                .arg(QLatin1String(nsPubsub), QLatin1String(nsNick), xmlEscaped(name)),
            [this, name](const XmlView& iq) {
                if (iq.attr("type") != QLatin1String("result")) {
                    emit notice(QStringLiteral("the server refused the nickname %1").arg(quoted(name)));
                    return;
                }
                const QString previous = m_ownName;
                m_ownName = name;
                emit friendlyNameChangeResult(0, busUser(m_jid), previous);
            });
    return {};
}

Status XmppAccount::launchConversation(const QString& address)
{
    QString key;
    if (Status s = requireSignedIn(); s || (s = checkAddress(address, &key)))
        return s;
    if (key == m_jid)
        return Refusals::accountItself(key);
    const MessengerUserData contact = busUser(key);
    if (contact.state == 1 || contact.state == XmppMapping::appearOffline)
        return Refusals::offline(key);
    QUrl uri;
    uri.setScheme(QStringLiteral("xmpp"));
    uri.setPath(key);
    // The user's own XMPP client holds the conversation; the address is one argument, never a command.
    if (!QProcess::startDetached(QStringLiteral("xdg-open"), {uri.toString(QUrl::FullyEncoded)}))
        return fault(FaultNumber::NotOffered,
                     QStringLiteral("cannot start xdg-open to open %1 in the desktop's XMPP client").arg(quoted(uri.toString())));
    if (!m_sessions.contains(key))
        m_sessions.insert(key, QStringLiteral("session-%1").arg(m_nextSession++));
    return {};
}
