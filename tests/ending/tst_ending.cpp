// SPDX-License-Identifier: GPL-3.0-or-later
// A logout (SIGTERM), a closed terminal (SIGHUP) and Ctrl-C (SIGINT) end every program as its
// own end does: Corvello stores the language, releases the messenger, gives its lock up and
// exits 0; the stand-in folds its journal into a whole profile and exits 0.
#include "MessengerUserData.h"
#include "StandinFixture.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTest>

#include <csignal>

namespace {

QString lockFile()
{
    return QDir(qEnvironmentVariable("XDG_RUNTIME_DIR")).filePath(QStringLiteral("corvello.lock"));
}

QString settingsFile()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
        .filePath(QStringLiteral("corvello/corvello.ini"));
}

} // namespace

class TestEnding : public QObject {
    Q_OBJECT
private slots:
    void corvelloEndsCleanly_data();
    void corvelloEndsCleanly();
    void standinEndsCleanly_data();
    void standinEndsCleanly();
};

void TestEnding::corvelloEndsCleanly_data()
{
    QTest::addColumn<int>("signal");
    QTest::addColumn<bool>("messenger");
    QTest::newRow("SIGTERM") << int(SIGTERM) << true;
    QTest::newRow("SIGHUP") << int(SIGHUP) << true;
    QTest::newRow("SIGINT") << int(SIGINT) << true;
    // Whatever the start is doing (the box saying no messenger runs, most likely), it ends.
    QTest::newRow("SIGTERM during the start, no messenger") << int(SIGTERM) << false;
}

void TestEnding::corvelloEndsCleanly()
{
    QFETCH(int, signal);
    QFETCH(bool, messenger);
    StandinFixture standin;
    if (messenger)
        QVERIFY2(standin.startDemoAccount(), qPrintable(standin.lastError()));
    // Nothing stored yet: only the end sequence can store "Lang".
    QFile::remove(settingsFile());
    QVERIFY(!QFileInfo::exists(lockFile()));

    QProcess corvello;
    corvello.setProcessChannelMode(QProcess::ForwardedChannels);
    corvello.start(QStringLiteral(CORVELLO_EXE), {});
    QVERIFY(corvello.waitForStarted(30000));
    const auto kill = qScopeGuard([&] {
        corvello.kill();
        corvello.waitForFinished();
    });
    // Up: the lock is taken; with a messenger, the window has read the nickname too.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(lockFile()), 60000);
    if (messenger)
        QTRY_VERIFY_WITH_TIMEOUT(!standin.received().filter(QStringLiteral("AccountFriendlyName(")).isEmpty(), 60000);

    QVERIFY(::kill(pid_t(corvello.processId()), signal) == 0);
    QVERIFY(corvello.waitForFinished(60000));
    QCOMPARE(corvello.exitStatus(), QProcess::NormalExit);
    QCOMPARE(corvello.exitCode(), 0);
    QVERIFY(!QFileInfo::exists(lockFile()));
    QCOMPARE(QSettings(settingsFile(), QSettings::IniFormat).value(QStringLiteral("Settings/Lang")).toString(), QStringLiteral("0"));
}

void TestEnding::standinEndsCleanly_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGHUP") << int(SIGHUP);
    QTest::newRow("SIGINT") << int(SIGINT);
}

void TestEnding::standinEndsCleanly()
{
    QFETCH(int, signal);
    StandinFixture standin;
    QVERIFY2(standin.startDemoAccount(), qPrintable(standin.lastError()));
    const QString journal = standin.profilePath() + QStringLiteral(".journal");
    QVERIFY(standin.act({QStringLiteral("state"), QStringLiteral("ann@example.com"), QStringLiteral("34")}));
    QVERIFY(QFileInfo::exists(journal));
    const QDBusReply<uint> pid = QDBusConnection::sessionBus().interface()->servicePid(MessengerBus::serviceName());
    QVERIFY(pid.isValid());

    QVERIFY(::kill(pid_t(pid.value()), signal) == 0);
    QTRY_VERIFY_WITH_TIMEOUT(!standin.isRunning(), 60000);
    QCOMPARE(standin.exitCode(), 0);
    // Folded: the profile alone, whole, with the change in it.
    QVERIFY(!QFileInfo::exists(journal));
    QFile f(standin.profilePath());
    QVERIFY(f.open(QIODevice::ReadOnly));
    QJsonParseError error{};
    const QJsonObject profile = QJsonDocument::fromJson(f.readAll(), &error).object();
    QCOMPARE(error.error, QJsonParseError::NoError);
    bool changed = false;
    for (const QJsonValue& person : profile.value(QLatin1String("people")).toArray()) {
        const QJsonObject p = person.toObject();
        if (p.value(QLatin1String("address")).toString() == QLatin1String("ann@example.com"))
            changed = p.value(QLatin1String("state")).toInt() == 34;
    }
    QVERIFY(changed);
}

QTEST_GUILESS_MAIN(TestEnding)
#include "tst_ending.moc"
