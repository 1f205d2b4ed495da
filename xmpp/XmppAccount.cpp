// SPDX-License-Identifier: GPL-3.0-or-later
#include "XmppAccount.h"

#include "Capabilities.h"
#include "Jid.h"
#include "Nicknames.h"
#include "Refusals.h"
#include "Values.h"
#include "XmppNamespaces.h"

using Values::quoted;

// The account's connection and the plumbing of its requests, and the bus calls that need no
// room of their own. The roster, presence and messages live beside it, in XmppAccountRoster.cpp,
// XmppAccountPresence.cpp and XmppAccountMessages.cpp.

namespace {

QString localPart(const QString& jid)
{
    const qsizetype at = jid.indexOf(u'@');
    return at < 0 ? jid : jid.left(at);
}

// The bare JID (or domain) a request goes to; the account's own when it names none.
QString addresseeKey(const QString& to, const QString& account)
{
    // This key must be built the same way as the one onIq takes from a reply's sender, or genuine
    // answers would be dropped. A request to "example.org" waits for "example.org", one without an
    // addressee for the account's bare JID.
    return to.isEmpty() ? account : Jid::parse(to).bareKey();
}

} // namespace

bool XmppAccount::isBareJid(const QString& jid)
{
    const Jid j = Jid::parse(jid);
    return j.isValid() && j.isBare() && !j.local.isEmpty() && Values::isWellFormedAddress(jid);
}

// Each initializer reads the member before it: m_jid comes from the moved-in m_settings, and
// m_cache from m_jid. Members are initialized in the order the class declares them, so m_settings,
// m_jid and m_cache must keep that order in the header.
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
        // A retry already scheduled when the account stops still fires; this check makes it do
        // nothing.
        if (!m_stopped)
            m_client.connectToServer(m_settings);
    });
    m_cacheWrite.setSingleShot(true);
    connect(&m_cacheWrite, &QTimer::timeout, this, &XmppAccount::writeCache);
}

XmppAccount::~XmppAccount()
{
    // A write still waiting on the timer would be lost with the object, so it is done now.
    if (m_cacheWrite.isActive())
        writeCache();
}

// The cached roster goes in before connecting, because onSignedIn offers its version to the
// server. A cache that is absent without a stated problem is passed over in silence.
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
    // Set before connecting, so that a failure reported during the call replaces this sentence and
    // is not overwritten by it.
    setProblem(SignInProblem::signingIn(m_jid, XmppClient::serverName(m_settings)));
    m_client.connectToServer(m_settings);
}

void XmppAccount::waitForPassword()
{
    setProblem(SignInProblem::waitingForSecretStore(m_jid));
    emit notice(m_problem.sentence);
}

void XmppAccount::refuse(const SignInProblem& problem)
{
    // Set first, so that a pending retry can no longer connect. The problem follows before the
    // signals, so a listener that asks signInProblem() already gets the reason.
    m_stopped = true;
    setProblem(problem);
    emit notice(problem.sentence);
    emit refused(problem.sentence);
}

// The connection is authenticated, but m_signedIn stays false here: finishSignIn sets it. Until
// then bus calls are still refused and touch() announces nothing.
void XmppAccount::onSignedIn()
{
    // setNick measures from here: a contact's first nickname within 10000 ms counts as the name as
    // it stands, not as a change.
    m_signedInAt.start();
    // The feature loop below can only turn these on, so what an earlier connection offered has to
    // be cleared here.
    m_canInvisible = false;
    m_canBlock = false;
    m_settling = true;
    // Sent without a handler, so nothing is kept in m_pending and onIq drops the answer, whether
    // result or error.
    Stanza carbons = iq("set");
    carbons.add("enable", Ns::carbons);
    request(carbons);

    Stanza disco = iq("get", m_domain);
    disco.add("query", Ns::discoInfo);
    // Runs for an error reply too. Without features in it both flags stay false, and the block
    // list is not asked for.
    request(disco, [this](const XmlView& reply) {
        for (XmlView f = reply.child("query", Ns::discoInfo).firstChild(); f; f = f.next()) {
            if (!f.isNamed("feature"))
                continue;
            const QString var = f.attr("var");
            m_canInvisible = m_canInvisible || var == QLatin1String(Ns::invisible);
            m_canBlock = m_canBlock || var == QLatin1String(Ns::blocking);
        }
        if (!m_canBlock)
            return;
        Stanza get = iq("get");
        get.add("blocklist", Ns::blocking);
        request(get, [this](const XmlView& list) {
            // The reply carries the whole list, so clearing first also drops entries that were
            // unblocked elsewhere while the account was away.
            m_blocked.clear();
            m_blocked.apply(list.child("blocklist", Ns::blocking), true, m_checks);
            touch();
        });
    });

    Stanza roster = iq("get");
    Element query = roster.add("query", Ns::roster);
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

// m_signedIn must be set before touch(), which emits listsChanged only while signed in. Settling
// goes on after this; endSettling announces the account's own state.
void XmppAccount::finishSignIn(bool fromCache)
{
    m_signedIn = true;
    m_everSignedIn = true;
    // Reset here and not in onSignedIn, so a connection that drops before the sign-in is finished
    // still lengthens the wait.
    m_backoff.reset();
    setProblem({});
    emit notice(QStringLiteral("signed in as %1 (%2 contacts, %3)")
                    .arg(m_jid)
                    .arg(m_roster.size())
                    .arg(fromCache ? QStringLiteral("roster from the cache") : QStringLiteral("roster fetched")));
    touch();
}

void XmppAccount::endSettling()
{
    // Makes a second call harmless: the local state is announced at most once for each sign-in.
    if (!m_settling)
        return;
    m_settling = false;
    if (m_signedIn)
        emit localStateChangeResult(0, m_state, m_jid);
}

void XmppAccount::setProblem(const SignInProblem& problem)
{
    // The signal carries only the sentence, so an unchanged one is not announced again. The kind
    // is stored even so, because onDisconnected decides by it.
    if (problem.sentence == m_problem.sentence) {
        m_problem = problem;
        return;
    }
    m_problem = problem;
    emit signInProblemChanged(m_problem.sentence);
}

// Also runs when an attempt fails before the sign-in was complete; then the state is cleared but
// nothing is announced. m_wantedState is left alone.
void XmppAccount::signOutLocally()
{
    const bool was = m_signedIn;
    m_signedIn = false;
    m_settling = false;
    m_state = 1;
    m_conversations.clear();
    // Answers to these cannot arrive on a later connection. The handlers are dropped without being
    // called.
    m_pending.clear();
    m_roster.signOutAll();
    if (was) {
        // With m_signedIn already false this raises the version but emits no listsChanged.
        touch();
        emit localStateChangeResult(0, 1, m_jid);
    }
}

// Ends in one of three ways: stopped earlier, stopped now because trying again cannot help, or a
// retry scheduled. A deliberate SignedOut reason is kept over whatever the closing connection
// reports.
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
        // Only an account that has never been signed in reports refused(); after that, the notice
        // and the problem sentence tell it.
        if (!m_everSignedIn)
            emit refused(problem.sentence);
        return;
    }
    // The delay is in milliseconds and shown in seconds: 1500 reads as "1.5 s".
    const int delay = m_backoff.next();
    emit notice(QStringLiteral("%1 (trying again in %2 s)").arg(problem.sentence).arg(delay / 1000.0));
    m_retry.start(delay);
}

