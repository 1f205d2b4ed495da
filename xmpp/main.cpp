// SPDX-License-Identifier: GPL-3.0-or-later
#include "AccountFile.h"
#include "AccountStore.h"
#include "Console.h"
#include "CorvelloVersion.h"
#include "MessengerService.h"
#include "MessengerUserData.h"
#include "QuitOnSignal.h"
#include "RegularFile.h"
#include "ServeOnBus.h"
#include "Secret.h"
#include "SignInProblem.h"
#include "Values.h"
#include "XmppAccount.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusError>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <cerrno>
#include <cstdio>
#include <sys/prctl.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Exit codes of a command-line bridge that signs in to an XMPP account and serves it on the
// session bus as a messenger. main picks a subcommand by the first argument, and serve and
// accountCommand give back one of these codes as the process's own. Arguments are checked first,
// then the password is obtained, and only then does a client or account start and the event loop
// run. The password lives in one Secret owned by main and is handed down by pointer, so it
// outlives whatever uses it. Helpers that return a code use Done for "carry on", and their callers
// pass anything else straight up.
enum Exit { Done = 0, Refused = 1, BadArguments = 2 };

// The help text, which main prints both when help is asked for and when there are no arguments at
// all; a new option has to be added here by hand as well as in the parsing.
QString overview()
{
    return QStringLiteral(
        "Usage: corvello-xmpp serve [--jid JID] [--server HOST[:PORT]] [--ca-file FILE] [--password-stdin]\n"
        "                           [--log-calls]\n"
        "  or:  corvello-xmpp account set JID [--password-stdin]\n"
        "  or:  corvello-xmpp account check JID [--server HOST[:PORT]] [--ca-file FILE] [--password-stdin]\n"
        "  or:  corvello-xmpp account show\n"
        "  or:  corvello-xmpp --help | --version\n"
        "  serve        signs in to the XMPP account and serves it on the session bus as the\n"
        "               messenger, until SIGTERM, SIGHUP or SIGINT\n"
        "    --jid JID          another account than the one set up\n"
        "    --server HOST[:PORT]  where to connect, when DNS does not say (the certificate must\n"
        "                       still name the JID's domain)\n"
        "    --ca-file FILE     also trust certificates issued by this CA (a private server)\n"
        "    --password-stdin   read the password from standard input instead of the secret\n"
        "                       store, for scripts and tests where no secret store runs; it is\n"
        "                       kept in memory only\n"
        "    --log-calls        writes every call received on the bus to standard error, one\n"
        "                       a line (long arguments cut); nothing is kept otherwise\n"
        "  account set  keeps JID in the settings and asks for its password on the terminal,\n"
        "               which goes to the desktop's secret store\n"
        "    --password-stdin   read the password from standard input (a pipe) instead of\n"
        "                       asking; it goes to the secret store all the same\n"
        "  account check signs in once and out again, and prints one sentence: that it signed\n"
        "               in (exit code 0) or why not (exit code 1); the options are serve's, and\n"
        "               without --password-stdin the password is the secret store's\n"
        "  account show prints the JID that is set up\n"
        "\n"
        "  -h, --help   print this help and exit\n"
        "  --version    print the version and exit\n");
}

// Without echo, from the terminal that standard input is; the line break is not part of it.
QString askPassword(const QString& prompt)
{
    // The prompt goes to standard error, which keeps it out of standard output when that is
    // redirected, and is flushed so that it shows before the read blocks.
    std::fputs(prompt.toLocal8Bit().constData(), stderr);
    std::fflush(stderr);
    termios old{};
    ::tcgetattr(STDIN_FILENO, &old);
    // A changed copy, so that the untouched settings in old can be put back afterwards. TCSAFLUSH
    // also drops input typed before the switch, which therefore does not end up in the password.
    termios silent = old;
    // Just the echo bit is cleared: line editing and Ctrl+C keep working while the password is
    // typed.
    silent.c_lflag &= ~tcflag_t(ECHO);
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &silent);
    QByteArray line;
    // c is an int because EOF has to stay distinct from every byte value. End of input finishes
    // the password just as Enter does, so the result can be empty.
    for (int c; (c = std::fgetc(stdin)) != EOF && c != '\n';)
        line.append(char(c));
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &old);
    // With echo off the person's Enter did not move the cursor, so the next message would
    // otherwise follow on the prompt's line.
    std::fputc('\n', stderr);
    QString password = QString::fromLocal8Bit(line);
    // Overwrites the typed bytes once they are decoded. The returned string is the caller's to
    // wipe, as accountSet does after saving.
    line.fill('\0');
    return password;
}

