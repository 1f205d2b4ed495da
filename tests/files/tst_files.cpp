// SPDX-License-Identifier: GPL-3.0-or-later
// The programs' own files, each faced with what may stand in its place: it is neither read nor
// replaced, nothing waits on it, and what holds the user's contacts or account is the user's alone.
#include "AccountFile.h"
#include "AppSettings.h"
#include "Profile.h"
#include "ProfileFile.h"
#include "Registry.h"
#include "RosterCache.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTest>

#include <future>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

enum class File { Settings, RegistryUser, RegistryMachine, Profile, Journal, RosterCache, XmppSettings };
enum class Made { Fifo, DeviceLink, Directory, DanglingLink, Wide };

const QString account = QStringLiteral("me@example.org");

QByteArray native(const QString& path)
{
    return QFile::encodeName(path);
}

QString profilePath()
{
    return ProfileFile::defaultPath();
}

QString pathOf(File file)
{
    switch (file) {
    case File::Settings:
        return AppSettings::fileName();
    case File::RegistryUser:
        return Registry::fileOf(Registry::Hive::CurrentUser);
    case File::RegistryMachine:
        return Registry::fileOf(Registry::Hive::LocalMachine);
    case File::Profile:
        return profilePath();
    case File::Journal:
        return profilePath() + QStringLiteral(".journal");
    case File::RosterCache:
        return RosterCache(account).path();
    case File::XmppSettings:
        return AccountFile::path();
    }
    return {};
}

// Holds the user's contacts or account, in a folder the program names itself.
bool isPrivate(File file)
{
    return file == File::Profile || file == File::Journal || file == File::RosterCache || file == File::XmppSettings;
}

QString registryValue(File file)
{
    return file == File::RegistryUser ? Registry::imColorValue : Registry::imWarningValue;
}

// What a read found: the value a valid file holds, or the reason it gave for reading none.
struct Read {
    bool gotValue = false;
    QString problem;
};

Read readIt(File file)
{
    Read r;
    switch (file) {
    case File::Settings:
        r.gotValue = AppSettings::get(QStringLiteral("Lang"), QStringLiteral("0"), &r.problem) == QLatin1String("1000");
        break;
    case File::RegistryUser:
    case File::RegistryMachine:
        // The registry says nothing of why: a value it cannot read is absent.
        r.gotValue = Registry::read(registryValue(file)).has_value();
        break;
    case File::Profile:
    case File::Journal: {
        Profile p;
        r.gotValue = ProfileFile(profilePath()).load(&p, &r.problem) == ProfileFile::Load::Read && p.accountName == u"Kept";
        break;
    }
    case File::RosterCache:
        r.gotValue = RosterCache(account).load(&r.problem).has_value();
        break;
    case File::XmppSettings:
        r.gotValue = AccountFile::jid(&r.problem) == account;
        break;
    }
    return r;
}

// A change goes to the journal of a profile that was read.
bool record(ProfileFile& f, QString* why)
{
    Profile before;
    before.accountName = QStringLiteral("Before");
    Profile after = before;
    after.accountName = QStringLiteral("Kept");
    return f.record(ProfileChange::ofAccount(after), before, why);
}

bool writeIt(File file, QString* why)
{
    switch (file) {
    case File::Settings:
        return AppSettings::save(QStringLiteral("Lang"), QStringLiteral("1000"), why);
    case File::RegistryUser:
    case File::RegistryMachine:
        return !Registry::write(registryValue(file), file == File::RegistryUser ? QVariant(255) : QVariant(QStringLiteral("Careful")));
    case File::Profile: {
        Profile p;
        p.accountName = QStringLiteral("Kept");
        return ProfileFile(profilePath()).fold(p, why);
    }
    case File::Journal: {
        ProfileFile f(profilePath());
        Profile p;
        return f.load(&p, why) == ProfileFile::Load::Read && record(f, why);
    }
    case File::RosterCache:
        return RosterCache(account).save({QStringLiteral("v1"), {}}, why);
    case File::XmppSettings:
        return AccountFile::saveJid(account, why);
    }
    return false;
}

// A character device to link to: one of the test's own where it may make one (as root), so that
// a write that went wrong could only ever replace that.
QString deviceFor(const QString& folder)
{
    const QString own = QDir(folder).filePath(QStringLiteral("null-device"));
    if (::mknod(native(own).constData(), S_IFCHR | 0600, makedev(1, 3)) == 0)
        return own;
    return QStringLiteral("/dev/null");
}

struct Shape {
    mode_t type = 0;
    QString linkTarget;
    friend bool operator==(const Shape&, const Shape&) = default;
};

Shape shapeOf(const QString& path)
{
    struct stat st = {};
    if (::lstat(native(path).constData(), &st) != 0)
        return {};
    return {mode_t(st.st_mode & S_IFMT), QFileInfo(path).symLinkTarget()};
}

mode_t modeOf(const QString& path)
{
    struct stat st = {};
    return ::stat(native(path).constData(), &st) == 0 ? mode_t(st.st_mode & 07777) : 0;
}

