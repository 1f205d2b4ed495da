// SPDX-License-Identifier: GPL-3.0-or-later
// The programs' own files, each faced with what may stand in its place: it is neither read nor
// replaced, nothing waits on it, and what holds the user's contacts or account is the user's alone.
#include "AccountFile.h"
#include "AppSettings.h"
#include "Profile.h"
#include "ProfileFile.h"
#include "Registry.h"
#include "RosterCache.h"
#include "SettingsFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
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
    void settingsReadAsQSettingsReadsThem_data();
    void settingsReadAsQSettingsReadsThem();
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

void TestFiles::settingsReadAsQSettingsReadsThem_data()
{
    QTest::addColumn<QByteArray>("text");
    // QSettings reads a file that begins with a byte-order mark, but cannot write it back.
    QTest::addColumn<bool>("saves");
    const QByteArray plain = "[Settings]\nLang=1000\n\n[HKEY_CURRENT_USER]\nImColor=16711680\nName=a.b:c+d-e_f\n";
    QTest::newRow("plain") << plain << true;
    QTest::newRow("no last line end") << QByteArray("[Settings]\nLang=1000") << true;
    QTest::newRow("a section twice") << QByteArray("[Settings]\nLang=1000\n[Other]\nA=1\n[Settings]\nName=x\n") << true;
    QTest::newRow("a key twice") << QByteArray("[Settings]\nLang=1000\nLang=0\n") << true;
    QTest::newRow("general section") << QByteArray("[General]\nLang=1000\n[Settings]\nLang=0\n") << true;
    QTest::newRow("key outside a section") << QByteArray("Lang=1000\n[Settings]\nLang=0\n") << true;
    QTest::newRow("quoted") << QByteArray("[Settings]\nLang=\"1000\"\nName=\"a, b\"\n") << true;
    QTest::newRow("list") << QByteArray("[Settings]\nLang=1000, 0\n") << true;
    QTest::newRow("spaces") << QByteArray("[Settings]\nLang = 1000 \nName=a b\n") << true;
    QTest::newRow("escapes") << QByteArray("[Settings]\nName=a\\tb\nSub\\Lang=1\nWide%20Key=2\n") << true;
    QTest::newRow("variant") << QByteArray("[Settings]\nLang=@Variant(\\0\\0\\0\\x2\\0\\0\\x3\\xe8)\nName=@Invalid()\n") << true;
    QTest::newRow("comment") << QByteArray("; note\n[Settings]\nLang=1000\n") << true;
    QTest::newRow("empty value") << QByteArray("[Settings]\nLang=\nName=x\n") << true;
    QTest::newRow("carriage returns") << QByteArray("[Settings]\r\nLang=1000\r\n") << true;
    QTest::newRow("byte-order mark") << QByteArray("\xef\xbb\xbf[Settings]\nLang=1000\n") << false;
    QTest::newRow("section not closed") << QByteArray("[Settings\nLang=1000\n") << true;
    QTest::newRow("text") << QByteArray("[Settings]\nName=\xd8\xb3\xd8\xa7\xd9\x85\xd9\x8a\n") << true;
    QTest::newRow("empty") << QByteArray() << true;
}

// However a file is read, it gives what QSettings itself gives; and what is saved after a change
// is what was there and the change.
void TestFiles::settingsReadAsQSettingsReadsThem()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, saves);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("settings.ini"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(text) == text.size());
    file.close();
    const QStringList keys{"Settings/Lang", "/Settings//Lang/", "settings/lang", "Lang", "Settings/Name", "Settings",
                           "Settings/Sub/Lang", "Settings/Wide Key", "General/Lang", "HKEY_CURRENT_USER/ImColor",
                           "HKEY_CURRENT_USER/Name", "Other/A", "Settings/Missing"};
    const QString fallback = QStringLiteral("(none)");
    {
        // Read as soon as it is opened: QSettings reads some parts only when asked for them.
        const QSettings direct(path, QSettings::IniFormat);
        const bool readable = direct.status() == QSettings::NoError;
        const SettingsFile ours(path, RegularFile::Access::Shared);
        QVERIFY2(ours.problem().isEmpty() == readable, qPrintable(ours.problem()));
        for (const QString& key : keys) {
            QCOMPARE(ours.contains(key), direct.contains(key));
            QCOMPARE(ours.value(key, fallback), direct.value(key, fallback));
        }
    }
    QStringList before;
    {
        const QSettings direct(path, QSettings::IniFormat);
        for (const QString& key : direct.allKeys())
            before << key + QLatin1Char('=') + direct.value(key).toString();
    }
    SettingsFile changed(path, RegularFile::Access::Shared);
    if (!changed.problem().isEmpty())
        return;
    changed.setValue(QStringLiteral("Settings/Added"), QStringLiteral("yes"));
    QString why;
    QCOMPARE(changed.save(&why), saves);
    if (!saves)
        return;
    // Under a name of its own: QSettings keeps what it read of a path, and may take a file
    // written in the same clock tick, of the same size, for the one it read.
    const QString saved = dir.filePath(QStringLiteral("saved.ini"));
    QVERIFY(QFile::copy(path, saved));
    const QSettings after(saved, QSettings::IniFormat);
    QStringList now;
    for (const QString& key : after.allKeys()) {
        if (key != QLatin1String("Settings/Added"))
            now << key + QLatin1Char('=') + after.value(key).toString();
    }
    QCOMPARE(now, before);
    QCOMPARE(after.value(QStringLiteral("Settings/Added")).toString(), QStringLiteral("yes"));
}

QTEST_GUILESS_MAIN(TestFiles)
#include "tst_files.moc"
