// SPDX-License-Identifier: GPL-3.0-or-later
#include "FinchProcess.h"

#include "EndProcess.h"
#include "MessengerUserData.h"
#include "StandinProcess.h"
#include "ProsodyServer.h"
#include "PurpleBus.h"
#include "TestTime.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTest>

#include <csignal>

namespace {
// Creates the parent folders first, because QFile::open makes the file but not its directory. An
// existing file is emptied and rewritten, and the result is true only when every byte was
// accepted.
bool writeFile(const QString& path, const QByteArray& data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

// Escapes text for the XML built by hand here and gives UTF-8 bytes, so that it joins straight
// into the QByteArray fragments. A password holding an ampersand or an angle bracket would
// otherwise break accounts.xml.
QByteArray xml(const QString& text)
{
    return text.toHtmlEscaped().toUtf8();
}

// finch's process, as the bus daemon knows the owner of libpurple's service.
pid_t finchPid()
{
    // The pid has to come from the bus, because m_proc is ptyrun and finch is the program that
    // ptyrun was told to run.
    auto* bus = QDBusConnection::sessionBus().interface();
    const QDBusReply<uint> pid = bus->servicePid(PurpleBus::serviceName());
    // 0 stands for no known owner. Callers must test for it before kill(), where pid 0 means the
    // caller's whole process group.
    return pid.isValid() ? pid_t(pid.value()) : 0;
}
}

FinchProcess::FinchProcess()
{
    // Standard error arrives with standard output, so the one readAll() in start() picks up both
    // for the error text.
    m_proc.setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TERM"), QStringLiteral("xterm"));
    // Its home is the test's: nothing of the person's own Pidgin is read or written.
    env.insert(QStringLiteral("HOME"), m_dir.path());
    m_proc.setProcessEnvironment(env);
}

FinchProcess::~FinchProcess()
{
    stop();
}

// Must come before the first start(), since writeConfig() writes accounts.xml only once. The
// account is only collected in m_accounts here, while the certificate and the preferences go to
// disk at once.
void FinchProcess::setAccount(const ProsodyServer& server, const QString& user, const QString& password)
{
    // The resource is part of the account's name. account() looks the account up by this same
    // string, so the two must stay identical.
    m_username = server.jid(user) + QStringLiteral("/finch");
    // Auto-login is stored per user interface: gnt-purple is finch's section and gtk-gaim is
    // Pidgin's.
    m_accounts += " <account>\n"
                  "  <protocol>prpl-jabber</protocol>\n"
                  "  <name>" + xml(m_username) + "</name>\n"
                  "  <password>" + xml(password) + "</password>\n"
                  "  <settings>\n"
                  "   <setting name='connect_server' type='string'>127.0.0.1</setting>\n"
                  "   <setting name='port' type='int'>" + QByteArray::number(server.port()) + "</setting>\n"
                  "   <setting name='connection_security' type='string'>require_tls</setting>\n"
                  "  </settings>\n"
                  "  <settings ui='gnt-purple'>\n"
                  "   <setting name='auto-login' type='bool'>1</setting>\n"
                  "  </settings>\n"
                  "  <settings ui='gtk-gaim'>\n"
                  "   <setting name='auto-login' type='bool'>1</setting>\n"
                  "  </settings>\n"
                  " </account>\n";
    const QString purple = m_dir.filePath(QStringLiteral(".purple"));
    // libpurple checks the certificate against the name it connects to; a server it was once
    // told to accept is kept in this cache under that name, as Pidgin's "Accept" keeps it.
    QFile cert(server.certificateFile());
    if (cert.open(QIODevice::ReadOnly))
        writeFile(purple + QStringLiteral("/certificates/x509/tls_peers/127.0.0.1"), cert.readAll());
    // No conversation logs of the test's peers in the test's folder.
    writeFile(purple + QStringLiteral("/prefs.xml"),
              "<?xml version='1.0' encoding='UTF-8' ?>\n<pref version='1' name='/'>\n"
              " <pref name='purple'>\n  <pref name='logging'>\n"
              "   <pref name='log_ims' type='bool' value='0'/>\n"
              "   <pref name='log_chats' type='bool' value='0'/>\n"
              "   <pref name='log_system' type='bool' value='0'/>\n"
              "  </pref>\n </pref>\n</pref>\n");
}

// Collects the account and its buddy list in memory, so it too must come before the first start().
// Setting m_ircName also makes start() wait for this account.
void FinchProcess::addIrcAccount(quint16 port, const QString& nick, const QList<IrcBuddy>& buddies, const QString& channel)
{
    // libpurple names an IRC account nick@server and takes the server from that name, which is why
    // only the port appears in the settings.
    m_ircName = nick + QStringLiteral("@127.0.0.1");
    m_accounts += " <account>\n"
                  "  <protocol>prpl-irc</protocol>\n"
                  "  <name>" + xml(m_ircName) + "</name>\n"
                  "  <settings>\n"
                  "   <setting name='port' type='int'>" + QByteArray::number(port) + "</setting>\n"
                  "   <setting name='ssl' type='bool'>0</setting>\n"
                  "  </settings>\n"
                  "  <settings ui='gnt-purple'>\n"
                  "   <setting name='auto-login' type='bool'>1</setting>\n"
                  "  </settings>\n"
                  " </account>\n";
    for (const IrcBuddy& b : buddies) {
        m_blist += "   <contact><buddy account='" + xml(m_ircName) + "' proto='prpl-irc'><name>" + xml(b.name) + "</name>";
        // The alias element is left out when there is none, so the buddy goes by its plain name.
        if (!b.alias.isEmpty())
            m_blist += "<alias>" + xml(b.alias) + "</alias>";
        m_blist += "</buddy></contact>\n";
    }
    // The channel is stored as a chat of this account with finch's own autojoin setting, so finch
    // enters it once the account is connected.
    m_blist += "   <chat proto='prpl-irc' account='" + xml(m_ircName) + "'>\n"
               "    <component name='channel'>" + xml(channel) + "</component>\n"
               "    <setting name='gnt-autojoin' type='bool'>1</setting>\n"
               "   </chat>\n";
}

// With no auto-login setting the account is listed but not enabled. Its name is not kept, so
// start() does not wait for it.
void FinchProcess::addDisabledAccount(const QString& protocol, const QString& name)
{
    m_accounts += " <account>\n  <protocol>" + xml(protocol) + "</protocol>\n  <name>" + xml(name) + "</name>\n </account>\n";
}

void FinchProcess::writeConfig()
{
    // Once: afterwards they are finch's own, kept as it writes them.
    const QString purple = m_dir.filePath(QStringLiteral(".purple"));
    // A second start() finds the file and leaves it alone, so an account added after the first
    // start never reaches finch.
    if (!QFile::exists(purple + QStringLiteral("/accounts.xml")))
        writeFile(purple + QStringLiteral("/accounts.xml"),
              "<?xml version='1.0' encoding='UTF-8' ?>\n<account version='1.0'>\n" + m_accounts + "</account>\n");
    // Only the IRC buddies: the XMPP ones come from the server's roster.
    if (!m_blist.isEmpty() && !QFile::exists(purple + QStringLiteral("/blist.xml")))
        writeFile(purple + QStringLiteral("/blist.xml"), "<?xml version='1.0' encoding='UTF-8' ?>\n<purple version='1.0'>\n <blist>\n"
                                                        "  <group name='Buddies'>\n" + m_blist + "  </group>\n </blist>\n</purple>\n");
}

// Returns true once the bus knows the configured accounts and, with waitSignedIn, once they are
// connected too. On failure m_error holds the reason with the last 2000 characters of the
// terminal.
bool FinchProcess::start(bool waitSignedIn, int timeoutMs)
{
    writeConfig();
    // finch needs a terminal, which ptyrun provides. The first argument is the log that
    // terminalLog() reads, and the rest is finch's command line with its configuration folder.
    m_proc.start(QStringLiteral(CORVELLO_PTYRUN_EXE),
                 {m_dir.filePath(QStringLiteral("terminal.log")), QStringLiteral("finch"), QStringLiteral("-c"),
                  m_dir.filePath(QStringLiteral(".purple"))});
    if (!m_proc.waitForStarted(TestTime::bound(5000))) {
        m_error = QStringLiteral("ptyrun: %1").arg(m_proc.errorString());
        return false;
    }
    QDeadlineTimer deadline(TestTime::bound(timeoutMs));
    while (!deadline.hasExpired()) {
        if (!isRunning()) {
            m_error = QStringLiteral("finch ended: %1 %2").arg(QString::fromLocal8Bit(m_proc.readAll()), terminalLog().right(2000));
            return false;
        }
        // Every account it signs in to, when asked to wait for that.
        const int id = account();
        // -1 means no IRC account was configured, while 0 means one was configured but finch does
        // not know it yet.
        const int irc = m_ircName.isEmpty() ? -1 : ircAccount();
        // -1 passes as connected, so a test without IRC is not held up. A failed call gives 0 from
        // callInt(), which counts as not connected and is asked again on the next round.
        const auto connected = [](int a) { return a == -1 || (a != 0 && callInt(QStringLiteral("PurpleAccountIsConnected"), {a}) == 1); };
        if (id != 0 && irc != 0 && (!waitSignedIn || (connected(id) && connected(irc))))
            return true;
        QTest::qWait(50);
    }
    m_error = QStringLiteral("finch did not sign in: %1").arg(terminalLog().right(2000));
    return false;
}

// Lets finch end by itself, unlike stop(). A finch held by pause() cannot read the key, so this
// then runs into its timeout.
bool FinchProcess::quit(int timeoutMs)
{
    if (!isRunning())
        return true;
    // Alt+Q, finch's own key for quitting, typed on its terminal.
    m_proc.write("\x1bq");
    if (!m_proc.waitForFinished(TestTime::bound(timeoutMs))) {
        m_error = QStringLiteral("finch did not quit: %1").arg(terminalLog().right(2000));
        return false;
    }
    // The process being gone is not enough: the bus name must be free too, or a following start()
    // could meet the old service.
    return waitForService(false);
}

// The order matters: a held finch is killed first, then ptyrun is ended, then the bus name is
// awaited.
void FinchProcess::stop()
{
    if (!isRunning())
        return;
    if (m_paused) {
        // A held process takes no SIGTERM; this one is ended for good anyway.
        if (const pid_t pid = finchPid())
            ::kill(pid, SIGKILL);
        m_paused = false;
    }
    endProcess(m_proc, 10000);
    waitForService(false, 5000);
}

// Stops finch itself and not ptyrun. The held process keeps its bus name but answers nothing, so
// calls to it run until their timeout.
bool FinchProcess::pause()
{
    const pid_t pid = finchPid();
    if (!isRunning() || pid <= 0 || ::kill(pid, SIGSTOP) != 0)
        return false;
    m_paused = true;
    return true;
}

bool FinchProcess::resume()
{
    const pid_t pid = finchPid();
    if (!isRunning() || pid <= 0 || ::kill(pid, SIGCONT) != 0)
        return false;
    // Cleared only after SIGCONT was sent. If that fails, stop() still treats finch as held and
    // uses SIGKILL.
    m_paused = false;
    return true;
}

QDBusMessage FinchProcess::call(const QString& method, const QVariantList& args, int timeoutMs)
{
    return QDBusConnection::sessionBus().call(PurpleBus::call(PurpleBus::serviceName(), method, args), QDBus::Block,
                                              TestTime::bound(timeoutMs));
}

// A failed call and a real 0 look the same to the caller. The polling in start() relies on this:
// before the service is up, every lookup simply reads as not found.
int FinchProcess::callInt(const QString& method, const QVariantList& args)
{
    return PurpleBus::intOf(call(method, args)).value_or(0);
}

QString FinchProcess::callString(const QString& method, const QVariantList& args)
{
    return PurpleBus::stringOf(call(method, args)).value_or(QString());
}

QList<int> FinchProcess::callIds(const QString& method, const QVariantList& args)
{
    return PurpleBus::idsOf(call(method, args)).value_or(QList<int>());
}

// Polls for either direction: present true waits for the name to appear, false for it to go. qWait
// keeps the event loop running between the checks.
bool FinchProcess::waitForService(bool present, int timeoutMs)
{
    auto* bus = QDBusConnection::sessionBus().interface();
    QDeadlineTimer deadline(TestTime::bound(timeoutMs));
    while (!deadline.hasExpired()) {
        if (bus->isServiceRegistered(PurpleBus::serviceName()).value() == present)
            return true;
        QTest::qWait(20);
    }
    return false;
}

int FinchProcess::account() const
{
    return callInt(QStringLiteral("PurpleAccountsFind"), {m_username, QStringLiteral("prpl-jabber")});
}

int FinchProcess::ircAccount() const
{
    return callInt(QStringLiteral("PurpleAccountsFind"), {m_ircName, QStringLiteral("prpl-irc")});
}

// Asks for the ids first and then for each name in its own call, so a conversation closed in
// between shows up as an empty string.
QStringList FinchProcess::openIms() const
{
    QStringList names;
    for (const int conv : callIds(QStringLiteral("PurpleGetIms")))
        names << callString(QStringLiteral("PurpleConversationGetName"), {conv});
    return names;
}

// Gives the raw terminal output, control sequences included, or an empty string when the log
// cannot be opened.
QString FinchProcess::terminalLog() const
{
    QFile f(m_dir.filePath(QStringLiteral("terminal.log")));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll());
}

