// SPDX-License-Identifier: GPL-3.0-or-later
#include "MessengerChooser.h"

#include "MessengerActivation.h"
#include "MessengerUserData.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusServiceWatcher>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTimer>

#include <memory>

#include <csignal>
#include <cstring>
#include <sys/types.h>
#include <unistd.h>

namespace {

// What the programs say is a line or a list of accounts; more than this is no answer of theirs.
constexpr qsizetype mostOutput = 1024 * 1024;
constexpr int mostAccounts = 1000;
// How long a messenger that was asked to end may take to leave the bus.
constexpr int stopWaitMs = 15000;
// corvello-purple's exit code when no Pidgin serves its bus interface.
constexpr int pidginNotRunning = 3;

// Asked of the bus itself, which answers at once.
template <typename T>
std::optional<T> askBus(const QString& method, const QVariantList& args)
{
    // Blocks for at most one second. An error reply and a reply of another type both end as no
    // answer.
    const QDBusReply<T> reply = QDBusConnection::sessionBus().call(MessengerBus::daemonCall(method, args), QDBus::Block, 1000);
    if (!reply.isValid())
        return std::nullopt;
    return reply.value();
}

// A JSON string at line[*pos]; *pos moves past it.
std::optional<QString> jsonString(const QByteArray& line, qsizetype* pos)
{
    qsizetype i = *pos;
    if (i >= line.size() || line.at(i) != '"')
        return std::nullopt;
    // A backslash takes the next character with it, so an escaped quote does not end the string.
    // In "a\"b" the loop stops at index 5, the closing quote, and *pos becomes 6.
    for (++i; i < line.size() && line.at(i) != '"'; ++i) {
        if (line.at(i) == '\\')
            ++i;
    }
    // No closing quote; a backslash as the last character also steps i past the end and lands
    // here.
    if (i >= line.size())
        return std::nullopt;
    // Put in brackets because a QJsonDocument holds an array or an object at its top, not a bare
    // string. The parser then undoes the escapes. On failure *pos stays where it was.
    const QJsonDocument doc = QJsonDocument::fromJson('[' + line.mid(*pos, i - *pos + 1) + ']');
    if (!doc.isArray() || doc.array().size() != 1 || !doc.array().at(0).isString())
        return std::nullopt;
    *pos = i + 1;
    return doc.array().at(0).toString();
}

// The sentence a program ended with: its last line that says anything, without the name of its
// subcommand in front.
QString sentenceOf(const QByteArray& output, const QString& prefix = {})
{
    const QList<QByteArray> lines = output.split('\n');
    for (auto it = lines.crbegin(); it != lines.crend(); ++it) {
        QString line = QString::fromUtf8(*it).trimmed();
        if (line.isEmpty())
            continue;
        // With the prefix "account:", a last line "account: no such entry" gives "no such entry".
        if (!prefix.isEmpty() && line.startsWith(prefix))
            line = line.mid(prefix.size()).trimmed();
        return line.left(1000);
    }
    return {};
}

// explicit_bzero is used because a compiler may drop an ordinary memset of memory that is not read
// again.
void wipe(QByteArray& bytes)
{
    if (!bytes.isEmpty())
        explicit_bzero(bytes.data(), size_t(bytes.size()));
    bytes.clear();
}

} // namespace

MessengerChooser::MessengerChooser(QObject* parent) : QObject(parent) {}

MessengerChooser::~MessengerChooser()
{
    cancel();
}

