#include "XmppAccount.h"

#include "Capabilities.h"
#include "DesktopLink.h"
#include "Jid.h"
#include "Nicknames.h"
#include "Refusals.h"
#include "Values.h"
#include "XmppMapping.h"

#include <QUrl>

#include <algorithm>

using Values::quoted;

namespace {

const char nsRoster[] = "jabber:iq:roster";
const char nsDiscoInfo[] = "http://jabber.org/protocol/disco#info";
const char nsCarbons[] = "urn:xmpp:carbons:2";
const char nsForward[] = "urn:xmpp:forward:0";
const char nsBlocking[] = "urn:xmpp:blocking";
const char nsInvisible[] = "urn:xmpp:invisible:0";
const char nsPing[] = "urn:xmpp:ping";
// How long after a sign-in the nicknames the server sends count as the names as they stand.
constexpr qint64 settleMs = 10000;
// How often the roster cache is written at most while pushes come in.
constexpr int cacheWriteMs = 1000;

QString localPart(const QString& jid)
{
    const qsizetype at = jid.indexOf(u'@');
    return at < 0 ? jid : jid.left(at);
}

// The bare JID (or domain) a request goes to; the account's own when it names none.
QString addresseeKey(const QString& to, const QString& account)
{
    return to.isEmpty() ? account : Jid::parse(to).bareKey();
}

} // namespace

bool XmppAccount::isBareJid(const QString& jid)
{
    const Jid j = Jid::parse(jid);
    return j.isValid() && j.isBare() && !j.local.isEmpty() && Values::isWellFormedAddress(jid);
}

XmppAccount::XmppAccount(XmppClient::Settings settings, QObject* parent)
    : MessengerBackend(parent),
      m_settings(std::move(settings)),
      m_jid(Jid::parse(m_settings.jid).bareKey()),
      m_cache(m_jid)
{
    m_domain = Jid::parse(m_jid).domain;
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
    m_cacheWrite.setSingleShot(true);
    connect(&m_cacheWrite, &QTimer::timeout, this, &XmppAccount::writeCache);
}

XmppAccount::~XmppAccount()
{
    if (m_cacheWrite.isActive())
        writeCache();
}

void XmppAccount::start()
{
    QString problem;
    if (const std::optional<RosterCache::Data> cached = m_cache.load(&problem)) {
        m_roster.replace(cached->items);
        m_roster.version = cached->version;
    } else if (!problem.isEmpty()) {
        emit notice(QStringLiteral("ignoring the roster cache %1: %2; the whole roster is fetched")
                        .arg(quoted(m_cache.path()), problem));
    }
    m_client.connectToServer(m_settings);
}

// ---- connection ----

void XmppAccount::onSignedIn()
{
    m_signedInAt.start();
    m_canInvisible = false;
    m_canBlock = false;
    m_settling = true;
    Stanza carbons = iq("set");
    carbons.add("enable", nsCarbons);
    request(carbons);

    Stanza disco = iq("get", m_domain);
    disco.add("query", nsDiscoInfo);
    request(disco, [this](const XmlView& reply) {
        for (XmlView f = reply.child("query", nsDiscoInfo).firstChild(); f; f = f.next()) {
            if (!f.isNamed("feature"))
                continue;
            const QString var = f.attr("var");
            m_canInvisible = m_canInvisible || var == QLatin1String(nsInvisible);
            m_canBlock = m_canBlock || var == QLatin1String(nsBlocking);
        }
        if (!m_canBlock)
            return;
        Stanza get = iq("get");
        get.add("blocklist", nsBlocking);
        request(get, [this](const XmlView& list) {
            m_blocked.clear();
            m_blocked.apply(list.child("blocklist", nsBlocking), true, m_checks);
            touch();
        });
    });

    Stanza roster = iq("get");
    Element query = roster.add("query", nsRoster);
    // Versioning (XEP-0237): the server answers "no change" to the version the roster here has.
    m_askedVersion.clear();
    if (m_client.offersRosterVersioning()) {
        m_askedVersion = m_roster.version;
        query.attr("ver", m_askedVersion);
    }
    request(roster, [this](const XmlView& reply) { onRosterResult(reply); });

    // The own nickname as published; else the local part stays.
    request(Nicknames::fetch(m_client.context(), m_client.nextId(), m_jid), [this](const XmlView& reply) {
        const QString nick = Nicknames::fromItems(reply);
        if (!nick.isEmpty())
            m_ownName = nick;
    });
}