// Read straight into its buffer, in bounded steps, so no copy is left behind in a grown one.
bool readStdinPassword(Secret* password)
{
    // The buffer has its full size from the start and never grows; input past 4096 bytes is not
    // read.
    constexpr qsizetype most = 4096;
    QByteArray data(most, '\0');
    qsizetype used = 0;
    // A line break does not end this loop: it goes on until the writer closes the pipe, a read
    // fails or the buffer is full.
    while (used < most) {
        const ssize_t n = ::read(STDIN_FILENO, data.data() + used, size_t(most - used));
        // A signal that arrives during the read is no end of input, so the read is tried again.
        if (n < 0 && errno == EINTR)
            continue;
        // Zero is end of input and a negative value an error. Either way, what has arrived so far
        // is what gets used.
        if (n <= 0)
            break;
        used += n;
    }
    const qsizetype newline = data.left(used).indexOf('\n');
    // The first line alone counts, without its line ending: for "abc\r\n", used is 5 and newline
    // is 4, and dropping the '\r' leaves a length of 3. Other trailing characters, spaces
    // included, stay part of the password.
    qsizetype length = newline < 0 ? used : newline;
    while (length > 0 && data.at(length - 1) == '\r')
        --length;
    QByteArray bytes(data.constData(), length);
    Secret::wipe(data);
    password->take(bytes);
    // An input that starts with a line break gives length 0 and so false, just like no input at
    // all.
    return !password->isEmpty();
}

// For tests only: shorter waits, so a dead server is noticed in seconds. The defaults are the
// real ones; the setting is "SIGNIN,IDLE,ANSWER[,MAXSTANZABYTES[,MAXPASS[,MAXLIBRARYBYTES]]]" in
// milliseconds and bytes.
void applyTestTimeouts(XmppClient::Settings* settings)
{
    // Unset and empty are the same here: the settings keep their defaults.
    const QByteArray value = qgetenv("CORVELLO_XMPP_TEST_TIMEOUTS");
    if (value.isEmpty())
        return;
    const QList<QByteArray> parts = value.split(',');
    // A field that is missing, is no number, or is zero or negative keeps its present value. With
    // "2000,,500" signInMs becomes 2000, idleMs stays, answerMs becomes 500 and the three sizes
    // and limits after them stay. The cast gives each field its own type back.
    const auto number = [&](int i, auto fallback) {
        bool ok = false;
        const qint64 n = i < parts.size() ? parts.at(i).toLongLong(&ok) : 0;
        return ok && n > 0 ? decltype(fallback)(n) : fallback;
    };
    settings->timeouts.signInMs = number(0, settings->timeouts.signInMs);
    settings->timeouts.idleMs = number(1, settings->timeouts.idleMs);
    settings->timeouts.answerMs = number(2, settings->timeouts.answerMs);
    settings->maxStanzaBytes = number(3, settings->maxStanzaBytes);
    settings->maxPassMs = number(4, settings->maxPassMs);
    settings->maxLibraryBytes = number(5, settings->maxLibraryBytes);
}