// Each line reads: quoted name, one space, quoted protocol, one space, state. It is all or
// nothing: a single line in another form discards the whole list, while blank lines are passed
// over and empty output is an empty list.
std::optional<QList<MessengerChooser::PurpleAccountEntry>> MessengerChooser::parseAccounts(const QByteArray& output)
{
    QList<PurpleAccountEntry> accounts;
    for (const QByteArray& line : output.split('\n')) {
        if (line.trimmed().isEmpty())
            continue;
        if (accounts.size() >= mostAccounts)
            return std::nullopt;
        PurpleAccountEntry entry;
        qsizetype pos = 0;
        const std::optional<QString> name = jsonString(line, &pos);
        // The bounds are tested before at(), and pos++ steps over the space, so the next string
        // starts at pos.
        if (!name || pos >= line.size() || line.at(pos++) != ' ')
            return std::nullopt;
        const std::optional<QString> protocol = jsonString(line, &pos);
        if (!protocol || pos >= line.size() || line.at(pos++) != ' ')
            return std::nullopt;
        const QByteArray state = line.mid(pos).trimmed();
        if (state == "signed in")
            entry.state = AccountState::SignedIn;
        else if (state == "signed off")
            entry.state = AccountState::SignedOff;
        else if (state == "disabled")
            entry.state = AccountState::Disabled;
        else
            return std::nullopt;
        entry.name = *name;
        entry.protocol = *protocol;
        accounts.append(entry);
    }
    return accounts;
}

// A program that is not found comes back as its bare name, which run() recognises by its not being
// an absolute path and reports as missing.
QString MessengerChooser::programFor(const QString& name) const
{
    const QString path = MessengerChoice::programPath(name);
    return path.isEmpty() ? name : path;
}

void MessengerChooser::run(const QString& program, const QStringList& args, const QByteArray& input, RunDone done)
{
    // Not found where the bus's messenger is looked for (a bare name): it is missing here too,
    // rather than one of the same name from PATH that the messenger started later would not be.
    if (!QDir::isAbsolutePath(program)) {
        // Put off to the event loop, so done is called after run() has returned, as with a real
        // process.
        QTimer::singleShot(0, this, [done] {
            Run missing;
            missing.missing = true;
            done(missing);
        });
        return;
    }
    auto* p = new QProcess(this);
    m_process = p;
    auto result = std::make_shared<Run>();
    const auto take = [p, result] {
        result->out += p->readAllStandardOutput();
        result->err += p->readAllStandardError();
        // The limit counts both streams together. Killing the process leads to finished, where the
        // result is marked as crashed.
        if (result->out.size() + result->err.size() > mostOutput)
            p->kill();
    };
    connect(p, &QProcess::readyReadStandardOutput, this, take);
    connect(p, &QProcess::readyReadStandardError, this, take);
    // Only a failed start is dealt with here, because QProcess emits no finished for it. A crash
    // does reach finished, and answering it here as well would call done twice.
    connect(p, &QProcess::errorOccurred, this, [p, result, done](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return;
        result->missing = true;
        p->deleteLater();
        done(*result);
    });
    connect(p, &QProcess::finished, this, [p, result, take, done](int code, QProcess::ExitStatus status) {
        // Picks up what is still unread before the result is judged.
        take();
        result->exitCode = code;
        // Too much output counts as a crash even if the program ended normally before the kill
        // reached it, so callers never parse an oversized answer.
        result->crashed = status != QProcess::NormalExit || result->out.size() + result->err.size() > mostOutput;
        p->deleteLater();
        done(*result);
    });
    p->start(program, args);
    // Buffered until the program runs; a program that never starts never reads it.
    if (!input.isEmpty())
        p->write(input);
    // The channel closes once the buffered input is written, and the program then sees the end of
    // its input.
    p->closeWriteChannel();
}

// Ends whatever is under way without emitting used or accountsListed.
void MessengerChooser::cancel()
{
    if (QProcess* p = m_process) {
        // Disconnecting first keeps the killed process from calling back into this object. That
        // also removes the handler that would have deleted it, so the process is connected to its
        // own deleteLater before the kill.
        p->disconnect(this);
        connect(p, &QProcess::finished, p, &QObject::deleteLater);
        p->kill();
    }
    m_process = nullptr;
    delete m_watcher;
    m_watcher = nullptr;
    delete m_stopTimer;
    m_stopTimer = nullptr;
    // The activation itself is not stopped; its result is just no longer listened to.
    if (m_activation)
        m_activation->disconnect(this);
    wipe(m_password);
    m_busy = false;
}