void XmppAccount::onRosterResult(const XmlView& reply)
{
    const XmlView query = reply.child("query", nsRoster);
    const bool fromCache = !query && reply.attr("type") == QLatin1String("result") && !m_askedVersion.isEmpty();
    if (query) {
        QList<RosterItem> items;
        int total = 0;
        int ignored = 0;
        QString firstIgnored;
        for (XmlView x = query.firstChild(); x; x = x.next()) {
            ++total;
            bool remove = false;
            Roster::ItemFault fault = Roster::ItemFault::None;
            if (std::optional<RosterItem> item = Roster::read(x, m_jid, &remove, &fault); item && !remove) {
                items.append(std::move(*item));
            } else if (fault != Roster::ItemFault::Account) {
                if (ignored++ == 0)
                    firstIgnored = x.attr("jid");
            }
        }
        if (ignored)
            qCDebug(lcInput, "ignored %d of %d roster items whose JID is no contact's address (the first: %s)", ignored,
                    total, qUtf8Printable(quoted(firstIgnored)));
        m_roster.replace(items);
        m_roster.version = m_client.offersRosterVersioning() ? query.attr("ver") : QString();
    } else if (!fromCache) {
        // No roster at all (refused, or "no change" to a question not asked): nothing is known.
        if (reply.attr("type") != QLatin1String("result"))
            emit notice(QStringLiteral("the server refused to send the roster"));
        m_roster.clear();
    }
    scheduleCacheWrite();
    if (m_wantedState == XmppMapping::appearOffline)
        m_wantedState = 2; // comes back as it can: invisibility is asked for again by the user
    m_state = m_wantedState;
    introduceCapabilities([this] {
        sendPresence();
        // The server answers our presence with every contact's current one before it answers
        // this; until then those are states, not changes. The lists are readable meanwhile.
        Stanza ping = iq("get", m_domain);
        ping.add("ping", nsPing);
        request(ping, [this](const XmlView&) { m_settling = false; });
    });
    finishSignIn(fromCache);
}

void XmppAccount::introduceCapabilities(const std::function<void()>& then)
{
    // prosody asks what a capabilities hash it has never seen means once for every contact the
    // presence goes to (20,000 disco queries for a 20,000-contact roster), unless it has learnt
    // the hash already. A presence to one contact of the same server first, answered once,
    // teaches it; the presence to everyone then costs it nothing per contact. With the hash
    // known already this costs one round trip.
    QString teacher;
    for (const QString& key : m_roster.order()) {
        const Contact& c = *m_roster.find(key);
        if ((c.subscription == QLatin1String("both") || c.subscription == QLatin1String("to"))
            && Jid::parse(key).domain == m_domain) {
            teacher = key;
            break;
        }
    }
    if (teacher.isEmpty()) {
        then();
        return;
    }
    m_capsQueried = false;
    sendPresence(teacher);
    Stanza ping = iq("get", m_domain);
    ping.add("ping", nsPing);
    request(ping, [this, then](const XmlView&) {
        if (!m_capsQueried) {
            then();
            return;
        }
        // The answer went out before this ping's answer came in; once the next one is answered,
        // the server has read it.
        Stanza again = iq("get", m_domain);
        again.add("ping", nsPing);
        request(again, [then](const XmlView&) { then(); });
    });
}

void XmppAccount::finishSignIn(bool fromCache)
{
    m_signedIn = true;
    m_everSignedIn = true;
    m_backoff.reset();
    setProblem({});
    emit notice(QStringLiteral("signed in as %1 (%2 contacts, %3)")
                    .arg(m_jid)
                    .arg(m_roster.size())
                    .arg(fromCache ? QStringLiteral("roster from the cache") : QStringLiteral("roster fetched")));
    touch();
    emit localStateChangeResult(0, m_state, m_jid);
}

void XmppAccount::setProblem(const SignInProblem& problem)
{
    if (problem.sentence == m_problem.sentence) {
        m_problem = problem;
        return;
    }
    m_problem = problem;
    emit signInProblemChanged(m_problem.sentence);
}

void XmppAccount::signOutLocally()
{
    const bool was = m_signedIn;
    m_signedIn = false;
    m_settling = false;
    m_state = 1;
    m_conversations.clear();
    m_pending.clear();
    m_roster.signOutAll();
    if (was) {
        touch();
        emit localStateChangeResult(0, 1, m_jid);
    }
}

