// SPDX-License-Identifier: GPL-3.0-or-later
#include "EndProcess.h"
#include "MessengerChoice.h"
#include "MessengerUserData.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

using Kind = MessengerChoice::Kind;

// QTest::addColumn and QFETCH carry cells by meta-type, so a row can hold a whole MessengerChoice.
// The macro has to stand at global scope, outside the unnamed namespace below.
Q_DECLARE_METATYPE(MessengerChoice)

namespace {

// Fills the fields without checking them, so the rows for refused choices can build bad ones such
// as a server "host:0". A server or CA left out stays a null string, and storedAndLoaded expects
// no key in the file for it.
MessengerChoice xmpp(const QString& address, const QString& server = {}, const QString& ca = {})
{
    MessengerChoice c;
    c.kind = Kind::Xmpp;
    c.address = address;
    c.server = server;
    c.caFile = ca;
    return c;
}

// Without an account name the choice is still a valid one: it is stored as Kind=purple alone, and
// its command gets no --account.
MessengerChoice purple(const QString& account = {})
{
    MessengerChoice c;
    c.kind = Kind::Purple;
    c.account = account;
    return c;
}

MessengerChoice demo()
{
    MessengerChoice c;
    c.kind = Kind::Demo;
    return c;
}

// Uses lstat, not stat, so a link reports its own type and not that of its target. A failed call
// gives 0, which no existing file has, because the type bits are part of the mode.
mode_t modeOf(const QString& path)
{
    struct stat st = {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode : 0;
}

// A file that cannot be opened reads the same as an empty one, so a test that compares contents
// has to make sure first that the file is there.
QByteArray contents(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Makes the folders above the file as well. The result of mkpath is not looked at, since without
// the folder the open fails and the answer is false anyway.
bool write(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// What one finished run of the launcher left behind. An exitCode of -1 means no normal end: it
// never ended, could not be started or crashed. A normal exit on Unix gives 0 to 255, so the two
// cannot be mixed up.
struct Run {
    int exitCode = -1;
    QString out;
    QString err;
};

// Runs the launcher to its end and blocks meanwhile, so it suits only calls that end by
// themselves; becomesTheMessenger, whose process keeps serving, uses a QProcess of its own. The
// default environment is taken anew at each call.
Run messenger(const QStringList& args, const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment())
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(CORVELLO_MESSENGER_EXE), args);
    Run r;
    // False after a minute without an end, and also when the program could not be started at all;
    // both are reported as "did not end" with exitCode still -1.
    if (!p.waitForFinished(60000)) {
        endProcess(p);
        r.err = QStringLiteral("did not end");
        return r;
    }
    // After a crash, exitCode() says nothing of use, so -1 takes its place.
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromLocal8Bit(p.readAllStandardError());
    return r;
}

} // namespace

// QtTest calls init() before and cleanup() after every test function and every data row, so each
// row starts with an empty configuration folder and no stored choice. Some tests use
// MessengerChoice in this process, others start the launcher as a child; both sides meet in the
// same messenger.conf, because the child gets XDG_CONFIG_HOME through m_env.
class TestChoice : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void storedAndLoaded_data();
    void storedAndLoaded();
    void storedPrivately();
    void refusedChoiceChangesNothing_data();
    void refusedChoiceChangesNothing();
    void fileThatHoldsNoChoice_data();
    void fileThatHoldsNoChoice();
    void onlyARegularFileIsReadOrReplaced_data();
    void onlyARegularFileIsReadOrReplaced();
    void aLinkStaysALink();
    void command_data();
    void command();

    void commandLine_data();
    void commandLine();
    void nothingToRunEndsAtOnce_data();
    void nothingToRunEndsAtOnce();
    void becomesTheMessenger();
    void theMessengersExitIsItsOwn();

private:
    // Owned through a pointer so that init() can make a new folder for each row and cleanup() can
    // delete it with all it holds.
    std::unique_ptr<QTemporaryDir> m_home;
    // A copy for child processes. Tests that need one more variable change a copy of this copy, so
    // nothing leaks into the next row.
    QProcessEnvironment m_env;
};