// Once use() has begun, its steps report their end through here, which wipes the password and
// drops the watcher and timer whatever the outcome. m_busy is cleared before the signal, so a slot
// may call use() again at once.
void MessengerChooser::finishUse(Outcome outcome, const QString& detail)
{
    wipe(m_password);
    delete m_watcher;
    m_watcher = nullptr;
    delete m_stopTimer;
    m_stopTimer = nullptr;
    m_busy = false;
    emit used(outcome, detail);
}

// For XMPP the order is check the sign-in, store the password, save the choice, stop the running
// messenger, start the chosen one; other kinds begin at saving. A call while busy is ignored
// without a signal.
void MessengerChooser::use(const MessengerChoice& choice, const QString& password)
{
    if (m_busy)
        return;
    m_busy = true;
    m_choice = choice;
    if (choice.kind != MessengerChoice::Kind::Xmpp) {
        storeAndStart();
        return;
    }
    m_password = password.toUtf8();
    const QString program = programFor(QStringLiteral("corvello-xmpp"));
    QStringList args{QStringLiteral("account"), QStringLiteral("check"), choice.address};
    if (!choice.server.isEmpty())
        args << QStringLiteral("--server") << choice.server;
    if (!choice.caFile.isEmpty())
        args << QStringLiteral("--ca-file") << choice.caFile;
    args << QStringLiteral("--password-stdin");
    emit stage(Stage::Checking);
    // The password goes through standard input, since a program's arguments can be read in the
    // process list.
    run(program, args, m_password + '\n', [this, program](const Run& r) {
        if (r.missing)
            return finishUse(Outcome::ProgramMissing, program);
        if (r.crashed || r.exitCode != 0) {
            // Exit code 1 is the sign-in's own sentence; anything else a usage error's line.
            const QString why = r.exitCode == 1 && !r.crashed ? sentenceOf(r.out) : QString();
            return finishUse(Outcome::Refused, why.isEmpty() ? sentenceOf(r.err, QStringLiteral("account check:")) : why);
        }
        storePassword();
    });
}

void MessengerChooser::storePassword()
{
    const QString program = programFor(QStringLiteral("corvello-xmpp"));
    emit stage(Stage::StoringPassword);
    run(program, {QStringLiteral("account"), QStringLiteral("set"), m_choice.address, QStringLiteral("--password-stdin")},
        m_password + '\n', [this, program](const Run& r) {
            // This was the last step that needs the password, so it goes whether or not storing
            // worked.
            wipe(m_password);
            if (r.missing)
                return finishUse(Outcome::ProgramMissing, program);
            if (r.crashed || r.exitCode != 0)
                return finishUse(Outcome::Refused, sentenceOf(r.err, QStringLiteral("account:")));
            storeAndStart();
        });
}

void MessengerChooser::storeAndStart()
{
    QString error;
    // Saved before anything is stopped, so a choice that cannot be saved leaves the running
    // messenger alone. If a later step fails, the choice stays saved.
    if (!m_choice.save(&error))
        return finishUse(Outcome::NotStored, error);
    stopRunning();
}