// The options serve and account check share: where to connect, what to trust, where the
// password comes from; --jid only where the JID is not given before them. False when one is
// wrong, said on standard error.
bool parseConnection(const QString& command, const QStringList& args, bool jidOption, XmppClient::Settings* settings,
                     bool* passwordStdin, bool* logCalls = nullptr)
{
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args.at(i);
        // Takes the argument after the option and moves i onto it, so the loop's own ++i then
        // steps past both. For "--server example.org", i goes from 0 to 1 here and to 2 in the
        // loop. The reference a was bound earlier and still names the option.
        const auto value = [&]() -> std::optional<QString> {
            // The option was the last argument, so there is nothing to take.
            if (i + 1 >= args.size()) {
                printError(QStringLiteral("%1: %2 needs a value; corvello-xmpp --help").arg(command, a));
                return std::nullopt;
            }
            return args.at(++i);
        };
        // An option the calling command does not have fails its condition and ends in the
        // unknown-argument branch: --log-calls when logCalls is null, --jid when jidOption is
        // false.
        if (a == QLatin1String("--password-stdin")) {
            *passwordStdin = true;
        } else if (logCalls && a == QLatin1String("--log-calls")) {
            *logCalls = true;
        } else if ((jidOption && a == QLatin1String("--jid")) || a == QLatin1String("--server")
                   || a == QLatin1String("--ca-file")) {
            const std::optional<QString> v = value();
            if (!v)
                return false;
            if (a == QLatin1String("--jid")) {
                settings->jid = *v;
            } else if (a == QLatin1String("--ca-file")) {
                // Read by the TLS library when it connects: a FIFO there would hold it for ever.
                if (const RegularFile::Standing standing = RegularFile::look(*v); standing.kind != RegularFile::Kind::Regular) {
                    // A standing that is usable but not a regular file is reported as "there is
                    // none"; for the others, describe gives the reason.
                    printError(QStringLiteral("%1: cannot read the CA file %2 (%3)")
                                   .arg(command, Values::quoted(*v), standing.usable() ? QStringLiteral("there is none")
                                                                                       : RegularFile::describe(standing)));
                    return false;
                }
                // Checked now so that a permission problem is reported by file name as a bad
                // argument, before any connection is tried.
                if (!QFileInfo(*v).isReadable()) {
                    printError(QStringLiteral("%1: cannot read the CA file %2").arg(command, Values::quoted(*v)));
                    return false;
                }
                settings->caFile = *v;
            } else {
                // Split at the last colon: "example.org:5223" gives host "example.org" and port
                // 5223. Without a colon the whole value is the host and the port setting is left
                // as it was.
                const qsizetype colon = v->lastIndexOf(u':');
                settings->host = colon < 0 ? *v : v->left(colon);
                if (colon >= 0) {
                    bool ok = false;
                    const uint port = v->mid(colon + 1).toUInt(&ok);
                    // The range is checked while the number is still a uint, since narrowing to
                    // quint16 would turn 65536 into 0. "example.org:" fails as well, because an
                    // empty text is no number.
                    if (!ok || port == 0 || port > 65535) {
                        printError(QStringLiteral("%1: %2 is not HOST:PORT").arg(command, Values::quoted(*v)));
                        return false;
                    }
                    settings->port = quint16(port);
                }
            }
        } else {
            printError(QStringLiteral("%1: unknown argument %2; corvello-xmpp --help").arg(command, Values::quoted(a)));
            return false;
        }
    }
    return true;
}

// The command name only prefixes the message. serve calls this after it has settled where the JID
// comes from, so one read from the settings file has to pass the same test as one given with
// --jid.
bool checkJid(const QString& command, const QString& jid)
{
    if (XmppAccount::isBareJid(jid))
        return true;
    printError(QStringLiteral("%1: %2 is not a bare JID such as sam@example.org").arg(command, Values::quoted(jid)));
    return false;
}

// The password from a pipe; typed on a terminal it would show, which is what `account set` is for.
int passwordFromPipe(const QString& command, Secret* password)
{
    // Tested before any read, so nobody is left typing a visible password at a silent program.
    if (::isatty(STDIN_FILENO)) {
        printError(QStringLiteral("%1: --password-stdin reads a pipe, not a terminal; corvello-xmpp account set JID").arg(command));
        return BadArguments;
    }
    if (!readStdinPassword(password)) {
        printError(QStringLiteral("%1: no password on standard input").arg(command));
        return BadArguments;
    }
    return Done;
}

// From a pipe, or else from the secret store.
int obtainPassword(const QString& command, bool passwordStdin, const QString& jid, Secret* password)
{
    if (passwordStdin)
        return passwordFromPipe(command, password);
    // Installed before the lookup, which may have to wait for the person to unlock the store. The
    // command is captured by value so that the callback does not depend on this call's argument.
    AccountStore::setWaitNotice([command](const QString& sentence) {
        printError(QStringLiteral("%1: %2 (Ctrl+C gives up)").arg(command, sentence));
    });
    QString error;
    // A store that gives no password is Refused, whereas a missing password on the pipe is
    // BadArguments: the first is the desktop's answer, the second a wrong call.
    if (!AccountStore::password(jid, password, &error)) {
        printError(QStringLiteral("%1: cannot read the password of %2: %3").arg(command, jid, error));
        return Refused;
    }
    return Done;
}