void XmppAccount::onDisconnected(const SignInProblem& problem)
{
    // The reason first, so whoever hears that the account signed out can say why.
    setProblem(m_stopped && m_problem.kind == SignInProblem::Kind::SignedOut ? m_problem : problem);
    signOutLocally();
    if (m_stopped)
        return;
    if (!problem.isTransient()) {
        // Trying again would only ask the same question; a locked-out account helps nobody.
        m_stopped = true;
        emit notice(QStringLiteral("cannot sign in as %1: %2").arg(m_jid, problem.sentence));
        if (!m_everSignedIn)
            emit refused(problem.sentence);
        return;
    }
    const int delay = m_backoff.next();
    emit notice(QStringLiteral("%1 (trying again in %2 s)").arg(problem.sentence).arg(delay / 1000.0));
    m_retry.start(delay);
}

// ---- stanzas ----

Stanza XmppAccount::iq(const char* type, const QString& to)
{
    return Stanza::iq(m_client.context(), type, m_client.nextId(), to);
}

void XmppAccount::request(const Stanza& stanza, ReplyHandler onReply)
{
    if (onReply) {
        const XmlView view(stanza.raw());
        m_pending.insert(view.attr("id"), {addresseeKey(view.attr("to"), m_jid), std::move(onReply)});
    }
    m_client.send(stanza);
}

void XmppAccount::onStanza(const XmlView& stanza)
{
    if (stanza.isNamed("presence"))
        onPresence(stanza);
    else if (stanza.isNamed("message"))
        onMessage(stanza, false);
    else if (stanza.isNamed("iq"))
        onIq(stanza);
}

void XmppAccount::onIq(const XmlView& iq)
{
    const QString type = iq.attr("type");
    const QString from = iq.attr("from");
    if (type == QLatin1String("result") || type == QLatin1String("error")) {
        auto it = m_pending.find(iq.attr("id"));
        if (it == m_pending.end())
            return;
        // Only the one asked may answer; anyone else guessing the id would be forging it. No
        // from at all is the server itself, which every answer passes through anyway.
        if (!from.isEmpty() && Jid::parse(from).bareKey() != it->answerer) {
            m_checks.ignored("an answer from someone who was not asked", from);
            return;
        }
        const ReplyHandler handler = std::move(it->onReply);
        m_pending.erase(it);
        handler(iq);
        return;
    }
    // Pushes are the server's, on the user's behalf: no from, or the account's bare JID
    // (RFC 6121 2.1.6); one from anyone else, the account's other clients included, is forged.
    const Jid sender = Jid::parse(from);
    const bool fromAccount = from.isEmpty() || (sender.isValid() && sender.isBare() && sender.bareKey() == m_jid);
    const XmlView payload = iq.firstChild();
    const QString ns = payload.ns();
    xmpp_ctx_t* ctx = m_client.context();
    if (type == QLatin1String("set") && ns == QLatin1String(nsRoster)) {
        if (!fromAccount) {
            m_checks.ignored("a roster push not from the account's bare JID, from", from);
            m_client.send(Stanza::error(ctx, iq, "cancel", "service-unavailable"));
            return;
        }
        onRosterPush(payload);
        m_client.send(Stanza::result(ctx, iq));
        return;
    }
    if (type == QLatin1String("set") && ns == QLatin1String(nsBlocking) && fromAccount) {
        if (m_blocked.apply(payload, payload.isNamed("block"), m_checks))
            touch();
        m_client.send(Stanza::result(ctx, iq));
        return;
    }
    if (type == QLatin1String("get") && ns == QLatin1String(nsDiscoInfo)) {
        m_capsQueried = true;
        m_client.send(Capabilities::discoReply(ctx, iq));
        return;
    }
    if (type == QLatin1String("get") && ns == QLatin1String(nsPing)) {
        m_client.send(Stanza::result(ctx, iq));
        return;
    }
    if (type == QLatin1String("get") || type == QLatin1String("set"))
        m_client.send(Stanza::error(ctx, iq, "cancel", "service-unavailable"));
}

void XmppAccount::onRosterPush(const XmlView& query)
{
    for (XmlView x = query.firstChild(); x; x = x.next()) {
        bool remove = false;
        Roster::ItemFault fault = Roster::ItemFault::None;
        const std::optional<RosterItem> item = Roster::read(x, m_jid, &remove, &fault);
        if (!item) {
            if (fault == Roster::ItemFault::InvalidJid || fault == Roster::ItemFault::NoLocalPart)
                m_checks.ignored("a roster item whose JID is no contact's address", x.attr("jid"));
            continue;
        }
        const Contact* before = m_roster.find(item->key);
        const QString nameBefore = before ? friendlyName(*before) : QString();
        switch (m_roster.apply(*item, remove)) {
        case Roster::Change::None:
            break;
        case Roster::Change::Removed:
            m_conversations.end(item->key);
            touch();
            break;
        case Roster::Change::Added:
            touch();
            break;
        case Roster::Change::Changed: {
            touch();
            const Contact& c = *m_roster.find(item->key);
            if (m_signedIn && friendlyName(c) != nameBefore)
                emit friendlyNameChangeResult(0, busUser(c), nameBefore);
            break;
        }
        }
    }
    if (m_client.offersRosterVersioning()) {
        m_roster.version = query.attr("ver");
        scheduleCacheWrite();
    }
}