// The order counts: the folder must exist before XDG_CONFIG_HOME can name it, and the variable
// must be set before m_env is copied, or children would look for the choice somewhere else.
void TestChoice::init()
{
    m_home = std::make_unique<QTemporaryDir>();
    QVERIFY(m_home->isValid());
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_home->filePath(QStringLiteral("config"))));
    m_env = QProcessEnvironment::systemEnvironment();
    // Guards the user's own configuration: when init() fails, QtTest skips the test function, so
    // nothing is written unless the path lies in the temporary folder. For a home of /tmp/x it
    // must be /tmp/x/config/corvello/messenger.conf.
    QCOMPARE(MessengerChoice::filePath(), m_home->filePath(QStringLiteral("config/corvello/messenger.conf")));
}

// Removes the folder with its contents. XDG_CONFIG_HOME keeps naming the deleted path until the
// next init() sets it again.
void TestChoice::cleanup()
{
    m_home.reset();
}

void TestChoice::storedAndLoaded_data()
{
    QTest::addColumn<MessengerChoice>("choice");
    // The lines expected below the group header, in sorted order because storedAndLoaded sorts
    // what it reads: Address, CaFile, Kind, Server. An empty list means that only the round trip
    // is checked, not the text of the file.
    QTest::addColumn<QStringList>("keys");
    QTest::newRow("demo") << demo() << QStringList{"Kind=demo"};
    QTest::newRow("xmpp") << xmpp("sam@example.org") << QStringList{"Address=sam@example.org", "Kind=xmpp"};
    // The space in the CA path and the colon in the server must reach the file as they are,
    // without quotes or escapes.
    QTest::newRow("xmpp, server and CA")
        << xmpp("sam@example.org", "127.0.0.1:5222", "/etc/ssl/private ca.pem")
        << QStringList{"Address=sam@example.org", "CaFile=/etc/ssl/private ca.pem", "Kind=xmpp", "Server=127.0.0.1:5222"};
    QTest::newRow("xmpp, a server without port") << xmpp("sam@example.org", "xmpp.example.org")
                                                  << QStringList{"Address=sam@example.org", "Kind=xmpp", "Server=xmpp.example.org"};
    QTest::newRow("purple, the first signed in") << purple() << QStringList{"Kind=purple"};
    // What INI gives a meaning of its own (lists, quotes, sections, comments) comes back as typed.
    QTest::newRow("purple, a name INI would take apart")
        << purple(QStringLiteral("Sam, \"the\" [one]; = #x \\ سامي"))
        << QStringList{};
}

// Checks three things in turn: that a choice comes back equal, that the file holds just the
// expected keys, and that storing a second choice leaves nothing of the first.
void TestChoice::storedAndLoaded()
{
    QFETCH(MessengerChoice, choice);
    QFETCH(QStringList, keys);
    // Starts with a text in it, so the check after load() also proves that success empties the
    // error and does not merely leave it alone.
    QString error = QStringLiteral("not cleared");
    QVERIFY2(choice.save(&error), qPrintable(error));
    const MessengerChoice loaded = MessengerChoice::load(&error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QVERIFY(loaded == choice);
    if (!keys.isEmpty()) {
        QStringList lines = QString::fromUtf8(contents(MessengerChoice::filePath())).split(u'\n', Qt::SkipEmptyParts);
        // Taking the header off leaves only key lines, which can then be sorted; the order of the
        // keys in the file is not laid down.
        QCOMPARE(lines.takeFirst(), QStringLiteral("[Messenger]"));
        lines.sort();
        QCOMPARE(lines, keys);
    }
    // A new choice replaces the whole of the old one: nothing of an XMPP choice stays behind.
    QVERIFY(demo().save(&error));
    QCOMPARE(MessengerChoice::load(&error), demo());
    // trimmed() makes the line end after the last key irrelevant, but nothing else may stand in
    // the file.
    QCOMPARE(QString::fromUtf8(contents(MessengerChoice::filePath())).trimmed(), QStringLiteral("[Messenger]\nKind=demo"));
    // Nothing left beside it.
    QCOMPARE(QDir(QFileInfo(MessengerChoice::filePath()).absolutePath()).entryList(QDir::Files | QDir::Hidden | QDir::System),
             QStringList{"messenger.conf"});
}

// Starts from a folder with 0755 and a file with 0644 and expects 0700 and 0600 after save(). An
// existing file must therefore be narrowed too, not only a newly made one.
void TestChoice::storedPrivately()
{
    // Folder and file made wider by someone else are private again once the choice is stored.
    const QString path = MessengerChoice::filePath();
    const QString folder = QFileInfo(path).absolutePath();
    QVERIFY(write(path, "[Messenger]\nKind=demo\n"));
    QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0755) == 0);
    QVERIFY(::chmod(QFile::encodeName(path).constData(), 0644) == 0);
    // Called without an error pointer, which save() has to accept.
    QVERIFY(xmpp("sam@example.org").save());
    // The mask drops the type bits, so only the permissions for owner, group and others are
    // compared.
    QCOMPARE(modeOf(folder) & 0777, mode_t(0700));
    QCOMPARE(modeOf(path) & 0777, mode_t(0600));
    QVERIFY(S_ISREG(modeOf(path)));
}