// Where the JID goes once the password is in the secret store; false, said, when it cannot.
bool settingsWritable()
{
    // An empty reason means the file can be written. accountSet asks before it prompts, so a
    // password is not stored and then left without its JID.
    if (const QString why = AccountFile::unwritable(); !why.isEmpty()) {
        printError(QStringLiteral("account: nothing changed: the settings file %1 cannot be written: %2")
                       .arg(Values::quoted(AccountFile::path()), why));
        return false;
    }
    return true;
}

// Expects what accountCommand has already checked: the JID, then at most --password-stdin, which
// is why the count of arguments is enough to tell. The JID, the password's source, the settings
// file and the secret store are checked in that order, and nothing is saved until they pass.
int accountSet(const QStringList& args, Secret* piped)
{
    const QString jid = args.at(0);
    const bool passwordStdin = args.size() == 2;
    if (!checkJid(QStringLiteral("account"), jid))
        return BadArguments;
    if (passwordStdin) {
        if (const int rc = passwordFromPipe(QStringLiteral("account"), piped); rc != Done)
            return rc;
    } else if (!::isatty(STDIN_FILENO)) {
        // A call that can never succeed says so first, whatever the desktop has running.
        printError(QStringLiteral("account: the password is asked on a terminal; run it in one"));
        return BadArguments;
    }
    // Asked for nothing that cannot be kept.
    if (!settingsWritable())
        return Refused;
    if (!AccountStore::hasSecretStore()) {
        printError(QStringLiteral("account: %1").arg(SignInProblem::noSecretStore().sentence));
        return Refused;
    }
    QString password;
    if (passwordStdin) {
        // Piped bytes are taken as UTF-8, while askPassword decodes by the terminal's locale. The
        // Secret is cleared as soon as the string exists, as it is not needed again.
        password = QString::fromUtf8(piped->data());
        piped->clear();
    } else {
        password = askPassword(QStringLiteral("Password for %1: ").arg(jid));
    }
    // The pipe has already turned down an empty password, so this is chiefly for Enter pressed
    // alone at the prompt.
    if (password.isEmpty()) {
        printError(QStringLiteral("account: an empty password; nothing changed"));
        return BadArguments;
    }
    AccountStore::setWaitNotice([](const QString& sentence) {
        printError(QStringLiteral("account: %1 (Ctrl+C gives up)").arg(sentence));
    });
    QString error;
    const bool saved = AccountStore::save(jid, password, &error);
    // Wiped before the result is looked at, so the failure path does not skip it.
    Secret::wipe(password);
    if (!saved) {
        printError(QStringLiteral("account: nothing changed: %1").arg(error));
        return Refused;
    }
    printOut(QStringLiteral("account set: %1\n").arg(jid));
    return Done;
}

