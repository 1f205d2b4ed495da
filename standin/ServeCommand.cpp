// SPDX-License-Identifier: GPL-3.0-or-later
#include "ServeCommand.h"

#include "Console.h"
#include "MessengerModel.h"
#include "StandinBackend.h"
#include "StandinService.h"
#include "MessengerUserData.h"
#include "QuitOnSignal.h"
#include "ServeOnBus.h"
#include "Values.h"
#include "Simulation.h"
#include "StandinWindows.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusError>

#include <memory>
#include <optional>


namespace {

// Returns the options, or an empty optional after printing the one-line fault.
std::optional<ServeCommand::Options> parse(const QStringList& args)
{
    ServeCommand::Options o;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args.at(i);
        const auto value = [&](QString* out) {
            if (i + 1 >= args.size()) {
                printError(QStringLiteral("serve: %1 needs a value; corvello-standin serve --help").arg(a));
                return false;
            }
            *out = args.at(++i);
            return true;
        };
        QString v;
        if (a == QLatin1String("--profile")) {
            if (!value(&o.profile))
                return std::nullopt;
        } else if (a == QLatin1String("--demo")) {
            o.demo = true;
        } else if (a == QLatin1String("--simulate")) {
            o.simulate = true;
        } else if (a == QLatin1String("--interval")) {
            if (!value(&v))
                return std::nullopt;
            bool ok = false;
            o.intervalMs = v.toInt(&ok);
            if (!ok || o.intervalMs < 10) {
                printError(QStringLiteral("serve: --interval takes milliseconds, 10 or more, not %1").arg(Values::quoted(v)));
                return std::nullopt;
            }
        } else {
            printError(QStringLiteral("serve: unknown argument %1; corvello-standin serve --help").arg(Values::quoted(a)));
            return std::nullopt;
        }
    }
    return o;
}

} // namespace

QString ServeCommand::usage()
{
    return QStringLiteral(
        "usage: corvello-standin serve [--profile FILE] [--demo] [--simulate] [--interval MS]\n"
        "  Serves the stand-in messenger on the session bus until it is told to quit or ended\n"
        "  by SIGTERM, SIGHUP or SIGINT.\n"
        "  --profile FILE  the profile to keep (default: profile.json in the data directory\n"
        "                  of corvello-standin, %1)\n"
        "  --demo          when the profile does not exist yet, start it with the demo contacts\n"
        "  --simulate      the contacts on the list act by themselves\n"
        "  --interval MS   how often a simulated contact acts (default 3000)\n")
        .arg(ProfileFile::defaultPath());
}

std::optional<ServeCommand::Prepared> ServeCommand::prepare(const QStringList& args, int* exitCode)
{
    const std::optional<Options> options = parse(args);
    if (!options) {
        *exitCode = 2;
        return std::nullopt;
    }
    Prepared p{*options, ProfileFile(options->profile.isEmpty() ? ProfileFile::defaultPath() : options->profile), {}, false};
    QString fault;
    QStringList notes;
    const ProfileFile::Load load = p.file.load(&p.profile, &fault, &notes);
    for (const QString& note : std::as_const(notes))
        printError(QStringLiteral("serve: %1").arg(note));
    switch (load) {
    case ProfileFile::Load::Refused:
        printError(QStringLiteral("serve: refusing the profile %1: %2").arg(p.file.path(), fault));
        *exitCode = 1;
        return std::nullopt;
    case ProfileFile::Load::Missing:
        if (options->demo) {
            p.profile = Profile::demo();
            p.seed = true;
        }
        break;
    case ProfileFile::Load::Read:
        break;
    }
    return p;
}

int ServeCommand::run(Prepared prepared)
{
    const Options& options = prepared.options;
    ProfileFile& file = prepared.file;

    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        printError(QStringLiteral("serve: no session bus to serve on (%1)").arg(bus.lastError().message()));
        return 1;
    }
    registerMessengerBusTypes();

    StandinWindows windows;
    MessengerModel model(std::move(prepared.profile));
    StandinBackend backend(model, &windows);
    StandinService service(backend, model);
    QObject::connect(&model, &MessengerModel::personChanged, &windows, &StandinWindows::updatePerson);
    QObject::connect(&model, &MessengerModel::mailChanged, &windows, &StandinWindows::updateInbox);
    // A change is made only once it is on disk; one the disk refuses is refused to its caller
    // (error 31) and said here once, until the disk takes changes again.
    bool refusing = false;
    model.setKeeper([&](const ProfileChange& change, QString* why) {
        const bool kept = file.record(change, model.profile(), why);
        if (kept == !refusing)
            return kept;
        refusing = !kept;
        printError(kept ? QStringLiteral("serve: the profile %1 takes changes again").arg(file.path())
                        : QStringLiteral("serve: refusing changes, the profile %1 cannot keep them: %2").arg(file.path(), *why));
        return kept;
    });
    // A fold that fails leaves the file and its journal as they were, which together hold every
    // change; it is tried again later.
    QObject::connect(&model, &MessengerModel::profileChanged, &model, [&] {
        QString error;
        if (file.foldDue() && !file.fold(model.profile(), &error))
            printError(QStringLiteral("serve: cannot fold the journal into the profile %1 yet: %2").arg(file.path(), error));
    });

    // SIGTERM, SIGHUP and SIGINT end the event loop; every change is on disk already, and the
    // journal is folded on the way out. Caught before the name is taken: whoever sees it on the
    // bus may end the stand-in at once.
    quitOnTerminate(&model);
    const QString name = MessengerBus::serviceName();
    if (!serveOnBus(bus, &service, QStringLiteral("another messenger")))
        return 1;
    QString error;
    if (prepared.seed && !file.fold(model.profile(), &error))
        printError(QStringLiteral("serve: cannot write the demo profile %1 (%2); the first change writes it").arg(file.path(), error));
    quitWithBus(bus);
    std::unique_ptr<Simulation> simulation;
    if (options.simulate)
        simulation = std::make_unique<Simulation>(model, options.intervalMs);

    int rc = QCoreApplication::exec();
    bus.unregisterService(name);
    // Leaves the profile whole in its documented format, with no journal beside it; or, when the
    // disk will not take it, the profile and its journal as they were, which the next start reads.
    simulation.reset();
    if (file.hasJournal() && !file.fold(model.profile(), &error)) {
        printError(QStringLiteral("serve: cannot fold the journal into the profile %1 (%2); both are left as they "
                                  "were and the next start reads them")
                       .arg(file.path(), error));
        rc = 1;
    }
    return rc;
}