void TestChoice::refusedChoiceChangesNothing_data()
{
    QTest::addColumn<MessengerChoice>("choice");
    // A piece of the error text that save() has to give, enough to tell which field was refused.
    QTest::addColumn<QString>("says");
    QTest::newRow("xmpp without address") << xmpp({}) << "needs its address";
    QTest::newRow("xmpp, no @") << xmpp("sam.example.org") << "not the bare address";
    // In an XMPP address the part after the slash is the resource; the bare address ends before
    // it.
    QTest::newRow("xmpp, a resource") << xmpp("sam@example.org/laptop") << "not the bare address";
    QTest::newRow("xmpp, white space") << xmpp("sam @example.org") << "not the bare address";
    QTest::newRow("xmpp, port 0") << xmpp("sam@example.org", "host:0") << "HOST:PORT";
    QTest::newRow("xmpp, port not a number") << xmpp("sam@example.org", "host:x") << "HOST:PORT";
    QTest::newRow("xmpp, no host") << xmpp("sam@example.org", ":5222") << "HOST:PORT";
    // Refused here because MessengerChoice stores full paths only. On the command line a relative
    // path is accepted, as commandLine_data shows, since it is made a full one before it is
    // stored.
    QTest::newRow("xmpp, CA by a relative path") << xmpp("sam@example.org", {}, "ca.pem") << "full path";
    // Written as typed, this name would put a line of its own into the file, one that reads as a
    // group header.
    QTest::newRow("purple, a line break in the name") << purple("sam\n[Messenger]") << "not an account name";
}

// A demo choice is stored first so that there are bytes to compare: contents() gives the same
// empty result for a missing file as for an empty one. valid() and save() must agree on the
// refusal.
void TestChoice::refusedChoiceChangesNothing()
{
    QFETCH(MessengerChoice, choice);
    QFETCH(QString, says);
    QVERIFY(demo().save());
    const QByteArray before = contents(MessengerChoice::filePath());
    QString error;
    QVERIFY(!choice.valid());
    QVERIFY(!choice.save(&error));
    QVERIFY2(error.contains(says), qPrintable(error));
    QCOMPARE(contents(MessengerChoice::filePath()), before);
}

// Rows fall into two sorts. Without a Kind in the Messenger group nothing is chosen and no error
// is given, even if other keys are there; with a Kind that is unknown or whose fields are bad,
// load() has to say why.
void TestChoice::fileThatHoldsNoChoice_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("says"); // empty: nothing chosen, and nothing wrong

    QTest::newRow("empty") << QByteArray("") << QString();
    QTest::newRow("no kind") << QByteArray("[Messenger]\nAddress=sam@example.org\n") << QString();
    QTest::newRow("another group") << QByteArray("[Other]\nKind=demo\n") << QString();
    QTest::newRow("an unknown kind") << QByteArray("[Messenger]\nKind=telegram\n") << "unknown messenger \"telegram\"";
    // Kinds are compared with regard to case: "demo" is known, "Demo" is not.
    QTest::newRow("the kind in capitals") << QByteArray("[Messenger]\nKind=Demo\n") << "unknown messenger \"Demo\"";
    QTest::newRow("xmpp without address") << QByteArray("[Messenger]\nKind=xmpp\n") << "needs its address";
    QTest::newRow("xmpp, a bad server") << QByteArray("[Messenger]\nKind=xmpp\nAddress=sam@example.org\nServer=a b\n")
                                        << "HOST:PORT";
}