// Signs in once, as the bridge would, and out again: the one sentence says how it went.
int accountCheck(const QStringList& args, Secret* password)
{
    const QString command = QStringLiteral("account check");
    XmppClient::Settings settings;
    applyTestTimeouts(&settings);
    bool passwordStdin = false;
    // The JID has to come first; an option in its place gets the usage line instead of being taken
    // for a JID.
    if (args.isEmpty() || args.first().startsWith(QLatin1String("--"))) {
        printError(QStringLiteral("account: usage: corvello-xmpp account check JID [--server HOST[:PORT]] [--ca-file FILE] "
                                  "[--password-stdin]"));
        return BadArguments;
    }
    settings.jid = args.first();
    // The JID is cut off before the options are parsed, and --jid is refused here because the JID
    // has already been given.
    if (!parseConnection(command, args.mid(1), false, &settings, &passwordStdin) || !checkJid(command, settings.jid))
        return BadArguments;
    if (const int rc = obtainPassword(command, passwordStdin, settings.jid, password); rc != Done)
        return rc;
    // The Secret belongs to main and so outlives the client declared below.
    settings.password = password;
    settings.passwordKept = !passwordStdin;
    // A resource of its own, so the check never takes the running bridge's place.
    settings.resource = QStringLiteral("corvello-check");
    XmppClient client;
    // Tells the two kinds of disconnect apart: before sign-in the problem is the answer to print,
    // after it the disconnect is the expected end and prints nothing more.
    bool signedIn = false;
    // Refused until sign-in succeeds, so being ended by a signal before that also gives exit code
    // 1.
    int rc = Refused;
    // The handlers capture locals by reference, which holds because the event loop runs inside
    // this function. Both are connected before connectToServer, so an early result is not missed.
    QObject::connect(&client, &XmppClient::signedIn, &client, [&] {
        signedIn = true;
        rc = Done;
        printOut(QStringLiteral("Signed in as %1.\n").arg(settings.jid));
        // Normally leads to the disconnected handler, which quits the loop; the timer is the other
        // way out.
        client.disconnectFromServer();
        // A server that never closes the stream does not hold the answer back.
        QTimer::singleShot(5000, &client, [] { QCoreApplication::quit(); });
    });
    QObject::connect(&client, &XmppClient::disconnected, &client, [&](const SignInProblem& problem) {
        if (!signedIn)
            printOut(problem.sentence + u'\n');
        QCoreApplication::quit();
    });
    quitOnTerminate(&client);
    client.connectToServer(settings);
    QCoreApplication::exec();
    // The event loop's own code is dropped: quit() makes it 0 even when sign-in failed.
    return rc;
}

int accountCommand(const QStringList& args, Secret* password)
{
    // Matches "show" with nothing after it; "show" with a further argument falls through to the
    // checks below and ends in the usage message.
    if (args.size() == 1 && args.first() == QLatin1String("show")) {
        QString problem;
        // A problem with the settings file is reported but does not end the command by itself; the
        // empty JID check below decides the exit code.
        const QString jid = AccountStore::jid(&problem);
        if (!problem.isEmpty())
            printError(QStringLiteral("account: ignoring the settings file %1: %2").arg(Values::quoted(AccountFile::path()), problem));
        if (jid.isEmpty()) {
            printError(QStringLiteral("account: none set up; corvello-xmpp account set JID"));
            return Refused;
        }
        printOut(jid + u'\n');
        return Done;
    }
    // Handled before the argument count is tested, since check takes options of its own and can be
    // of varying length.
    if (!args.isEmpty() && args.first() == QLatin1String("check"))
        return accountCheck(args.mid(1), password);
    const bool setArgs = args.size() == 2 || (args.size() == 3 && args.at(2) == QLatin1String("--password-stdin"));
    if (!setArgs || args.first() != QLatin1String("set")) {
        printError(QStringLiteral("account: usage: corvello-xmpp account set JID [--password-stdin] | account check JID ... "
                                  "| account show"));
        return BadArguments;
    }
    return accountSet(args.mid(1), password);
}

