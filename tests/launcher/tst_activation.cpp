// SPDX-License-Identifier: GPL-3.0-or-later
#include "ActivationBus.h"
#include "HeldSecretStore.h"
#include "MessengerChoice.h"
#include "MessengerUserData.h"

#include <QDBusMessage>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

// The bus starts the messenger the user chose, from the service file the build stages as the
// package installs it: with nothing chosen the start is refused by corvello-messenger's own exit
// (not by the bus giving up on it), with a choice the chosen messenger answers.
class TestActivation : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void stagedServiceFile();
    void start_data();
    void start();

private:
    std::unique_ptr<QTemporaryDir> m_home;
    std::unique_ptr<ActivationBus> m_bus;
};

void TestActivation::init()
{
    m_home = std::make_unique<QTemporaryDir>();
    QVERIFY(m_home->isValid());
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_home->filePath(QStringLiteral("config"))));
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_home->filePath(QStringLiteral("data"))));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    m_bus = std::make_unique<ActivationBus>();
    QVERIFY2(m_bus->start(env), qPrintable(m_bus->lastError()));
}

void TestActivation::cleanup()
{
    m_bus.reset();
    m_home.reset();
}

void TestActivation::stagedServiceFile()
{
    QFile f(ActivationBus::servicesFolder() + QStringLiteral("/org.corvello.Messenger.service"));
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(f.readAll());
    QVERIFY(text.contains(QLatin1String("\nName=org.corvello.Messenger\n")));
    QVERIFY(text.contains(QLatin1String("\nExec=" CORVELLO_MESSENGER_EXE "\n")));
    QVERIFY(text.contains(QLatin1String("\nSystemdService=corvello-messenger.service\n")));
}

void TestActivation::start_data()
{
    QTest::addColumn<QByteArray>("choice"); // the choice file; empty: none
    QTest::addColumn<QString>("says");      // refused: what the bus's log holds; answered: empty
    QTest::addColumn<QString>("program");   // answered: the program that then holds the name
    QTest::addColumn<QString>("problem");   // answered: what it says of the account
    QTest::newRow("nothing chosen: refused") << QByteArray() << "no messenger chosen yet" << QString() << QString();
    QTest::newRow("an unknown messenger: refused") << QByteArray("[Messenger]\nKind=icq\n")
                                                   << "names an unknown messenger \"icq\"" << QString() << QString();
    QTest::newRow("demo chosen: answered") << QByteArray("[Messenger]\nKind=demo\n") << QString()
                                           << QStringLiteral(CORVELLO_STANDIN_EXE) << QString();
    QTest::newRow("Pidgin's account chosen, no Pidgin: answered, signed out")
        << QByteArray("[Messenger]\nKind=purple\n") << QString() << QStringLiteral(CORVELLO_PURPLE_EXE)
        << "Pidgin";
    // The secret store asking the person to unlock it takes as long as they take: the bridge is
    // the messenger meanwhile, signed out and saying why.
    QTest::newRow("an XMPP account chosen, the secret store asking: answered, waiting for it")
        << QByteArray("[Messenger]\nKind=xmpp\nAddress=me@corvello.test\n") << QString()
        << QStringLiteral(CORVELLO_XMPP_EXE) << "Waiting for the secret store to hand over the password of me@corvello.test";
}

void TestActivation::start()
{
    QFETCH(QByteArray, choice);
    QFETCH(QString, says);
    QFETCH(QString, program);
    QFETCH(QString, problem);
    HeldSecretStore store(m_bus->connection());
    QVERIFY(store.start());
    if (!choice.isEmpty()) {
        QVERIFY(QDir().mkpath(QFileInfo(MessengerChoice::filePath()).absolutePath()));
        QFile f(MessengerChoice::filePath());
        QVERIFY(f.open(QIODevice::WriteOnly));
        QVERIFY(f.write(choice) == choice.size());
    }
    const ActivationBus::Started started = m_bus->startMessenger();
    if (!says.isEmpty()) {
        // The program's own exit ends the start, not the bus's time limit.
        QVERIFY2(!started.ok, "the bus answered a start that should fail");
        QCOMPARE(started.errorName, QStringLiteral("org.freedesktop.DBus.Error.Spawn.ChildExited"));
        QVERIFY2(started.errorMessage.contains(QLatin1String("exited with status 2")), qPrintable(started.errorMessage));
        QTRY_VERIFY2_WITH_TIMEOUT(m_bus->output().contains(says), qPrintable(m_bus->output()), 60000);
        QCOMPARE(m_bus->messengerPid(), pid_t(0));
        return;
    }
    QVERIFY2(started.ok, qPrintable(started.errorName + u' ' + started.errorMessage + u'\n' + m_bus->output()));
    const pid_t pid = m_bus->messengerPid();
    QVERIFY(pid > 0);
    // corvello-messenger became the chosen program: the name's owner is that program. By its
    // name: corvello-xmpp keeps its memory, and so its executable's link, from the user's
    // other processes, the test among them.
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
    QVERIFY(comm.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(comm.readAll()).trimmed(), QFileInfo(program).fileName().left(15));
    const QDBusMessage reply = m_bus->connection().call(MessengerBus::call(MessengerBus::interface, QStringLiteral("SignInProblem")),
                                                        QDBus::Block, 60000);
    QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
    const QString said = reply.arguments().value(0).toString();
    QVERIFY2(said.contains(problem), qPrintable(said));
    if (program == QLatin1String(CORVELLO_XMPP_EXE)) {
        // Said on its output too, and it is the secret store it waits for.
        QTRY_VERIFY2_WITH_TIMEOUT(m_bus->output().contains(QLatin1String("serve: ") + problem), qPrintable(m_bus->output()), 60000);
        QTRY_VERIFY_WITH_TIMEOUT(store.held() > 0, 60000);
    }
}

QTEST_GUILESS_MAIN(TestActivation)
#include "tst_activation.moc"