// Runs what may block on a thread of its own; a FIFO that holds it is opened from here to let it go.
template <typename F>
bool finishes(F&& f, const QString& fifo)
{
    std::packaged_task<void()> task(std::forward<F>(f));
    std::future<void> done = task.get_future();
    std::thread runner(std::move(task));
    const bool inTime = done.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    if (!inTime) {
        const int fd = ::open(native(fifo).constData(), O_RDWR | O_NONBLOCK);
        if (fd >= 0)
            ::close(fd);
    }
    runner.join();
    return inTime;
}

} // namespace

class TestFiles : public QObject {
    Q_OBJECT
private slots:
    void init();
    void fileKinds_data();
    void fileKinds();
};

void TestFiles::init()
{
    for (const File f : {File::Settings, File::RegistryUser, File::RegistryMachine, File::Profile, File::RosterCache,
                         File::XmppSettings})
        QDir(QFileInfo(pathOf(f)).absolutePath()).removeRecursively();
}

void TestFiles::fileKinds_data()
{
    QTest::addColumn<File>("file");
    QTest::addColumn<Made>("made");
    QTest::addColumn<QString>("named");
    const QList<std::pair<const char*, File>> files{
        {"settings", File::Settings},     {"registry, user", File::RegistryUser},
        {"registry, machine", File::RegistryMachine}, {"stand-in profile", File::Profile},
        {"stand-in journal", File::Journal}, {"roster cache", File::RosterCache},
        {"XMPP settings", File::XmppSettings},
    };
    const QList<std::tuple<const char*, Made, const char*>> kinds{
        {"a FIFO", Made::Fifo, "a FIFO"},
        {"a link to a device", Made::DeviceLink, "a link to a character device"},
        {"a directory", Made::Directory, "a directory"},
        {"a link to nothing", Made::DanglingLink, "a link to nothing"},
        {"wide permissions", Made::Wide, ""},
    };
    for (const auto& [fileName, file] : files) {
        for (const auto& [kindName, made, named] : kinds)
            QTest::addRow("%s, %s", fileName, kindName) << file << made << QString::fromLatin1(named);
    }
}

void TestFiles::fileKinds()
{
    QFETCH(File, file);
    QFETCH(Made, made);
    QFETCH(QString, named);
    const QString path = pathOf(file);
    const QString folder = QFileInfo(path).absolutePath();
    QVERIFY(QDir().mkpath(folder));
    QString why;
    // The journal continues a profile, which is there and whole, and was read before anything
    // came into the journal's place.
    ProfileFile journalOwner(profilePath());
    if (file == File::Journal) {
        QVERIFY2(writeIt(File::Profile, &why), qPrintable(why));
        Profile p;
        QCOMPARE(journalOwner.load(&p, &why), ProfileFile::Load::Read);
    }

    if (made == Made::Wide) {
        QVERIFY2(writeIt(file, &why), qPrintable(why));
        QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
        QVERIFY(::chmod(native(folder).constData(), 0755) == 0);
        const Read r = readIt(file);
        QVERIFY2(r.gotValue && r.problem.isEmpty(), qPrintable(r.problem));
        QVERIFY2(writeIt(file, &why), qPrintable(why));
        if (isPrivate(file)) {
            QCOMPARE(modeOf(path), mode_t(0600));
            QCOMPARE(modeOf(folder), mode_t(0700));
        } else {
            QCOMPARE(modeOf(path), mode_t(0644));
        }
        return;
    }

    QTemporaryDir elsewhere;
    QVERIFY(elsewhere.isValid());
    switch (made) {
    case Made::Fifo:
        QVERIFY(::mkfifo(native(path).constData(), 0600) == 0);
        break;
    case Made::DeviceLink:
        QVERIFY(QFile::link(deviceFor(elsewhere.path()), path));
        break;
    case Made::Directory:
        QVERIFY(QDir().mkdir(path));
        break;
    case Made::DanglingLink:
        QVERIFY(QFile::link(elsewhere.filePath(QStringLiteral("nothing")), path));
        break;
    case Made::Wide:
        break;
    }
    const Shape before = shapeOf(path);
    const struct stat device = [&] {
        struct stat st = {};
        ::stat(native(path).constData(), &st);
        return st;
    }();

    Read r;
    QVERIFY2(finishes([&] { r = readIt(file); }, path), "the read waited on the file");
    QVERIFY(!r.gotValue);
    // Every program but the registry's says why; the stand-in's profile, being unusable, is refused.
    if (file != File::RegistryUser && file != File::RegistryMachine)
        QVERIFY2(r.problem.contains(named), qPrintable(r.problem));

    bool written = true;
    QVERIFY2(finishes([&] { written = file == File::Journal ? record(journalOwner, &why) : writeIt(file, &why); }, path),
             "the write waited on the file");
    QVERIFY(!written);
    QCOMPARE(shapeOf(path), before);
    if (made == Made::DeviceLink) {
        struct stat now = {};
        QVERIFY(::stat(native(path).constData(), &now) == 0);
        QVERIFY(S_ISCHR(now.st_mode) && now.st_rdev == device.st_rdev && now.st_ino == device.st_ino);
    }
    if (made == Made::DanglingLink)
        QVERIFY(!QFileInfo::exists(elsewhere.filePath(QStringLiteral("nothing"))));
    QVERIFY(!QFileInfo::exists(path + QStringLiteral(".new")));
}

QTEST_GUILESS_MAIN(TestFiles)
#include "tst_files.moc"