Stanza XmppAccount::iq(const char* type, const QString& to)
{
    return Stanza::iq(m_client.context(), type, m_client.nextId(), to);
}

// The handler is stored under the stanza's own id before sending. It runs at most once, for an
// error as well as a result, so it must check the type where that matters; it does not run if the
// connection ends first.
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

// Answers to our own requests are settled first. After that every get or set is answered, with an
// error when nothing here handles it, as XMPP requires; other types are dropped.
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
        // Taken out and erased before the call, because a handler may itself call request(), as
        // the feature handler does. That insertion could invalidate the iterator.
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
    if (type == QLatin1String("set") && ns == QLatin1String(Ns::roster)) {
        if (!fromAccount) {
            m_checks.ignored("a roster push not from the account's bare JID, from", from);
            m_client.send(Stanza::error(ctx, iq, "cancel", "service-unavailable"));
            return;
        }
        onRosterPush(payload);
        m_client.send(Stanza::result(ctx, iq));
        return;
    }
    // A block push from anyone else fails this condition and falls through to the error at the
    // end.
    if (type == QLatin1String("set") && ns == QLatin1String(Ns::blocking) && fromAccount) {
        if (m_blocked.apply(payload, payload.isNamed("block"), m_checks))
            touch();
        m_client.send(Stanza::result(ctx, iq));
        return;
    }
    // Answered whoever asks, as is the ping below; neither depends on fromAccount.
    if (type == QLatin1String("get") && ns == QLatin1String(Ns::discoInfo)) {
        m_capsQueried = true;
        m_client.send(Capabilities::discoReply(ctx, iq));
        return;
    }
    if (type == QLatin1String("get") && ns == QLatin1String(Ns::ping)) {
        m_client.send(Stanza::result(ctx, iq));
        return;
    }
    if (type == QLatin1String("get") || type == QLatin1String("set"))
        m_client.send(Stanza::error(ctx, iq, "cancel", "service-unavailable"));
}

// The version also rises while signed out, so a number read earlier does not match lists that have
// changed since. The touch() in finishSignIn then announces such changes together.
void XmppAccount::touch()
{
    ++m_version;
    if (m_signedIn)
        emit listsChanged(m_version);
}

// The published nickname wins over the roster's name, and that over the local part. setNick
// compares this before and after a change, so a nickname equal to the name already shown raises no
// event.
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

// An address not in the roster is no failure: it comes back as its own name in state 1, which
// launchConversation then refuses as offline.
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
    // A Status tests true when it holds a refusal, and an empty one means go on.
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

Result<MessengerUserData> XmppAccount::user(const QString& address, const QString& service) const
{
    QString key;
    // The checks run left to right and the first refusal is returned. The address check also fills
    // key, which busUser needs below.
    if (Status s = requireSignedIn(); s || (s = checkAddress(address, &key)) || (s = checkService(service)))
        return *s;
    return busUser(key);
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

// An empty Status means only that the request was sent. The new name takes effect when the
// server's result arrives, and friendlyNameChangeResult reports it then.
Status XmppAccount::setAccountName(const QString& service, const QString& name)
{
    if (Status s = requireSignedIn(); s || (s = checkService(service)))
        return s;
    if (Status s = Refusals::checkName(name))
        return s;
    // The name is captured by value, since the caller's string may be gone when the reply comes.
    request(Nicknames::publish(m_client.context(), m_client.nextId(), name), [this, name](const XmlView& reply) {
        if (reply.attr("type") != QLatin1String("result")) {
            emit notice(QStringLiteral("the server refused the nickname %1").arg(quoted(name)));
            return;
        }
        // Read when the reply comes, not when the call is made: with renames from A to B and then
        // C under way, the second reports B as the previous name. The assignment must precede
        // busUser, which reads m_ownName.
        const QString previous = m_ownName;
        m_ownName = name;
        emit friendlyNameChangeResult(0, busUser(m_jid), previous);
    });
    return {};
}