void TestChoice::fileThatHoldsNoChoice()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, says);
    QVERIFY(write(MessengerChoice::filePath(), file));
    QString error;
    const MessengerChoice c = MessengerChoice::load(&error);
    // A choice that cannot be used comes back as None, so a caller never gets an Xmpp choice with
    // a missing address.
    QCOMPARE(c.kind, Kind::None);
    if (says.isEmpty()) {
        QVERIFY2(error.isEmpty(), qPrintable(error));
        return;
    }
    QVERIFY2(error.contains(says), qPrintable(error));
    // Besides the reason, the message has to name the file and give a command that replaces the
    // bad choice.
    QVERIFY2(error.contains(MessengerChoice::filePath()), qPrintable(error));
    QVERIFY2(error.contains(QLatin1String("corvello-messenger use demo")), qPrintable(error));
}

void TestChoice::onlyARegularFileIsReadOrReplaced_data()
{
    // Says what the test puts at the path of the file; the words are matched one by one in
    // onlyARegularFileIsReadOrReplaced.
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("says");
    QTest::newRow("missing") << "missing" << QString();
    QTest::newRow("FIFO") << "fifo" << "a FIFO, not a regular file";
    QTest::newRow("folder") << "folder" << "a directory, not a regular file";
    QTest::newRow("link to a device") << "device" << "a link to a character device, not to a regular file";
    QTest::newRow("dangling link") << "dangling" << "a link to nothing";
    // No file can be there: nothing is chosen, and storing one says which file is in the way.
    QTest::newRow("its folder is a file") << "folder is a file" << QString();
}

// Puts something other than a regular file at the path, notes its mode, and checks that load()
// reads it as no choice and that save() refuses and leaves it there. Only the "missing" row ends
// early, since there save() must succeed.
void TestChoice::onlyARegularFileIsReadOrReplaced()
{
    QFETCH(QString, kind);
    QFETCH(QString, says);
    const QString path = MessengerChoice::filePath();
    const QString folder = QFileInfo(path).absolutePath();
    const QByteArray p = QFile::encodeName(path);
    // In that one row a file takes the place of the folder, so the folder must not be made first.
    if (kind != QLatin1String("folder is a file"))
        QVERIFY(QDir().mkpath(folder));
    if (kind == QLatin1String("fifo"))
        QVERIFY(::mkfifo(p.constData(), 0600) == 0);
    else if (kind == QLatin1String("folder"))
        QVERIFY(QDir().mkpath(path));
    else if (kind == QLatin1String("device"))
        QVERIFY(QFile::link(QStringLiteral("/dev/null"), path));
    else if (kind == QLatin1String("dangling"))
        QVERIFY(QFile::link(m_home->filePath(QStringLiteral("nothing")), path));
    else if (kind == QLatin1String("folder is a file"))
        QVERIFY(write(folder, "not a folder"));
    // With a file in place of the folder, lstat on the path below it fails and gives 0 before and
    // after, which would prove nothing. The mode of the blocking file is compared instead.
    const mode_t before = modeOf(kind == QLatin1String("folder is a file") ? folder : path);

    // Read at once, never waiting on a FIFO for a writer.
    QString error;
    QCOMPARE(MessengerChoice::load(&error).kind, Kind::None);
    if (says.isEmpty())
        QVERIFY2(error.isEmpty(), qPrintable(error));
    else
        QVERIFY2(error.contains(says), qPrintable(error));

    if (kind == QLatin1String("missing")) {
        QVERIFY(demo().save(&error));
        QCOMPARE(MessengerChoice::load().kind, Kind::Demo);
        return;
    }
    // Left as it is.
    QVERIFY(!demo().save(&error));
    QVERIFY(!error.isEmpty());
    // The mode holds the type as well: a FIFO replaced by a regular file would differ here even
    // with the same 0600.
    QCOMPARE(modeOf(kind == QLatin1String("folder is a file") ? folder : path), before);
}