void MessengerChooser::stopRunning()
{
    // The bus answers with an error when nobody owns the name, which askBus turns into an empty
    // optional: there is nothing to stop.
    const std::optional<QString> owner = askBus<QString>(QStringLiteral("GetNameOwner"), {MessengerBus::serviceName()});
    if (!owner || owner->isEmpty())
        return startChosen();
    // The messenger that runs now holds the name the chosen one needs. It is the user's own
    // process (the bus says whose), and every messenger of ours ends cleanly on SIGTERM.
    const std::optional<uint> uid = askBus<uint>(QStringLiteral("GetConnectionUnixUser"), {*owner});
    // Both questions name the unique connection in owner, not the service, so the user and process
    // belong to the same connection even if the service name changes hands in between.
    const std::optional<uint> pid = askBus<uint>(QStringLiteral("GetConnectionUnixProcessID"), {*owner});
    // A pid of 0 would make kill() signal this program's own process group, and 1 is the init
    // process.
    if (!uid || !pid || *uid != ::getuid() || *pid <= 1)
        return finishUse(Outcome::NotStopped);
    emit stage(Stage::Stopping);
    // Watching starts before the signal is sent, so that even a messenger that ends at once is
    // noticed.
    m_watcher = new QDBusServiceWatcher(MessengerBus::serviceName(), QDBusConnection::sessionBus(),
                                        QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(m_watcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString&, const QString&, const QString& newOwner) {
                // Stopped first, so the timeout cannot report a failure while the chosen messenger
                // is starting.
                delete m_stopTimer;
                m_stopTimer = nullptr;
                // The watcher is emitting at this moment, hence deleteLater(). The pointer is
                // cleared so that finishUse() does not delete it a second time.
                m_watcher->deleteLater();
                m_watcher = nullptr;
                // Another one took the name meanwhile: it is not the chosen one, and it stays.
                if (!newOwner.isEmpty())
                    return finishUse(Outcome::NotStopped);
                startChosen();
            });
    m_stopTimer = new QTimer(this);
    m_stopTimer->setSingleShot(true);
    // A messenger still on the bus after the wait is left running; nothing stronger than SIGTERM
    // is sent.
    connect(m_stopTimer, &QTimer::timeout, this, [this] { finishUse(Outcome::NotStopped); });
    m_stopTimer->start(stopWaitMs);
    // A signal that could not be sent is reported now instead of after the full wait; finishUse()
    // also removes the watcher and timer made above.
    if (::kill(pid_t(*pid), SIGTERM) != 0)
        finishUse(Outcome::NotStopped);
}

void MessengerChooser::startChosen()
{
    if (!MessengerActivation::available())
        return finishUse(Outcome::NoActivation);
    if (!m_activation)
        m_activation = new MessengerActivation(this);
    // The activation object is kept from one use to the next, so an old connection is dropped
    // before a new one is made; otherwise one result would be reported twice.
    m_activation->disconnect(this);
    connect(m_activation, &MessengerActivation::finished, this, [this](bool ok, const QString& problem) {
        m_activation->disconnect(this);
        finishUse(ok ? Outcome::Done : Outcome::NotStarted, problem);
    });
    emit stage(Stage::Starting);
    m_activation->start();
}

// Shares m_busy with use(), so neither runs during the other, but answers through accountsListed.
void MessengerChooser::listPurpleAccounts()
{
    if (m_busy)
        return;
    m_busy = true;
    const QString program = programFor(QStringLiteral("corvello-purple"));
    emit stage(Stage::ReadingAccounts);
    run(program, {QStringLiteral("accounts")}, {}, [this, program](const Run& r) {
        // Cleared before the signals below, so a slot may start the next step. The old accounts go
        // as well, so a failed listing leaves an empty list and not a stale one.
        m_busy = false;
        m_accounts.clear();
        if (r.missing)
            return emit accountsListed(Outcome::ProgramMissing, program);
        // Tested before the general failure below, which would otherwise take this exit code too.
        if (!r.crashed && r.exitCode == pidginNotRunning)
            return emit accountsListed(Outcome::PidginNotRunning, {});
        if (r.crashed || r.exitCode != 0)
            return emit accountsListed(Outcome::Refused, sentenceOf(r.err, QStringLiteral("accounts:")));
        const std::optional<QList<PurpleAccountEntry>> accounts = parseAccounts(r.out);
        if (!accounts)
            return emit accountsListed(Outcome::Refused, QStringLiteral("corvello-purple listed the accounts in a form it does not use"));
        m_accounts = *accounts;
        emit accountsListed(Outcome::Done, {});
    });
}
