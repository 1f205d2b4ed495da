// SPDX-License-Identifier: GPL-3.0-or-later
#include "Console.h"
#include "CorvelloVersion.h"
#include "MessengerChoice.h"
#include "Values.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <unistd.h>
#include <vector>

namespace {

// 2 whenever there is nothing to run: a bad command line, nothing chosen, a choice that cannot
// start. The service manager does not start it again for that; no second try would mend it.
enum Exit { Done = 0, Refused = 1, CannotStart = 2, BadArguments = 2 };

// This text is kept apart from the parsing in use() and main(), so a new option or subcommand has
// to be added in both places.
QString overview()
{
    return QStringLiteral(
        "Usage: corvello-messenger\n"
        "  or:  corvello-messenger use demo\n"
        "  or:  corvello-messenger use xmpp ADDRESS [--server HOST:PORT] [--ca-file CA]\n"
        "  or:  corvello-messenger use purple [ACCOUNT]\n"
        "  or:  corvello-messenger show\n"
        "  or:  corvello-messenger --help | --version\n"
        "Runs the messenger chosen for Corvello in its own place, so that the session bus can\n"
        "start it when Corvello looks for it. Without a subcommand (as the bus runs it) it\n"
        "becomes the chosen messenger program, or exits at once with code 2 when nothing is\n"
        "chosen.\n"
        "  use demo     the stand-in messenger, corvello-standin, with its demo contacts\n"
        "               acting by themselves\n"
        "  use xmpp     corvello-xmpp, signed in to the XMPP account ADDRESS; its password is\n"
        "               the secret store's (corvello-xmpp account set ADDRESS stores it)\n"
        "    --server HOST:PORT  where to connect, when DNS does not say\n"
        "    --ca-file CA        also trust certificates issued by this CA (a private server)\n"
        "  use purple   corvello-purple, beside the running Pidgin or Finch, serving its\n"
        "               account ACCOUNT (as `corvello-purple accounts` lists it), or without\n"
        "               one the first signed in\n"
        "  show         prints the choice and the command it runs\n"
        "The choice takes effect the next time the messenger starts; it is kept in\n"
        "$XDG_CONFIG_HOME/corvello/messenger.conf (~/.config/corvello/messenger.conf).\n"
        "\n"
        "  -h, --help   print this help and exit\n"
        "  --version    print the version and exit\n");
}

// As typed on a command line, quoted only when it must be.
QString arg(const QString& text)
{
    // ASCII punctuation that may stand unquoted beside letters and digits.
    static const QString plain = QStringLiteral("@%+,-./:=_");
    // An empty text starts as not bare, since unquoted it would vanish from the line. The ASCII
    // test is needed because isLetterOrNumber() also accepts letters of other scripts.
    // "/etc/ca.pem" stays as it is; "/etc/my ca.pem" is quoted for its space.
    bool bare = !text.isEmpty();
    for (const QChar c : text)
        bare = bare && c.unicode() < 128 && (c.isLetterOrNumber() || plain.contains(c));
    return bare ? text : Values::json(QJsonValue(text));
}

QString describe(const MessengerChoice& c)
{
    QString line = QStringLiteral("use ") + MessengerChoice::kindName(c.kind);
    if (c.kind == MessengerChoice::Kind::Xmpp) {
        line += u' ' + arg(c.address);
        if (!c.server.isEmpty())
            line += QStringLiteral(" --server ") + arg(c.server);
        if (!c.caFile.isEmpty())
            line += QStringLiteral(" --ca-file ") + arg(c.caFile);
    } else if (c.kind == MessengerChoice::Kind::Purple && !c.account.isEmpty()) {
        line += u' ' + arg(c.account);
    }
    return line;
}

// For callers whose command() came back empty although a kind is chosen. The demo's program comes
// in the package corvello; for the other kinds the package has the program's own name.
QString notInstalled(const MessengerChoice& c)
{
    const QString program = c.programName();
    const QString package = c.kind == MessengerChoice::Kind::Demo ? QStringLiteral("corvello") : program;
    return QStringLiteral("%1 is not installed: install the package %2, or choose another messenger").arg(program, package);
}

// Reads the whole command line into a fresh choice, checks it and only then saves, so a mistake in
// the arguments leaves the stored choice alone. Nothing of the earlier choice is carried over:
// naming an address without --server drops a server stored before.
int use(const QStringList& args)
{
    const auto usage = [] {
        printError(QStringLiteral("use: usage: corvello-messenger use demo | use xmpp ADDRESS [--server HOST:PORT] "
                                  "[--ca-file CA] | use purple [ACCOUNT]"));
        return BadArguments;
    };
    if (args.isEmpty())
        return usage();
    MessengerChoice choice;
    const std::optional<MessengerChoice::Kind> kind = MessengerChoice::kindFromName(args.first());
    if (!kind)
        return usage();
    choice.kind = *kind;
    const QStringList rest = args.mid(1);
    switch (choice.kind) {
    case MessengerChoice::Kind::Demo:
        if (!rest.isEmpty())
            return usage();
        break;
    case MessengerChoice::Kind::Purple:
        if (rest.size() > 1)
            return usage();
        // value(0) gives an empty string when no account was named, which stands for the first one
        // signed in; at(0) would be out of range there.
        choice.account = rest.value(0);
        break;
    case MessengerChoice::Kind::Xmpp:
        for (qsizetype i = 0; i < rest.size(); ++i) {
            const QString& a = rest.at(i);
            if (a == QLatin1String("--server") || a == QLatin1String("--ca-file")) {
                // Tested before the value is fetched, because the option may be the last word.
                if (i + 1 >= rest.size()) {
                    printError(QStringLiteral("use: %1 needs a value").arg(a));
                    return BadArguments;
                }
                (a == QLatin1String("--server") ? choice.server : choice.caFile) = rest.at(++i);
            } else if (a.startsWith(u'-') || !choice.address.isEmpty()) {
                // Reached by an unknown option or by a second address.
                return usage();
            } else {
                choice.address = a;
            }
        }
        if (choice.address.isEmpty())
            return usage();
        if (!choice.caFile.isEmpty()) {
            // Asked here and not in fault(), which looks only at the form of the path. A stored
            // choice therefore still loads when its CA file is missing later.
            if (!MessengerChoice::isCaFile(choice.caFile)) {
                printError(QStringLiteral("use: cannot read the CA file %1").arg(Values::quoted(choice.caFile)));
                return BadArguments;
            }
            // A relative path is meant from the folder the user is in now, while the messenger is
            // started from another one. This must come before fault(), which refuses a path that
            // is not absolute.
            choice.caFile = QFileInfo(choice.caFile).absoluteFilePath();
        }
        break;
    case MessengerChoice::Kind::None:
        return usage();
    }
    // Catches what parsing let through, such as an address with a resource or a port out of range.
    // save() would refuse these too, but with the exit code of a failed write.
    const QString wrong = choice.fault();
    if (!wrong.isEmpty()) {
        printError(QStringLiteral("use: %1").arg(wrong));
        return BadArguments;
    }
    QString error;
    if (!choice.save(&error)) {
        printError(QStringLiteral("use: ") + error);
        return Refused;
    }
    printOut(QStringLiteral("corvello-messenger: %1; it starts the next time the messenger does\n").arg(describe(choice)));
    // The choice is already stored at this point. A program that is not installed is reported, yet
    // the exit code stays Done, since installing the package later is enough.
    if (choice.command().isEmpty())
        printError(QStringLiteral("use: %1").arg(notInstalled(choice)));
    else if (choice.kind == MessengerChoice::Kind::Xmpp)
        printOut(QStringLiteral("corvello-messenger: the password of %1 comes from the secret store; "
                                "corvello-xmpp account set %1 puts it there\n")
                     .arg(arg(choice.address)));
    return Done;
}

// Prints the choice, then the command it leads to. When the program is not installed the first
// line has been printed already, and the code is Refused.
int show(const QStringList& args)
{
    if (!args.isEmpty()) {
        printError(QStringLiteral("show: takes no arguments; corvello-messenger --help"));
        return BadArguments;
    }
    QString error;
    const MessengerChoice choice = MessengerChoice::load(&error);
    if (!error.isEmpty()) {
        printError(QStringLiteral("show: ") + error);
        return Refused;
    }
    // Must follow the test of the error, because a failed load() gives Kind::None as well.
    if (choice.kind == MessengerChoice::Kind::None) {
        printError(QStringLiteral("show: no messenger chosen yet; corvello-messenger use demo | use xmpp ADDRESS | use purple [ACCOUNT]"));
        return Refused;
    }
    printOut(describe(choice) + u'\n');
    const QStringList command = choice.command();
    if (command.isEmpty()) {
        printError(QStringLiteral("show: ") + notInstalled(choice));
        return Refused;
    }
    // Each argument is quoted by itself, so one that contains a space can still be told from two.
    QStringList shown;
    for (const QString& a : command)
        shown << arg(a);
    printOut(QStringLiteral("runs: ") + shown.join(u' ') + u'\n');
    return Done;
}

// Becomes the chosen messenger: its bus name, exit code and output are then its own.
int run()
{
    // Every return from this function is a failure with code 2, because a successful execv() does
    // not come back.
    QString error;
    const MessengerChoice choice = MessengerChoice::load(&error);
    if (!error.isEmpty()) {
        printError(QStringLiteral("corvello-messenger: ") + error);
        return CannotStart;
    }
    if (choice.kind == MessengerChoice::Kind::None) {
        printError(QStringLiteral("corvello-messenger: no messenger chosen yet: choose one in Corvello (File menu, "
                                  "Messenger…) or with corvello-messenger use demo | use xmpp ADDRESS | use purple"));
        return CannotStart;
    }
    const QStringList command = choice.command();
    if (command.isEmpty()) {
        printError(QStringLiteral("corvello-messenger: ") + notInstalled(choice));
        return CannotStart;
    }
    // Owns the encoded arguments. It has to be complete before the pointers are taken and stay
    // unchanged until execv(), as argv only points into it.
    std::vector<QByteArray> bytes;
    for (const QString& a : command)
        bytes.push_back(QFile::encodeName(a));
    std::vector<char*> argv;
    for (QByteArray& b : bytes)
        argv.push_back(b.data());
    // execv() finds the end of the arguments by this null pointer.
    argv.push_back(nullptr);
    // execv() replaces the process without flushing stdio, so text still in these buffers would be
    // lost.
    std::fflush(stdout);
    std::fflush(stderr);
    ::execv(argv.front(), argv.data());
    // Reached only when execv() failed, for instance because the file cannot be run on this
    // machine.
    printError(QStringLiteral("corvello-messenger: cannot start %1 (%2)")
                   .arg(command.first(), QString::fromLocal8Bit(std::strerror(errno))));
    return CannotStart;
}

} // namespace

int main(int argc, char** argv)
{
    // As the bus runs it: no arguments, and nothing to set up before it becomes the messenger.
    if (argc <= 1)
        return run();
    // Only the path with arguments gets an application object; from here on programPath() finds
    // its folder through it.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("corvello-messenger"));
    QCoreApplication::setOrganizationName(QString());
    const QStringList args = QCoreApplication::arguments().mid(1);
    const QString& first = args.first();
    if (first == QLatin1String("--help") || first == QLatin1String("-h")) {
        printOut(overview());
        return Done;
    }
    if (first == QLatin1String("--version")) {
        printOut(QStringLiteral("corvello-messenger " CORVELLO_VERSION "\n" CORVELLO_VERSION_NOTICE));
        return Done;
    }
    // The subcommand's own name is dropped, so use() finds the kind as its first argument.
    if (first == QLatin1String("use"))
        return use(args.mid(1));
    if (first == QLatin1String("show"))
        return show(args.mid(1));
    printError(QStringLiteral("unknown subcommand %1; corvello-messenger --help lists them").arg(Values::quoted(first)));
    return BadArguments;
}