// The path is a link to a regular file kept elsewhere, as with a folder of dotfiles. save() has to
// write through the link; putting a new file at the path would cut the two apart and leave the
// target with the old choice.
void TestChoice::aLinkStaysALink()
{
    const QString path = MessengerChoice::filePath();
    const QString target = m_home->filePath(QStringLiteral("dotfiles/messenger.conf"));
    QVERIFY(write(target, "[Messenger]\nKind=demo\n"));
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    // The first argument is what the link points to, the second the link to be made.
    QVERIFY(QFile::link(target, path));
    QCOMPARE(MessengerChoice::load().kind, Kind::Demo);
    QVERIFY(purple(QStringLiteral("sam")).save());
    QVERIFY(QFileInfo(path).isSymLink());
    QCOMPARE(MessengerChoice::load(), purple(QStringLiteral("sam")));
    // Read at the target itself, which shows that the new choice arrived there and not just at the
    // path.
    QVERIFY(contents(target).contains("Kind=purple"));
}

// Expects the program and its arguments as separate list items, with no shell between them and so
// no quoting. The program paths come from the build's definitions.
void TestChoice::command_data()
{
    QTest::addColumn<MessengerChoice>("choice");
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("arguments");
    const QString standin = QStringLiteral(CORVELLO_STANDIN_EXE);
    const QString bridge = QStringLiteral(CORVELLO_XMPP_EXE);
    const QString pidgin = QStringLiteral(CORVELLO_PURPLE_EXE);
    QTest::newRow("nothing") << MessengerChoice{} << QString() << QStringList{};
    QTest::newRow("demo") << demo() << standin << QStringList{"serve", "--demo", "--simulate"};
    QTest::newRow("xmpp") << xmpp("sam@example.org") << bridge << QStringList{"serve", "--jid", "sam@example.org"};
    QTest::newRow("xmpp, server and CA") << xmpp("sam@example.org", "localhost:5223", "/tmp/ca.pem") << bridge
                                         << QStringList{"serve", "--jid", "sam@example.org", "--server", "localhost:5223",
                                                        "--ca-file", "/tmp/ca.pem"};
    QTest::newRow("purple") << purple() << pidgin << QStringList{};
    // The name follows --account as an item of its own and is passed on unchanged even when it
    // starts with dashes.
    QTest::newRow("purple, an account that looks like an option")
        << purple("--help") << pidgin << QStringList{"--account", "--help"};
}

// An empty program column means that the choice has no command at all. Otherwise the first item is
// the program and the rest its arguments.
void TestChoice::command()
{
    QFETCH(MessengerChoice, choice);
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    QStringList c = choice.command();
    if (program.isEmpty()) {
        QVERIFY(c.isEmpty());
        return;
    }
    QVERIFY(!c.isEmpty());
    // From the test's folder in the build tree, each program is found where the build puts it.
    QCOMPARE(QFileInfo(c.takeFirst()).canonicalFilePath(), QFileInfo(program).canonicalFilePath());
    QCOMPARE(c, arguments);
    QCOMPARE(QFileInfo(MessengerChoice::programPath(choice.programName())).canonicalFilePath(),
             QFileInfo(program).canonicalFilePath());
    QVERIFY(MessengerChoice::programPath(QStringLiteral("no-such-program")).isEmpty());
}