// Settles the JID and where the password comes from, then takes the bus name, then starts the
// account. Failures up to the bus name return directly; later ones go through rc and the event
// loop.
int serve(const QStringList& args, Secret* password)
{
    XmppClient::Settings settings;
    applyTestTimeouts(&settings);
    bool passwordStdin = false;
    bool logCalls = false;
    if (!parseConnection(QStringLiteral("serve"), args, true, &settings, &passwordStdin, &logCalls))
        return BadArguments;
    // A JID from --jid wins, and the settings file is then not read at all.
    if (settings.jid.isEmpty()) {
        QString problem;
        settings.jid = AccountStore::jid(&problem);
        if (!problem.isEmpty())
            printError(QStringLiteral("serve: ignoring the settings file %1: %2").arg(Values::quoted(AccountFile::path()), problem));
    }
    if (settings.jid.isEmpty()) {
        printError(QStringLiteral("serve: no account set up; corvello-xmpp account set JID"));
        return BadArguments;
    }
    if (!checkJid(QStringLiteral("serve"), settings.jid))
        return BadArguments;
    if (passwordStdin) {
        // The pipe is read in full here, before the bus is touched, so account.start() further
        // down already has its password.
        if (const int rc = passwordFromPipe(QStringLiteral("serve"), password); rc != Done)
            return rc;
    } else if (!AccountStore::hasSecretStore()) {
        // Nothing to wait for: no store runs, and none can be started on this bus.
        printError(QStringLiteral("serve: cannot read the password of %1: %2")
                       .arg(settings.jid, SignInProblem::noSecretStore().sentence));
        return Refused;
    }
    // The same Secret that readPassword is given further down: on the secret store path it has not
    // been filled yet, which is why start() waits for the callback.
    settings.password = password;
    settings.passwordKept = !passwordStdin;

    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        printError(QStringLiteral("serve: no session bus to serve on (%1)").arg(bus.lastError().message()));
        return Refused;
    }
    // Qt D-Bus can only marshal custom types it has been told of, so this comes before the service
    // can receive a call.
    registerMessengerBusTypes();
    // Declared before the service that refers to it, and so destroyed after it.
    XmppAccount account(settings);
    MessengerService service(account);
    if (logCalls)
        service.setRecording(MessengerService::Recording::Print);
    // Caught before the name is taken: whoever sees it on the bus may end the bridge at once.
    quitOnTerminate(&account);
    const QString name = MessengerBus::serviceName();
    if (!serveOnBus(bus, &service, QStringLiteral("another messenger")))
        return Refused;
    // Stays Done unless the account is refused; the handler below sets it by reference and this
    // function reads it after the loop.
    int rc = Done;
    QObject::connect(&account, &XmppAccount::notice, &account, [](const QString& line) { printError(QStringLiteral("serve: ") + line); });
    // Connected before start() and waitForPassword(), so nothing those calls set off goes unheard.
    QObject::connect(&account, &XmppAccount::refused, &account, [&rc](const QString&) {
        rc = Refused;
        QCoreApplication::quit();
    });
    quitWithBus(bus);
    if (passwordStdin) {
        account.start();
    } else {
        // On the bus before the password is asked for: a locked store asks the person on the
        // screen, which can take a while, and meanwhile the account is signed out saying why.
        account.waitForPassword();
        // Copied into the callback by value, as the answer comes later, from the event loop.
        const QString jid = settings.jid;
        // Returns without waiting; the loop below keeps serving the bus until the callback runs.
        // An empty error means the password has been read and the account can start, any other
        // text becomes the sentence given to refuse().
        AccountStore::readPassword(jid, password, &account, [&account, jid](const QString& error) {
            if (error.isEmpty())
                account.start();
            else
                account.refuse(SignInProblem::secretStore(
                    QStringLiteral("Cannot read the password of %1: %2").arg(jid, error)));
        });
    }
    const int loop = QCoreApplication::exec();
    // The name is given up while account and service still exist; they are destroyed when this
    // function returns.
    bus.unregisterService(name);
    // A refusal outranks the loop's code, which is 0 after a plain quit() and would hide it.
    return rc != Done ? rc : loop;
}

} // namespace

int main(int argc, char** argv)
{
    // Neither a core file nor another process of the user's may read the password out of memory.
    ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
    // Its one buffer, wiped when main returns, however serve ends.
    Secret password;
    // Created after the Secret and so destroyed before it.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("corvello-xmpp"));
    QCoreApplication::setOrganizationName(QString());
    const QStringList args = QCoreApplication::arguments().mid(1);
    // Help is recognised anywhere on the line, so "account set --help" prints this text and
    // changes nothing. No arguments at all prints the same text but counts as a wrong call, with
    // exit code 2.
    if (args.isEmpty() || args.contains(QLatin1String("--help")) || args.contains(QLatin1String("-h"))) {
        printOut(overview());
        return args.isEmpty() ? BadArguments : Done;
    }
    // Unlike help, this is recognised as the first argument only; after a subcommand it is left to
    // that subcommand's parsing.
    if (args.first() == QLatin1String("--version")) {
        // The pieces are joined at compile time, so both macros have to be string literals.
        printOut(QStringLiteral("corvello-xmpp " CORVELLO_VERSION "\n" CORVELLO_VERSION_NOTICE));
        return Done;
    }
    if (args.first() == QLatin1String("serve"))
        return serve(args.mid(1), &password);
    if (args.first() == QLatin1String("account"))
        return accountCommand(args.mid(1), &password);
    printError(QStringLiteral("unknown subcommand %1; corvello-xmpp --help lists them").arg(Values::quoted(args.first())));
    return BadArguments;
}