void XmppAccount::onPresence(const XmlView& presence)
{
    const QString from = presence.attr("from");
    const Jid sender = Jid::parse(from);
    if (!sender.isValid()) {
        m_checks.ignored("a presence from an invalid JID", from);
        return;
    }
    Contact* c = m_roster.find(sender.bareKey());
    if (!c)
        return; // the user's own other clients, or strangers
    const QString type = presence.attr("type");
    if (type == QLatin1String("unavailable") || type == QLatin1String("error")) {
        if (type == QLatin1String("error") || sender.isBare())
            c->resources.clear();
        else
            c->resources.setUnavailable(sender.resource);
    } else if (type.isEmpty()) {
        const int state =
            XmppMapping::stateFromPresence(true, presence.child("show").text(), presence.child("status").text());
        c->resources.setAvailable(sender.resource, state,
                                  std::clamp(presence.child("priority").text().trimmed().toInt(), -128, 127));
    } else {
        return; // subscription requests are the user's to answer, in the user's own client
    }
    const int previous = c->state;
    c->state = c->resources.state();
    if (c->state == previous)
        return;
    if (c->state == 1)
        m_conversations.end(c->jid); // nobody left to talk to
    touch();
    if (m_signedIn && !m_settling)
        emit userStateChanged(busUser(*c), previous);
}

void XmppAccount::onMessage(const XmlView& message, bool carbon)
{
    const QString from = message.attr("from");
    const Jid sender = Jid::parse(from);
    if (!sender.isValid()) {
        m_checks.ignored(carbon ? "a carbon copy of a message from an invalid JID" : "a message from an invalid JID", from);
        return;
    }
    const QString key = sender.bareKey();
    if (!carbon && key == m_jid) {
        // Copies of what the user's other clients receive count as if they came here; only the
        // server makes them, from the account's bare JID (XEP-0280 11): one from any client of
        // the account could say anything.
        const XmlView received = message.child("received", nsCarbons);
        if (received && !sender.isBare()) {
            m_checks.ignored("a carbon copy not from the account's bare JID, from", from);
            return;
        }
        if (received) {
            if (const XmlView inner = received.child("forwarded", nsForward).child("message"))
                onMessage(inner, true);
        }
        // Anything else from the own account (the own nickname coming back) is known already.
        return;
    }
    if (Nicknames::isEvent(message)) {
        Contact* c = m_roster.find(key);
        if (const std::optional<QString> nick = Nicknames::fromEvent(message); nick && c)
            setNick(*c, *nick);
        return;
    }
    const QString type = message.attr("type");
    if (type == QLatin1String("error") || type == QLatin1String("groupchat") || type == QLatin1String("headline"))
        return;
    if (!carbon) {
        // Addressed to this resource rather than the account: the user's own client never sees
        // it, so it is no conversation here, and a message must not vanish without a word.
        const Jid to = Jid::parse(message.attr("to"));
        if (!to.isBare()) {
            if (Conversations::hasBody(message))
                refuseMessage(message);
            return;
        }
    }
    if (!m_roster.contains(key))
        return;
    conversationAct(key, Conversations::actOf(message));
}

void XmppAccount::refuseMessage(const XmlView& message)
{
    m_client.send(Stanza::error(
        m_client.context(), message, "cancel", "service-unavailable",
        QStringLiteral("Not delivered: this address is Corvello's link to %1 and holds no conversations; write to %1.")
            .arg(m_jid)));
}

void XmppAccount::conversationAct(const QString& key, Conversations::Act act)
{
    if (!m_signedIn)
        return;
    if (act.leaves) {
        if (const std::optional<QString> session = m_conversations.leave(key))
            emit userLeave(busUser(key), *session);
        return;
    }
    if (act.opens) {
        if (const std::optional<QString> session = m_conversations.open(key))
            emit newSessionRequest(busUser(key), *session);
    }
}

void XmppAccount::setNick(Contact& c, const QString& nick)
{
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
    if (m_signedIn && !first)
        emit friendlyNameChangeResult(0, busUser(c), before);
}

