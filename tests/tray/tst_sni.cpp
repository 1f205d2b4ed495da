// SPDX-License-Identifier: GPL-3.0-or-later
// The tray icon where the desktop hosts it over D-Bus (StatusNotifierItem), spoken to the way
// a host does: a second process plays the watcher on the private bus, Qt's tray registers its
// item with it, and the test activates the item and reads the menu it exports.
#include "EndProcess.h"
#include "Form1.h"
#include "InstanceGuard.h"
#include "MessageBox.h"
#include "StandinFixture.h"
#include "TrayIcon.h"
#include "WmDisplay.h"

#include <QAction>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const QString watcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString itemInterface = QStringLiteral("org.kde.StatusNotifierItem");
const QString menuInterface = QStringLiteral("com.canonical.dbusmenu");

// The part of a notification-area host that items talk to. Qt asks it questions with blocking
// calls, so it runs in a process of its own and reports each item on its output.
class Watcher : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ items)
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ hostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)
public:
    QStringList items() const { return m_items; }
    bool hostRegistered() const { return true; }
    int protocolVersion() const { return 0; }

public slots:
    void RegisterStatusNotifierItem(const QString& service)
    {
        // An item may give its object path instead of a bus name; then the sender is the name.
        const QString item = service.startsWith(QLatin1Char('/')) ? message().service() : service;
        m_items << item;
        printf("item %s\n", qPrintable(item));
        fflush(stdout);
        emit StatusNotifierItemRegistered(item);
    }
    void RegisterStatusNotifierHost(const QString&) {}

signals:
    void StatusNotifierItemRegistered(const QString& service);
    void StatusNotifierItemUnregistered(const QString& service);
    void StatusNotifierHostRegistered();

private:
    QStringList m_items;
};

// The item is served in this very process, so every call must let events run while it waits.
QDBusMessage callAndWait(const QDBusMessage& call)
{
    QDBusPendingCall pending = QDBusConnection::sessionBus().asyncCall(call);
    if (!QTest::qWaitFor([&] { return pending.isFinished(); }, TestTime::bound(10000)))
        return QDBusMessage::createError(QStringLiteral("test.Timeout"), QStringLiteral("no answer"));
    return pending.reply();
}

QVariant itemProperty(const QString& service, const QString& name)
{
    QDBusMessage get = QDBusMessage::createMethodCall(service, QStringLiteral("/StatusNotifierItem"),
                                                      QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    get << itemInterface << name;
    const QDBusMessage reply = callAndWait(get);
    if (reply.type() != QDBusMessage::ReplyMessage)
        return {};
    return reply.arguments().value(0).value<QDBusVariant>().variant();
}

struct MenuEntry {
    int id = 0;
    QVariantMap properties;
    QList<MenuEntry> children;
};

MenuEntry readEntry(const QDBusArgument& arg)
{
    MenuEntry entry;
    arg.beginStructure();
    arg >> entry.id >> entry.properties;
    arg.beginArray();
    while (!arg.atEnd()) {
        QDBusVariant child;
        arg >> child;
        entry.children << readEntry(child.variant().value<QDBusArgument>());
    }
    arg.endArray();
    arg.endStructure();
    return entry;
}

// What a host shows: the visible items' labels, "-" for a separator.
QStringList shownItems(const MenuEntry& root)
{
    QStringList out;
    for (const MenuEntry& e : root.children) {
        if (!e.properties.value(QStringLiteral("visible"), true).toBool())
            continue;
        if (e.properties.value(QStringLiteral("type")).toString() == QLatin1String("separator"))
            out << QStringLiteral("-");
        else
            out << e.properties.value(QStringLiteral("label")).toString().remove(QLatin1Char('_'));
    }
    return out;
}

} // namespace

class TestSni : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void activationRestores();
    void exportedMenuIsTheWindowMenu();

private:
    // Minimises a freshly loaded window into the tray; the bus name of its item.
    QString minimiseIntoTray();

    QProcess m_watcher;
    std::unique_ptr<StandinFixture> m_standin;
    std::unique_ptr<QTemporaryDir> m_lockDir;
    std::unique_ptr<InstanceGuard> m_guard;
    std::unique_ptr<Form1> m_form;
};

void TestSni::initTestCase()
{
    // Up before the first icon is made: Qt looks for a host once, then sticks to its finding.
    m_watcher.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--watcher")});
    QVERIFY(m_watcher.waitForReadyRead(TestTime::bound(10000)));
    QCOMPARE(m_watcher.readLine().trimmed(), QByteArray("ready"));
    MessageBox::setRecording(true);
    TrayIcon::availableOverride = true;
}

void TestSni::cleanupTestCase()
{
    endProcess(m_watcher);
}

void TestSni::init()
{
    m_standin = std::make_unique<StandinFixture>();
    QVERIFY2(m_standin->startDemoAccount(), qPrintable(m_standin->lastError()));
    m_lockDir = std::make_unique<QTemporaryDir>();
}