PurpleBridgeProcess::PurpleBridgeProcess()
{
    m_proc.setProcessChannelMode(QProcess::MergedChannels);
}

PurpleBridgeProcess::~PurpleBridgeProcess()
{
    stop();
}

// Reports no failure itself; a program that did not start shows up in waitServing() or
// waitSignedIn(). The old output is dropped so that messages speak of this run only.
void PurpleBridgeProcess::launch(const QStringList& args)
{
    m_output.clear();
    m_proc.start(QStringLiteral(CORVELLO_PURPLE_EXE), args);
    m_proc.waitForStarted(TestTime::bound(5000));
    // Closing the write channel gives the program end of file on its standard input.
    m_proc.closeWriteChannel();
}

bool PurpleBridgeProcess::waitServing(int timeoutMs)
{
    if (StandinProcess::waitForService(true, timeoutMs))
        return true;
    m_error = QStringLiteral("corvello-purple does not serve: %1").arg(output());
    return false;
}

bool PurpleBridgeProcess::waitSignedIn(int timeoutMs)
{
    QDeadlineTimer deadline(TestTime::bound(timeoutMs));
    auto bus = QDBusConnection::sessionBus();
    while (!deadline.hasExpired()) {
        // Checked on every round, so a program that has ended fails at once with its output
        // instead of using up the whole timeout.
        if (m_proc.state() != QProcess::Running) {
            m_error = QStringLiteral("corvello-purple ended: %1").arg(output());
            return false;
        }
        QDBusReply<int> state =
            bus.call(MessengerBus::call(MessengerBus::interface, QStringLiteral("LocalState")), QDBus::Block,
                     TestTime::bound(2000));
        // Both an error reply and the state 1 mean asking again; any other valid state ends the
        // wait.
        if (state.isValid() && state.value() != 1)
            return true;
        QTest::qWait(20);
    }
    m_error = QStringLiteral("corvello-purple did not sign in: %1").arg(output());
    return false;
}

void PurpleBridgeProcess::stop()
{
    if (m_proc.state() == QProcess::NotRunning)
        return;
    endProcess(m_proc);
    StandinProcess::waitForService(false);
}

// readAll() empties the process's buffer, so the text is gathered in m_output and repeated calls
// still return everything since launch().
QString PurpleBridgeProcess::output()
{
    m_output += QString::fromLocal8Bit(m_proc.readAll());
    return m_output;
}