void XmppAccount::sendPresence(const QString& to)
{
    const XmppMapping::StateRow* row = XmppMapping::presenceForState(m_state);
    Stanza presence = Stanza::presence(m_client.context(), nullptr, to);
    if (row && *row->show)
        presence.addText("show", QString::fromLatin1(row->show));
    if (row && *row->status)
        presence.addText("status", QString::fromLatin1(row->status));
    // Below zero: messages to the bare JID go to the user's own clients, never only here.
    presence.addText("priority", QStringLiteral("-1"));
    Capabilities::addTo(presence);
    m_client.send(presence);
}

void XmppAccount::scheduleCacheWrite()
{
    if (!m_roster.version.isEmpty() && !m_cacheWrite.isActive())
        m_cacheWrite.start(cacheWriteMs);
}

void XmppAccount::writeCache()
{
    m_cacheWrite.stop();
    if (m_roster.version.isEmpty())
        return;
    QString problem;
    if (!m_cache.save({m_roster.version, m_roster.items()}, &problem))
        emit notice(QStringLiteral("cannot keep the roster cache %1: %2").arg(quoted(m_cache.path()), problem));
}

void XmppAccount::forgetRosterVersion()
{
    m_roster.version.clear();
    m_cacheWrite.stop();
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
    if (const Contact* c = m_roster.find(key))
        return busUser(*c);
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
        m_client.send(Stanza::presence(m_client.context(), "unavailable"));
        m_client.disconnectFromServer();
        setProblem(SignInProblem::signedOut());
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
        Stanza set = iq("set");
        set.add("invisible", nsInvisible);
        request(set);
    } else {
        if (wasInvisible) {
            Stanza set = iq("set");
            set.add("visible", nsInvisible);
            request(set);
        }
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
        for (const QString& key : m_blocked.items())
            snapshot.users.append(busUser(key));
        return snapshot;
    }
    snapshot.users.reserve(m_roster.size());
    for (const QString& key : m_roster.order()) {
        const Contact& c = *m_roster.find(key); // the order holds only keys of contacts
        if ((kind == XmppMapping::ReverseList && !XmppMapping::onReverseList(c.subscription))
            || (kind == XmppMapping::AllowList && m_blocked.contains(key)))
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
    if (m_blocked.contains(key) == block)
        return block ? Refusals::alreadyListed(key, QStringLiteral("block list")) : Refusals::notListed(key, QStringLiteral("block list"));
    Stanza set = iq("set");
    set.add(block ? "block" : "unblock", nsBlocking).add("item").attr("jid", key);
    request(set);
    if (block)
        m_blocked.add(key);
    else
        m_blocked.remove(key);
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
    if (m_roster.contains(key))
        return Refusals::alreadyListed(key, QStringLiteral("contact list"));
    Stanza set = iq("set");
    set.add("query", nsRoster).add("item").attr("jid", key);
    request(set, [this, key](const XmlView& reply) {
        if (reply.attr("type") == QLatin1String("error"))
            emit notice(QStringLiteral("the server refused to put %1 on the roster").arg(quoted(key)));
    });
    m_client.send(Stanza::presence(m_client.context(), "subscribe", key));
    // On the list at once; the server's push that follows confirms it.
    m_roster.addPending(key);
    forgetRosterVersion();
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
    if (!m_roster.contains(key))
        return Refusals::notListed(key, QStringLiteral("contact list"));
    Stanza set = iq("set");
    set.add("query", nsRoster).add("item").attr("jid", key).attr("subscription", "remove");
    request(set, [this, key](const XmlView& reply) {
        if (reply.attr("type") == QLatin1String("error"))
            emit notice(QStringLiteral("the server refused to take %1 off the roster").arg(quoted(key)));
    });
    m_roster.remove(key);
    m_conversations.end(key);
    forgetRosterVersion();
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
    request(Nicknames::publish(m_client.context(), m_client.nextId(), name), [this, name](const XmlView& reply) {
        if (reply.attr("type") != QLatin1String("result")) {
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
    const QString link = uri.toString(QUrl::FullyEncoded);
    // The user's own XMPP client holds the conversation; the address is one argument, never a command.
    switch (DesktopLink::open(link, QStringLiteral("x-scheme-handler/xmpp"))) {
    case DesktopLink::Outcome::Opened:
        break;
    case DesktopLink::Outcome::NoHandler:
        return fault(FaultNumber::NoHandler,
                     QStringLiteral("no program on this desktop opens xmpp: links, so the conversation with %1 cannot "
                                    "be opened: install a desktop XMPP client that handles them, such as Gajim or Dino")
                         .arg(quoted(key)));
    case DesktopLink::Outcome::NoOpener:
        return fault(FaultNumber::NotOffered,
                     QStringLiteral("cannot start xdg-open to open %1 in the desktop's XMPP client").arg(quoted(link)));
    }
    m_conversations.open(key);
    return {};
}