void TestChoice::commandLine_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("says");  // on standard error
    QTest::addColumn<QString>("shown"); // the first line of `show` afterwards; empty: nothing chosen

    QTest::newRow("use demo") << QStringList{"use", "demo"} << 0 << QString() << "use demo";
    QTest::newRow("use xmpp") << QStringList{"use", "xmpp", "sam@example.org"} << 0 << QString()
                              << "use xmpp sam@example.org";
    // The options may come before the address; `show` prints them after it, whatever order was
    // typed.
    QTest::newRow("use xmpp, options first")
        << QStringList{"use", "xmpp", "--server", "127.0.0.1:5222", "sam@example.org"} << 0 << QString()
        << "use xmpp sam@example.org --server 127.0.0.1:5222";
    // "CA" stands for the full path of the file that the test writes, which is known only when the
    // row runs.
    QTest::newRow("use xmpp, a CA by its relative path") << QStringList{"use", "xmpp", "sam@example.org", "--ca-file", "ca.pem"}
                                                         << 0 << QString() << "use xmpp sam@example.org --ca-file CA";
    QTest::newRow("use purple") << QStringList{"use", "purple"} << 0 << QString() << "use purple";
    // `show` puts quotes around a name with a space, as it would be typed in a shell.
    QTest::newRow("use purple, a name with a space") << QStringList{"use", "purple", "Sam Smith"} << 0 << QString()
                                                     << "use purple \"Sam Smith\"";
    QTest::newRow("use xmpp, no address") << QStringList{"use", "xmpp"} << 2 << "usage" << QString();
    QTest::newRow("use xmpp, two addresses") << QStringList{"use", "xmpp", "a@b.org", "c@d.org"} << 2 << "usage" << QString();
    QTest::newRow("use xmpp, a bad address") << QStringList{"use", "xmpp", "nobody"} << 2 << "not the bare address" << QString();
    QTest::newRow("use xmpp, --server without value") << QStringList{"use", "xmpp", "a@b.org", "--server"} << 2
                                                      << "needs a value" << QString();
    QTest::newRow("use xmpp, an unreadable CA") << QStringList{"use", "xmpp", "a@b.org", "--ca-file", "/nonexistent/ca.pem"}
                                                << 2 << "cannot read the CA file" << QString();
    QTest::newRow("use xmpp, an unknown option") << QStringList{"use", "xmpp", "a@b.org", "--password", "x"} << 2 << "usage"
                                                 << QString();
    QTest::newRow("use demo, more") << QStringList{"use", "demo", "x"} << 2 << "usage" << QString();
    QTest::newRow("use purple, two names") << QStringList{"use", "purple", "a", "b"} << 2 << "usage" << QString();
    QTest::newRow("use telegram") << QStringList{"use", "telegram"} << 2 << "usage" << QString();
    QTest::newRow("use alone") << QStringList{"use"} << 2 << "usage" << QString();
    QTest::newRow("an unknown subcommand") << QStringList{"frobnicate"} << 2 << "unknown subcommand" << QString();
    QTest::newRow("show, more") << QStringList{"show", "x"} << 2 << "takes no arguments" << QString();
}

// Runs one command line, then asks a second process with `show` what was stored, so the check
// covers the file and not only the first run's exit code. It starts the first process itself
// because messenger() cannot set a working directory.
void TestChoice::commandLine()
{
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QString, says);
    QFETCH(QString, shown);
    // A relative CA file is taken from the folder it was typed in.
    const QString ca = m_home->filePath(QStringLiteral("ca.pem"));
    // A lone first line is enough: the rows that use it expect success, so the file only has to be
    // readable.
    QVERIFY(write(ca, "-----BEGIN CERTIFICATE-----\n"));
    QProcess p;
    p.setWorkingDirectory(m_home->path());
    p.setProcessEnvironment(m_env);
    p.start(QStringLiteral(CORVELLO_MESSENGER_EXE), args);
    QVERIFY(p.waitForFinished(60000));
    const QString err = QString::fromLocal8Bit(p.readAllStandardError());
    QCOMPARE(p.exitCode(), exitCode);
    if (!says.isEmpty()) {
        QVERIFY2(err.contains(says), qPrintable(err));
        // A refusal takes exactly one line on standard error, "usage" included.
        QCOMPARE(err.count(u'\n'), 1);
    }

    const Run show = messenger({QStringLiteral("show")}, m_env);
    if (shown.isEmpty()) {
        // `show` answers 1 when nothing is chosen, unlike the 2 of a refused command line.
        QCOMPARE(show.exitCode, 1);
        QVERIFY2(show.err.contains(QLatin1String("no messenger chosen")), qPrintable(show.err));
        // A refused command must not even create the file; every row starts without one.
        QVERIFY(!QFileInfo::exists(MessengerChoice::filePath()));
        return;
    }
    QCOMPARE(show.exitCode, 0);
    // The replacement regards case, so "--ca-file" keeps its letters: with a home of /tmp/x,
    // "--ca-file CA" becomes "--ca-file /tmp/x/ca.pem".
    QCOMPARE(show.out.section(u'\n', 0, 0), QString(shown).replace(QLatin1String("CA"), ca));
    // The command it runs names the program of this build.
    QVERIFY2(show.out.section(u'\n', 1, 1).startsWith(QLatin1String("runs: " CORVELLO_BUILD_DIR "/")), qPrintable(show.out));
}

