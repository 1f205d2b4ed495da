// SPDX-License-Identifier: GPL-3.0-or-later
#include "Console.h"
#include "CorvelloVersion.h"
#include "MessengerService.h"
#include "MessengerUserData.h"
#include "PurpleAccount.h"
#include "PurpleBus.h"
#include "QuitOnSignal.h"
#include "ServeOnBus.h"
#include "Values.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusError>

namespace {

// Runs one of two jobs against the messaging program found on the session bus: a one-time listing
// of its accounts, or a bridge that serves one of them until the event loop ends. main() settles
// help, version and the subcommand, then hands the remaining arguments to accounts() or serve(),
// whose return value becomes the exit status. accounts() makes blocking calls and needs no event
// loop. serve() places a MessengerService over a PurpleAccount, takes the bus name, and only then
// starts the account and enters the loop.
enum Exit { Done = 0, Refused = 1, BadArguments = 2, NotRunning = 3 };

QString overview()
{
    return QStringLiteral(
        "Usage: corvello-purple [serve] [--account NAME [--protocol PRPL]] [--log-calls]\n"
        "  or:  corvello-purple accounts\n"
        "  or:  corvello-purple --help | --version\n"
        "  serve        serves one account of the running Pidgin or Finch on the session bus as\n"
        "               the messenger, until SIGTERM, SIGHUP or SIGINT; it waits for Pidgin, and\n"
        "               follows it when it quits and starts again (the default subcommand)\n"
        "    --account NAME     the account as `accounts` lists it, in any protocol; without\n"
        "                       it, the first one signed in\n"
        "    --protocol PRPL    its protocol, for example prpl-irc, when accounts of two\n"
        "                       protocols share the name (else the signed-in one is served)\n"
        "    --log-calls        writes every call received on the bus to standard error, one\n"
        "                       a line (long arguments cut); nothing is kept otherwise\n"
        "  accounts     lists Pidgin's accounts: name, protocol and whether it is signed in\n"
        "\n"
        "  -h, --help   print this help and exit\n"
        "  --version    print the version and exit\n");
}

// Goes through a JSON string, so a newline inside a name prints as the two characters \n and the
// listing keeps one line per account.
QString shown(const QString& text)
{
    return Values::json(QJsonValue(text));
}

// Results go to stdout and errors to stderr. An empty account list prints nothing and still counts
// as Done.
int accounts(const QStringList& args)
{
    if (!args.isEmpty()) {
        printError(QStringLiteral("accounts: takes no arguments; corvello-purple --help"));
        return BadArguments;
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        printError(QStringLiteral("accounts: no session bus (%1)").arg(bus.lastError().message()));
        return Refused;
    }
    // Later calls go to this owner's unique name, not the well-known one. If the program restarts
    // halfway through, they fail instead of mixing the old account ids with the new process.
    const QDBusReply<QString> owner = bus.interface()->serviceOwner(PurpleBus::serviceName());
    if (!owner.isValid()) {
        printError(QStringLiteral("accounts: Pidgin is not running (nothing serves %1 on the session bus)").arg(PurpleBus::serviceName()));
        return NotRunning;
    }
    // Each question blocks for at most PurpleBus::timeoutMs; the answer helpers give an empty
    // optional when a reply is not usable.
    const auto ask = [&](const QString& method, const QVariantList& a) {
        return bus.call(PurpleBus::call(owner.value(), method, a), QDBus::Block, PurpleBus::timeoutMs);
    };
    const std::optional<QList<int>> ids = PurpleBus::idsOf(ask(QStringLiteral("PurpleAccountsGetAll"), {}));
    // The enabled flag is stored per user interface, so PurpleAccountGetEnabled below needs this
    // id as its second argument.
    const std::optional<QString> ui = PurpleBus::stringOf(ask(QStringLiteral("PurpleCoreGetUi"), {}));
    if (!ids || !ui) {
        printError(QStringLiteral("accounts: Pidgin does not answer"));
        return Refused;
    }
    for (const int id : *ids) {
        const std::optional<QString> name = PurpleBus::stringOf(ask(QStringLiteral("PurpleAccountGetUsername"), {id}));
        const std::optional<QString> protocol = PurpleBus::stringOf(ask(QStringLiteral("PurpleAccountGetProtocolId"), {id}));
        // A missing answer here counts as 0, so it only weakens the state shown; a missing name or
        // protocol drops the account from the listing.
        const int connected = PurpleBus::intOf(ask(QStringLiteral("PurpleAccountIsConnected"), {id})).value_or(0);
        const int enabled = PurpleBus::intOf(ask(QStringLiteral("PurpleAccountGetEnabled"), {id, *ui})).value_or(0);
        if (!name || !protocol)
            continue; // gone meanwhile
        // Connected outranks enabled: 1 and 0 still reads "signed in", 0 and 1 reads "signed off",
        // and 0 and 0 reads "disabled".
        const QString state = connected == 1 ? QStringLiteral("signed in")
                              : enabled == 1 ? QStringLiteral("signed off")
                                             : QStringLiteral("disabled");
        // Quoted: the names are Pidgin's, and may hold what a terminal would act on.
        printOut(QStringLiteral("%1 %2 %3\n").arg(shown(*name), shown(*protocol), state));
    }
    return Done;
}

int serve(const QStringList& args)
{
    PurpleAccount::Choice choice;
    bool logCalls = false;
    // An option's value is consumed by the extra ++i, whatever it looks like: in `--account
    // --log-calls` the second word is the account's name. When an option is repeated, the last
    // value wins.
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args.at(i);
        if (a == QLatin1String("--log-calls")) {
            logCalls = true;
            continue;
        }
        if (a != QLatin1String("--account") && a != QLatin1String("--protocol")) {
            printError(QStringLiteral("serve: unknown argument %1; corvello-purple --help").arg(Values::quoted(a)));
            return BadArguments;
        }
        // Refusing an empty value lets an empty field in choice mean "not given", which the check
        // after the loop relies on.
        if (i + 1 >= args.size() || args.at(i + 1).isEmpty()) {
            printError(QStringLiteral("serve: %1 needs a value; corvello-purple --help").arg(a));
            return BadArguments;
        }
        (a == QLatin1String("--account") ? choice.name : choice.protocol) = args.at(++i);
    }
    // Checked after the loop so that --protocol may come before --account.
    if (!choice.protocol.isEmpty() && choice.name.isEmpty()) {
        printError(QStringLiteral("serve: --protocol goes with --account NAME; corvello-purple --help"));
        return BadArguments;
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        printError(QStringLiteral("serve: no session bus to serve on (%1)").arg(bus.lastError().message()));
        return Refused;
    }
    registerMessengerBusTypes();
    // The service keeps a reference to the account, so the account must be declared first: locals
    // are destroyed in reverse order, and the service goes before what it refers to.
    PurpleAccount account(bus, choice);
    MessengerService service(account);
    if (logCalls)
        service.setRecording(MessengerService::Recording::Print);
    // Caught before the name is taken: whoever sees it on the bus may end the bridge at once.
    quitOnTerminate(&account);
    const QString name = MessengerBus::serviceName();
    if (!serveOnBus(bus, &service, QStringLiteral("another messenger")))
        return Refused;
    // Connected before start(), so that notices raised from there on reach standard error.
    QObject::connect(&account, &PurpleAccount::notice, &account,
                     [](const QString& line) { printError(QStringLiteral("serve: ") + line); });
    quitWithBus(bus);
    // Comes after the name is taken: when serveOnBus() fails, the function returns without the
    // account ever having been started.
    account.start();
    const int loop = QCoreApplication::exec();
    // Gives the name up while the account and the service still exist; both are destroyed when
    // this function returns.
    bus.unregisterService(name);
    return loop;
}

} // namespace