void TestSni::cleanup()
{
    m_form.reset();
    m_guard.reset();
    m_lockDir.reset();
    m_standin.reset();
}

QString TestSni::minimiseIntoTray()
{
    m_guard = std::make_unique<InstanceGuard>(m_lockDir->filePath(QStringLiteral("corvello.lock")));
    m_form = std::make_unique<Form1>();
    if (m_form->Form_Load(*m_guard) != Form1::LoadResult::Running)
        return {};
    m_form->show();
    if (!QTest::qWaitForWindowExposed(m_form.get(), TestTime::bound(5000)))
        return {};
    m_watcher.readAll();
    m_form->setWindowState(Qt::WindowMinimized);
    if (!QTest::qWaitFor([&] { return m_watcher.canReadLine(); }, TestTime::bound(10000)))
        return {};
    const QByteArray line = m_watcher.readLine().trimmed();
    return line.startsWith("item ") ? QString::fromUtf8(line.mid(5)) : QString();
}

void TestSni::activationRestores()
{
    const QString item = minimiseIntoTray();
    QVERIFY2(!item.isEmpty(), "the tray registered no item with the watcher");
    auto* tray = m_form->findChild<TrayIcon*>();
    QVERIFY(tray->hostedOverDBus());
    QVERIFY(tray->isShown());
    QVERIFY(!m_form->isVisible());

    // A host's primary click.
    QDBusMessage activate = QDBusMessage::createMethodCall(item, QStringLiteral("/StatusNotifierItem"), itemInterface,
                                                           QStringLiteral("Activate"));
    activate << 10 << 10;
    QCOMPARE(callAndWait(activate).type(), QDBusMessage::ReplyMessage);
    QTRY_VERIFY(m_form->isVisible());
    QVERIFY(!m_form->isMinimized());
    QVERIFY(!tray->isShown());
    QVERIFY(MessageBox::takeRecorded().isEmpty());
}

void TestSni::exportedMenuIsTheWindowMenu()
{
    const QString item = minimiseIntoTray();
    QVERIFY2(!item.isEmpty(), "the tray registered no item with the watcher");
    const QString menuPath = itemProperty(item, QStringLiteral("Menu")).value<QDBusObjectPath>().path();
    QVERIFY2(!menuPath.isEmpty() && menuPath != QLatin1String("/NO_DBUSMENU"), qPrintable(menuPath));

    QDBusMessage getLayout = QDBusMessage::createMethodCall(item, menuPath, menuInterface, QStringLiteral("GetLayout"));
    getLayout << 0 << -1 << QStringList();
    const QDBusMessage layout = callAndWait(getLayout);
    QCOMPARE(layout.type(), QDBusMessage::ReplyMessage);
    const MenuEntry root = readEntry(layout.arguments().at(1).value<QDBusArgument>());
    // The window menu while minimised, the language switch left out.
    QCOMPARE(shownItems(root), (QStringList{QStringLiteral("Restore"), QStringLiteral("Messenger…"), QStringLiteral("About"),
                                            QStringLiteral("-"), QStringLiteral("Exit")}));

    // A host's click on Restore.
    const auto restore = std::find_if(root.children.cbegin(), root.children.cend(), [](const MenuEntry& e) {
        return e.properties.value(QStringLiteral("label")).toString().remove(QLatin1Char('_')) == QLatin1String("Restore");
    });
    QDBusMessage event = QDBusMessage::createMethodCall(item, menuPath, menuInterface, QStringLiteral("Event"));
    event << restore->id << QStringLiteral("clicked") << QVariant::fromValue(QDBusVariant(0)) << 0u;
    QCOMPARE(callAndWait(event).type(), QDBusMessage::ReplyMessage);
    QTRY_VERIFY(m_form->isVisible());
    QVERIFY(!m_form->findChild<TrayIcon*>()->isShown());
}

int main(int argc, char* argv[])
{
    if (argc > 1 && qstrcmp(argv[1], "--watcher") == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        QCoreApplication app(argc, argv);
        Watcher watcher;
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.registerObject(QStringLiteral("/StatusNotifierWatcher"), &watcher,
                                QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals
                                    | QDBusConnection::ExportAllProperties)
            || !bus.registerService(watcherService))
            return 1;
        printf("ready\n");
        fflush(stdout);
        return app.exec();
    }
    // A display of our own: Qt hands its icon to a D-Bus host only on a real windowing platform.
    WmDisplay display;
    if (!display.start("1024x768x24")) {
        fprintf(stderr, "could not start Xvfb for the tray test\n");
        return 1;
    }
    // The generic desktop theme is the one that asks the bus for a notification-area host.
    qputenv("QT_QPA_PLATFORMTHEME", "generic");
    int result = 1;
    {
        QApplication app(argc, argv);
        TestSni test;
        result = QTest::qExec(&test, argc, argv);
    }
    display.stop();
    return result;
}

#include "tst_sni.moc"