void TestChoice::nothingToRunEndsAtOnce_data()
{
    QTest::addColumn<QByteArray>("file"); // empty: none
    QTest::addColumn<QString>("says");
    QTest::newRow("nothing chosen") << QByteArray() << "no messenger chosen yet";
    QTest::newRow("an unknown kind") << QByteArray("[Messenger]\nKind=telegram\n") << "unknown messenger";
    QTest::newRow("a bad choice") << QByteArray("[Messenger]\nKind=xmpp\nAddress=nobody\n") << "not the bare address";
}

// Without arguments the launcher runs the stored choice. When there is none, or a bad one, it has
// to end by itself with one line on standard error; a process that went on running would show up
// as exitCode -1.
void TestChoice::nothingToRunEndsAtOnce()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, says);
    if (!file.isEmpty())
        QVERIFY(write(MessengerChoice::filePath(), file));
    const Run r = messenger({}, m_env);
    // 2: the service manager does not start it again for that.
    QCOMPARE(r.exitCode, 2);
    QVERIFY(r.out.isEmpty());
    QCOMPARE(r.err.count(u'\n'), 1);
    QVERIFY2(r.err.contains(says), qPrintable(r.err));
}

void TestChoice::becomesTheMessenger()
{
    // The same process, now the stand-in: its bus name, its output, its exit code.
    QVERIFY(demo().save());
    QProcess p;
    QProcessEnvironment env = m_env;
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(CORVELLO_MESSENGER_EXE), {});
    QVERIFY(p.waitForStarted(30000));
    QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
    // Also stops waiting once the process has ended, so an early exit fails at the next check and
    // not after two minutes.
    QTRY_VERIFY_WITH_TIMEOUT(bus->isServiceRegistered(MessengerBus::serviceName()).value() || p.state() != QProcess::Running,
                             120000);
    QCOMPARE(p.state(), QProcess::Running);
    QCOMPARE(qint64(bus->servicePid(MessengerBus::serviceName()).value()), p.processId());
    QCOMPARE(QFileInfo(QStringLiteral("/proc/%1/exe").arg(p.processId())).canonicalFilePath(),
             QFileInfo(QStringLiteral(CORVELLO_STANDIN_EXE)).canonicalFilePath());
    p.terminate();
    QVERIFY(p.waitForFinished(60000));
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 0);
    // The bus drops the name a little after the process is gone; waiting for that keeps a later
    // test from finding it still taken.
    QTRY_VERIFY_WITH_TIMEOUT(!bus->isServiceRegistered(MessengerBus::serviceName()).value(), 60000);
}

void TestChoice::theMessengersExitIsItsOwn()
{
    // corvello-purple with no bus to serve on says so and ends with its own code 1.
    QVERIFY(purple().save());
    QProcessEnvironment env = m_env;
    // Names a socket that does not exist in the temporary folder, so no bus can be reached
    // whatever the machine runs. Only the copied environment changes; this process keeps its own
    // bus.
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=") + m_home->filePath(QStringLiteral("no-bus")));
    const Run r = messenger({}, env);
    // 1 is not the launcher's 2 for having nothing to run, so the code must have been passed on
    // from the program that took its place.
    QCOMPARE(r.exitCode, 1);
    QVERIFY2(r.err.startsWith(QLatin1String("serve: no session bus")), qPrintable(r.err));
}

// Makes a QCoreApplication only, so these tests need no display; its event loop is what the QTRY
// macros run while they wait. The moc output is included below because the class with Q_OBJECT is
// defined in a .cpp file.
QTEST_GUILESS_MAIN(TestChoice)
#include "tst_choice.moc"