int main(int argc, char** argv)
{
    // Must exist before arguments() is read and before serve() enters the event loop.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("corvello-purple"));
    QCoreApplication::setApplicationVersion(QStringLiteral(CORVELLO_VERSION));
    QCoreApplication::setOrganizationName(QString());
    QStringList args = QCoreApplication::arguments().mid(1);
    // Looked for anywhere in the arguments and before the subcommand, so `serve --account x
    // --help` prints the help and serves nothing. Help also wins over --version.
    if (args.contains(QLatin1String("--help")) || args.contains(QLatin1String("-h"))) {
        printOut(overview());
        return Done;
    }
    if (args.contains(QLatin1String("--version"))) {
        printOut(QStringLiteral("corvello-purple " CORVELLO_VERSION "\n" CORVELLO_VERSION_NOTICE));
        return Done;
    }
    if (!args.isEmpty() && args.first() == QLatin1String("accounts"))
        return accounts(args.mid(1));
    // Without a subcommand the arguments go to serve() as they are, and it rejects options it does
    // not know. Only a first word without two leading dashes is taken for a subcommand: `foo` and
    // `-x` end here, `--foo` ends in serve().
    if (!args.isEmpty() && args.first() == QLatin1String("serve"))
        args.removeFirst();
    else if (!args.isEmpty() && !args.first().startsWith(QLatin1String("--"))) {
        printError(QStringLiteral("unknown subcommand %1; corvello-purple --help lists them").arg(Values::quoted(args.first())));
        return BadArguments;
    }
    return serve(args);
}
