// SPDX-License-Identifier: GPL-3.0-or-later
#include "Console.h"
#include "ControlCommand.h"
#include "CorvelloVersion.h"
#include "ServeCommand.h"

#include <QApplication>
#include <QCoreApplication>
#include <QStringDecoder>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
void name()
{
    // AppDataLocation becomes .../corvello-standin, with no organisation folder.
    QCoreApplication::setApplicationName(QStringLiteral("corvello-standin"));
    QCoreApplication::setOrganizationName(QString());
}

// An argument that is not UTF-8 would be read with replacement characters (a lone surrogate
// among them, which no text can hold) and arrive changed; NUL cannot be in one at all.
bool argumentsAreText(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        [[maybe_unused]] const QString decoded = utf8.decode(QByteArrayView(argv[i]));
        if (utf8.hasError()) {
            printError(QStringLiteral("argument %1 is not UTF-8 text (it holds a broken byte sequence or an encoded "
                                      "lone surrogate), so it would not arrive as given")
                           .arg(i));
            return false;
        }
    }
    return true;
}

bool asksHelp(int argc, char** argv, int from)
{
    for (int i = from; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0)
            return true;
    }
    return false;
}
}

int main(int argc, char** argv)
{
    if (!argumentsAreText(argc, argv))
        return ControlCommand::BadArguments;
    if (argc > 1 && std::strcmp(argv[1], "serve") == 0) {
        name();
        if (asksHelp(argc, argv, 2)) {
            printOut(ServeCommand::usage());
            return 0;
        }
        QStringList args;
        for (int i = 2; i < argc; ++i)
            args << QString::fromLocal8Bit(argv[i]);
        int rc = 0;
        std::optional<ServeCommand::Prepared> prepared = ServeCommand::prepare(args, &rc);
        if (!prepared)
            return rc;
        // Without a display the windows simply stay unseen instead of the start failing.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY")
            && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        // The arguments are ours; Qt's own settings come from its environment variables.
        int qtArgc = 1;
        QApplication app(qtArgc, argv);
        // Closing a conversation window is no reason to stop being the messenger.
        QApplication::setQuitOnLastWindowClosed(false);
        return ServeCommand::run(std::move(*prepared));
    }

    QCoreApplication app(argc, argv);
    name();
    const QStringList args = QCoreApplication::arguments().mid(1);
    if (args.isEmpty()) {
        printError(QStringLiteral("no subcommand given; corvello-standin --help lists them"));
        return ControlCommand::BadArguments;
    }
    const QString& first = args.first();
    if (first == QLatin1String("--help") || first == QLatin1String("-h") || first == QLatin1String("help")) {
        printOut(ControlCommand::overview());
        return ControlCommand::Done;
    }
    if (first == QLatin1String("--version")) {
        printOut(QStringLiteral("corvello-standin " CORVELLO_VERSION "\n" CORVELLO_VERSION_NOTICE));
        return ControlCommand::Done;
    }
    const int rc = ControlCommand::run(first, args.mid(1));
    // Nothing is left to tidy up, and Qt's bus thread can still be at work while the program's
    // statics are torn down, printing stray warnings after the one line a command promises.
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(rc);
}
