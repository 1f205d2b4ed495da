// SPDX-License-Identifier: GPL-3.0-or-later
// What a screen reader hears: the events the windows raise, and the states of their cells.
#include "AddressListModel.h"
#include "Controls.h"
#include "EventLogView.h"
#include "Form1.h"
#include "Form3.h"
#include "Form5.h"
#include "InstanceGuard.h"
#include "Language.h"
#include "MessageBox.h"
#include "StandinFixture.h"
#include "StatusPanel.h"
#include "WmDisplay.h"

#include <QAccessible>
#include <QApplication>
#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QListView>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTreeWidget>

#include <memory>

// Where a reader's bus is, as the desktop's accessibility service tells it; here the test's own
// session bus. With it the toolkit takes accessibility as switched on, as a screen reader would.
class A11yBus : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.a11y.Bus")
public:
    // An adaptor puts its slots on the bus for its parent, so it is the parent that gets
    // registered.
    explicit A11yBus(QObject* parent) : QDBusAbstractAdaptor(parent) {}
public slots:
    // Read from the environment at each call, so the toolkit is sent to the same bus the test runs
    // on.
    QString GetAddress() { return QString::fromLocal8Bit(qgetenv("DBUS_SESSION_BUS_ADDRESS")); }
};

namespace {

// One event as a reader would have been told it, read when it came.
struct Heard {
    QAccessible::Event type = QAccessible::InvalidEvent;
    // Becomes null if the object is destroyed before a test looks at the event, so comparing it
    // stays possible.
    QPointer<QObject> object;
    QString name;
    QAccessible::Role role = QAccessible::NoRole;
    // Stays 0 when the event had no interface to ask. Tests compare ids because an interface may
    // be deleted while its id is still held.
    QAccessible::Id id = 0;
    // This and the two rows stay at -1 unless the event is a change of a table.
    int changeType = -1;
    int firstRow = -1;
    int lastRow = -1;
    // Set when the tick is among the states that changed, which tells a tick from a change of
    // focus or selection.
    bool checkedChanged = false;
};

// One list shared by the handler, which appends, and the tests, which clear it just before the
// step they want to observe. init() empties it for every data row.
QList<Heard>& heard()
{
    static QList<Heard> events;
    return events;
}

// Called by the toolkit in place of its own delivery for each accessibility event. Name, role and
// id are copied at once, since the text may have changed or the object may be gone by the time a
// test reads them.
void listen(QAccessibleEvent* event)
{
    Heard h;
    h.type = event->type();
    h.object = event->object();
    // A dying object's interface is not asked for.
    if (h.type != QAccessible::ObjectDestroyed) {
        if (QAccessibleInterface* iface = event->accessibleInterface()) {
            h.name = iface->text(QAccessible::Name);
            h.role = iface->role();
            h.id = QAccessible::uniqueId(iface);
        }
    }
    if (h.type == QAccessible::TableModelChanged) {
        // The event's type decides its class, so the cast is valid only under this check; the same
        // holds for the state change below.
        auto* change = static_cast<QAccessibleTableModelChangeEvent*>(event);
        h.changeType = change->modelChangeType();
        h.firstRow = change->firstRow();
        h.lastRow = change->lastRow();
    }
    if (h.type == QAccessible::StateChanged)
        h.checkedChanged = static_cast<QAccessibleStateChangeEvent*>(event)->changedStates().checked;
    heard().append(h);
}

// What the notification of the main window has said since the last call.
QStringList announcements()
{
    QStringList out;
    // Reads the list without emptying it: the answer goes back to the last heard().clear(), so it
    // can be polled until the expected text arrives. Shown events of other objects are left out by
    // role and object name.
    for (const Heard& h : std::as_const(heard())) {
        if (h.type == QAccessible::ObjectShow && h.role == QAccessible::Notification && h.object
            && h.object->objectName() == QLatin1String("Announcer"))
            out << h.name;
    }
    return out;
}

// The warnings the message handler of initTestCase() has seen. Kept apart from heard(), so that a
// test can clear it and then ask whether its own steps caused any.
QStringList& warningTexts()
{
    static QStringList texts;
    return texts;
}

QAccessibleInterface* accessibleOf(QObject* o)
{
    return QAccessible::queryAccessibleInterface(o);
}

// Null when the view has no interface or does not offer itself as a table.
QAccessibleTableInterface* tableOf(QObject* view)
{
    QAccessibleInterface* iface = accessibleOf(view);
    return iface ? iface->tableInterface() : nullptr;
}

// The cell of the first column that reads this name, among the rows shown.
QAccessibleInterface* cellNamed(QObject* view, const QString& name)
{
    QAccessibleTableInterface* table = tableOf(view);
    // A missing table ends the loop before it starts, so the caller gets null just as for a name
    // that is not found. With the same name in two rows the upper one is returned.
    for (int r = 0; table && r < table->rowCount(); ++r) {
        if (QAccessibleInterface* c = table->cellAt(r, 0); c && c->text(QAccessible::Name) == name)
            return c;
    }
    return nullptr;
}

// The three item views, by their windows.
void eachView()
{
    QTest::addColumn<QString>("window");
    QTest::newRow("log") << "Form1";
    QTest::newRow("monitor") << "Form3";
    QTest::newRow("finder") << "Form5";
}

} // namespace

class TestAccess : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void messengerNewsIsAnnounced_data();
    void messengerNewsIsAnnounced();
    void ticksAreCheckableAndTold_data();
    void ticksAreCheckableAndTold();
    void focusNamesTheCurrentCell_data();
    void focusNamesTheCurrentCell();
    void enteringAViewTellsWhereItStands_data();
    void enteringAViewTellsWhereItStands();
    void cellsOfGoneRowsGo();
    void everyChildIsOwned_data();
    void everyChildIsOwned();

private:
    std::unique_ptr<Form1> load();
    // The window asked for, shown and filled: the log with rows, the monitor, the finder with results.
    QWidget* open(Form1* form, const QString& window);
    QAbstractItemView* viewOf(QWidget* window);
    // The item view of that window, opened as open() does; null when it would not open.
    QAbstractItemView* openView(Form1* form, const QString& window);
    std::unique_ptr<StandinFixture> m_standin;
    // Handed to the main window when it loads. The window is a local of the test function, so it
    // is gone before cleanup() lets go of this.
    std::unique_ptr<InstanceGuard> m_guard;
    // The finder when open() made one. It has no other owner, so cleanup() deletes it, also after
    // a check that failed halfway.
    QPointer<QWidget> m_opened;
    // A bare object that carries the adaptor. As a member it lives as long as the tests run, and
    // so does its place on the bus.
    QObject m_a11yService;
};

void TestAccess::initTestCase()
{
    // Static, because the handler has to be a plain function and its lambda can capture nothing.
    static QtMessageHandler previous = nullptr;
    previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& context, const QString& message) {
        // Dropped before it is counted: this message comes from the platform and would fail
        // everyChildIsOwned(), which accepts no warning at all.
        if (message.contains(QLatin1String("propagateSizeHints")))
            return;
        // Remembered and still passed on below, so warnings also show in the test's output.
        if (type == QtWarningMsg)
            warningTexts() << message;
        previous(type, context, message);
    });
    MessageBox::setRecording(true);
    QAccessible::installUpdateHandler(listen);
    new A11yBus(&m_a11yService);
    QDBusConnection bus = QDBusConnection::sessionBus();
    // The object is registered before the name, so that whoever reacts to the name appearing finds
    // the object there to answer.
    QVERIFY(bus.registerObject(QStringLiteral("/org/a11y/bus"), &m_a11yService));
    QVERIFY(bus.registerService(QStringLiteral("org.a11y.Bus")));
    // The toolkit learns of the service over the bus, which takes turns of the event loop, and
    // raises no events for the handler before it counts as active. Every test depends on this.
    QTRY_VERIFY_WITH_TIMEOUT(QAccessible::isActive(), 20000);
}

void TestAccess::init()
{
    // A global, so it is set back here and in cleanup(): a row that ran in Arabic must not decide
    // the language of the next.
    LanguageOffset = 0;
    MessageBox::takeRecorded();
    m_standin = std::make_unique<StandinFixture>();
    QVERIFY2(m_standin->startDemoAccount(), qPrintable(m_standin->lastError()));
    heard().clear();
    warningTexts().clear();
}

void TestAccess::cleanup()
{
    if (m_opened && m_opened->isWindow())
        delete m_opened;
    // The monitor is opened by a click and is held by no member, so it is looked for among the
    // windows. The call returns a list of its own, which deleting a window does not change.
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (qobject_cast<Form3*>(w))
            delete w;
    }
    // Let go before the next row, because load() makes a new guard on the same lock path, and it
    // would be built while the old one was still held.
    m_guard.reset();
    m_standin.reset();
    LanguageOffset = 0;
}

// Returns a value, so the checking macros, which leave a function with a plain return, cannot be
// used here. A failed step gives a warning and the test goes on, to fail at its own checks.
std::unique_ptr<Form1> TestAccess::load()
{
    m_guard = std::make_unique<InstanceGuard>(InstanceGuard::lockPath());
    auto form = std::make_unique<Form1>();
    if (form->Form_Load(*m_guard) != Form1::LoadResult::Running)
        qWarning("unexpected load result");
    form->show();
    if (!QTest::qWaitForWindowExposed(form.get()))
        qWarning("window not exposed");
    return form;
}

QWidget* TestAccess::open(Form1* form, const QString& window)
{
    if (window == QLatin1String("Form1")) {
        // Rows 0 to 39. focusNamesTheCurrentCell_data() asks for row 39, so lowering the count
        // below 40 leaves that row without a valid cell.
        for (int i = 0; i < 40; ++i)
            form->AddLogEntry(QStringLiteral("c%1@example.com").arg(i), QStringLiteral("C%1").arg(i), QStringLiteral("Online"), 1);
        // Gives work posted by the calls above a chance to run before the view is read.
        QCoreApplication::processEvents();
        return form;
    }
    if (window == QLatin1String("Form3")) {
        // Opened as a user would, by the button. The click returns no pointer, so the visible
        // monitor is then picked from the windows.
        QTest::mouseClick(control<QPushButton>(form, QStringLiteral("cmdMonitor")), Qt::LeftButton);
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* monitor = qobject_cast<Form3*>(w); monitor && w->isVisible()) {
                // cellNamed() sees only the rows shown, and Ann stands under this group, so it has
                // to be open before a test can find her.
                monitor->node(QStringLiteral("C1"))->setExpanded(true);
                return w;
            }
        }
        return nullptr;
    }
    // Shown without modality, so the test goes on while it is open; ann has removed the user.
    if (!m_standin->act({QStringLiteral("lists-user"), QStringLiteral("ann@example.com"), QStringLiteral("no")}))
        return nullptr;
    // Remembered in m_opened at once, so that cleanup() deletes it even when the search below does
    // not give the expected result.
    auto* finder = new Form5;
    m_opened = finder;
    finder->show();
    finder->Command1_Click();
    // Exactly one entry is expected, the contact who removed the user just above; with any other
    // count the tests would be looking at the wrong list.
    return finder->results()->rowCount() == 1 ? finder : nullptr;
}

// A window that did not open gives null, which the tests check before they go on.
QAbstractItemView* TestAccess::openView(Form1* form, const QString& window)
{
    QWidget* w = open(form, window);
    return w ? viewOf(w) : nullptr;
}

// Anything that is neither the main window nor the monitor is taken for the finder, so a fourth
// kind of window needs a case of its own here.
QAbstractItemView* TestAccess::viewOf(QWidget* window)
{
    if (qobject_cast<Form1*>(window))
        return control<EventLogView>(window, QStringLiteral("ListView1"));
    if (qobject_cast<Form3*>(window))
        return control<QTreeWidget>(window, QStringLiteral("TreeView1"));
    return control<QListView>(window, QStringLiteral("List1"));
}

void TestAccess::messengerNewsIsAnnounced_data()
{
    QTest::addColumn<QStringList>("act");
    QTest::addColumn<bool>("arabic");
    QTest::addColumn<bool>("active");
    // Empty means that nothing may be announced.
    QTest::addColumn<QString>("announced");
    const QStringList signIn{"sign-in", "bob@example.com"};
    QTest::newRow("new row, at the window") << signIn << false << true << "Bob: has just signed in, bob@example.com";
    QTest::newRow("new row, in Arabic") << signIn << true << true << QStringLiteral("Bob: قام بتسجيل الدخول، bob@example.com");
    // The same sign-in as in the first row, but with another window in front: the row is added and
    // not spoken.
    QTest::newRow("new row, the window behind another") << signIn << false << false << QString();
    QTest::newRow("mail count") << QStringList{"mail", "5"} << false << true << "You have 5 unread emails in your inbox";
    // Being signed out is announced even with another window in front, unlike a new row. The two
    // escapes are the Unicode first strong isolate and its end, which keep the direction of the
    // reason apart from that of the sentence around it.
    QTest::newRow("sign-out") << QStringList{"account", "sign-out", "--reason", "The server is down"} << false << false
                              << QStringLiteral("Signed out of the messenger: \u2068The server is down\u2069");
    QTest::newRow("sign-out, in Arabic") << QStringList{"account", "sign-out", "--reason", "The server is down"} << true
                                         << true << QStringLiteral("تم تسجيل خروجك من الماسنجر: \u2068The server is down\u2069");
}

void TestAccess::messengerNewsIsAnnounced()
{
    QFETCH(QStringList, act);
    QFETCH(bool, arabic);
    QFETCH(bool, active);
    QFETCH(QString, announced);
    auto form = load();
    // Switched before the action, so that the announcement itself is made in Arabic.
    if (arabic)
        form->SwitchLanguage();
    // Takes the active place from the main window in the rows that want it in the background.
    QWidget other;
    if (active) {
        form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
    } else {
        other.show();
        other.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&other));
    }
    auto* log = control<EventLogView>(form.get(), QStringLiteral("ListView1"));
    const bool isRow = act.first() == QLatin1String("sign-in");
    // After loading, switching and activating, so only what the action causes is counted.
    heard().clear();
    QVERIFY(m_standin->act(act));

    if (isRow) {
        // The row reaches the toolkit's accessibility as a change of the table.
        QTRY_VERIFY_WITH_TIMEOUT(std::any_of(heard().cbegin(), heard().cend(), [&](const Heard& h) {
            // First and last row are both 0: the log was empty, so the new entry is its first and
            // only row.
            return h.type == QAccessible::TableModelChanged && h.object == log
                   && h.changeType == QAccessibleTableModelChangeEvent::RowsInserted && h.firstRow == 0 && h.lastRow == 0;
        }), 10000);
        // Told, if at all, once the row is in view.
        QTRY_COMPARE_WITH_TIMEOUT(log->rowCount(), 1, 10000);
        // The case that expects silence checks once, without waiting, so a late announcement needs
        // this time to show itself.
        QTest::qWait(50);
    }
    if (announced.isEmpty()) {
        QCOMPARE(announcements(), QStringList());
        return;
    }
    // The whole list is compared, so a text announced twice does not pass for one announced once.
    QTRY_COMPARE_WITH_TIMEOUT(announcements(), QStringList{announced}, 10000);
    if (act.first() == QLatin1String("mail")) {
        auto* panel = control<StatusPanel>(form.get(), QStringLiteral("Panel(1)"));
        QVERIFY(std::any_of(heard().cbegin(), heard().cend(), [&](const Heard& h) {
            // Besides the announcement, the panel's own name has to change to the same text, for a
            // reader who goes to the panel later.
            return h.type == QAccessible::NameChanged && h.object == panel && h.name == announced;
        }));
    }
    if (act.first() == QLatin1String("account")) {
        // The sign's name says what it is; its description is the whole reason.
        auto* sign = control<StatusPanel>(form.get(), QStringLiteral("Panel(2)"));
        QCOMPARE(sign->accessibleName(), resText(460));
        QCOMPARE(sign->accessibleDescription(), announced);
        // Read anew in the other language it is not news.
        heard().clear();
        // The switch puts the sign into the other language; the reason is known already, so it
        // must not be spoken a second time.
        form->SwitchLanguage();
        QCOMPARE(announcements(), QStringList());
    }
}

void TestAccess::ticksAreCheckableAndTold_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("item");
    // Kept as a plain int, so that the column needs no type of its own. An entry of the finder
    // reads as a check box, the monitor's rows as items of a tree.
    QTest::addColumn<int>("role");
    QTest::newRow("monitor, contact") << "Form3" << "Ann" << int(QAccessible::TreeItem);
    QTest::newRow("monitor, group") << "Form3" << "Online" << int(QAccessible::TreeItem);
    QTest::newRow("finder, entry") << "Form5" << "ann@example.com" << int(QAccessible::CheckBox);
}

void TestAccess::ticksAreCheckableAndTold()
{
    QFETCH(QString, window);
    QFETCH(QString, item);
    QFETCH(int, role);
    auto form = load();
    QAbstractItemView* view = openView(form.get(), window);
    QVERIFY(view);
    QWidget* w = view->window();
    QAccessibleInterface* cell = cellNamed(view, item);
    QVERIFY2(cell, qPrintable(item));
    QCOMPARE(int(cell->role()), role);
    QVERIFY(cell->state().checkable);
    // The steps below count on starting without a tick: the action ticks, the space key unticks,
    // and the monitor's last part ticks again.
    QVERIFY(!cell->state().checked);
    QVERIFY(cell->actionInterface());
    QCOMPARE(cell->actionInterface()->actionNames(), QStringList{QStringLiteral("toggle")});

    // Ticked by a reader's action and by the keyboard alike, each change is told for that cell.
    const QAccessible::Id id = QAccessible::uniqueId(cell);
    // Counts for this one cell by its id. Ticking a group also changes the contacts under it, and
    // their events must not be taken for the group's own.
    const auto toldFor = [&] {
        return std::count_if(heard().cbegin(), heard().cend(),
                             [&](const Heard& h) { return h.type == QAccessible::StateChanged && h.checkedChanged && h.id == id; });
    };
    heard().clear();
    cell->actionInterface()->doAction(QStringLiteral("toggle"));
    QVERIFY(cell->state().checked);
    // Exactly one: a reader told twice would speak the change twice.
    QCOMPARE(toldFor(), 1);
    // The cell's rectangle is in screen coordinates, while indexAt() takes those of the viewport.
    // With the viewport's corner at (100, 50) on the screen, a cell centred at (160, 75) is looked
    // up at (60, 25).
    const QModelIndex index = view->indexAt(cell->rect().center() - view->viewport()->mapToGlobal(QPoint(0, 0)));
    // The tick has to be in the model as well, not just in the state told to readers.
    QCOMPARE(index.data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
    // The space key acts on the current cell, so this one is made current first, and what that
    // raises is cleared away before the key is pressed.
    view->setCurrentIndex(index);
    heard().clear();
    QTest::keyClick(view, Qt::Key_Space);
    QVERIFY(!cell->state().checked);
    QCOMPARE(toldFor(), 1);
    if (window == QLatin1String("Form3")) {
        // The monitor takes a reader's tick as the user's own: a group passes it to its contacts.
        auto* monitor = qobject_cast<Form3*>(w);
        // The space key has just taken the tick away, so this sets it again.
        cell->actionInterface()->doAction(QStringLiteral("toggle"));
        // The monitor keys a contact by address and a group by its own key, while the cells are
        // found by the text they show.
        const QString key = item == QLatin1String("Ann") ? QStringLiteral("ann@example.com") : QStringLiteral("C1");
        QCOMPARE(monitor->node(key)->checkState(0), Qt::Checked);
        if (key == QLatin1String("C1"))
            QCOMPARE(monitor->node(QStringLiteral("ann@example.com"))->checkState(0), Qt::Checked);
    }
}

void TestAccess::focusNamesTheCurrentCell_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("column");
    QTest::newRow("log, a nickname") << "Form1" << 7 << 1;
    QTest::newRow("log, an event") << "Form1" << 39 << 2;
    // Row -1 is no row of the model: it stands for the cell three levels down that the test works
    // out for itself.
    QTest::newRow("monitor, a contact under an open group") << "Form3" << -1 << 0;
    QTest::newRow("finder, an entry") << "Form5" << 0 << 0;
}

void TestAccess::focusNamesTheCurrentCell()
{
    QFETCH(QString, window);
    QFETCH(int, row);
    QFETCH(int, column);
    auto form = load();
    QAbstractItemView* view = openView(form.get(), window);
    QVERIFY(view);
    QWidget* w = view->window();
    w->activateWindow();
    // The window has to be active before the view can hold the keyboard focus.
    QVERIFY(QTest::qWaitForWindowActive(w));
    view->setFocus(Qt::OtherFocusReason);
    QTRY_VERIFY(view->hasFocus());
    // For the monitor, the first child of the first child of the first top item: the innermost
    // call gives the top item, the middle one the group, the outer one the contact.
    const QModelIndex target = row >= 0 ? view->model()->index(row, column)
                                        : view->model()->index(0, 0, view->model()->index(0, 0, view->model()->index(0, 0)));
    QVERIFY(target.isValid());
    // Focus may have made a cell current already; the user then moves to this one.
    view->selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
    // Cleared after the current cell was taken away, so that a focus event found below comes from
    // the move to the target.
    heard().clear();
    view->setCurrentIndex(target);
    // The focus event's child, as the view numbers it, is the cell the user stands on.
    const auto focus = std::find_if(heard().crbegin(), heard().crend(), [](const Heard& h) { return h.type == QAccessible::Focus; });
    // The search runs from the end, so this is the last focus event, the one a reader is left
    // with.
    QVERIFY(focus != heard().crend());
    QCOMPARE(focus->name, target.data().toString());
    // From here on the id told in the event has to lead back to the cell: a reader gets the id and
    // asks for the rest.
    QAccessibleInterface* cell = QAccessible::accessibleInterface(focus->id);
    QVERIFY(cell && cell->tableCellInterface());
    QVERIFY(cell->state().focused);
    // The view and the event have to name the same cell. The next two lines check that the view's
    // numbering agrees with itself, from the cell to its index and back to the cell.
    QCOMPARE(accessibleOf(view)->focusChild(), cell);
    QCOMPARE(accessibleOf(view)->indexOfChild(cell) >= 0, true);
    QCOMPARE(accessibleOf(view)->child(accessibleOf(view)->indexOfChild(cell)), cell);
}

void TestAccess::enteringAViewTellsWhereItStands_data()
{
    eachView();
}

void TestAccess::enteringAViewTellsWhereItStands()
{
    QFETCH(QString, window);
    auto form = load();
    QAbstractItemView* view = openView(form.get(), window);
    QVERIFY(view);
    QWidget* w = view->window();
    w->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w));
    // Looks for a place outside the view to put the focus first. The view, its own children,
    // hidden widgets and those the Tab key does not reach are passed over. The focus chain is a
    // ring, so the loop relies on the window having at least one such widget.
    QWidget* elsewhere = view->nextInFocusChain();
    while (elsewhere == view || view->isAncestorOf(elsewhere) || !(elsewhere->focusPolicy() & Qt::TabFocus)
           || !elsewhere->isVisible())
        elsewhere = elsewhere->nextInFocusChain();
    elsewhere->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(!view->hasFocus());
    // After the focus has left, so that just the events of coming back are recorded.
    heard().clear();
    view->setFocus(Qt::TabFocusReason);
    // After the view's own focus comes the cell it stands on, which is what a reader then reads.
    QTRY_VERIFY(!heard().isEmpty() && heard().last().type == QAccessible::Focus && heard().last().object == view
                && heard().last().role != accessibleOf(view)->role());
    // Coming in by Tab must leave the view with a current cell even if the user had chosen none
    // before.
    QVERIFY(view->currentIndex().isValid());
    QCOMPARE(heard().last().name, view->currentIndex().data().toString());
    // The range stops before the last event, which is the cell's, so the view's own focus event
    // has to come earlier. The wait above has made sure the list is not empty.
    QVERIFY(std::any_of(heard().cbegin(), heard().cend() - 1, [&](const Heard& h) {
        return h.type == QAccessible::Focus && h.role == accessibleOf(view)->role();
    }));
}

void TestAccess::cellsOfGoneRowsGo()
{
    auto form = load();
    QWidget* w = open(form.get(), QStringLiteral("Form3"));
    QVERIFY(w);
    auto* monitor = qobject_cast<Form3*>(w);
    auto* tree = control<QTreeWidget>(w, QStringLiteral("TreeView1"));
    QAccessibleInterface* before = cellNamed(tree, QStringLiteral("Ann"));
    QVERIFY(before);
    // Ticked before she moves, so that the end of the test can tell whether the tick went along to
    // the new row.
    before->actionInterface()->doAction(QStringLiteral("toggle"));
    // The id is kept, not the pointer: the interface may be deleted with its row, and asking by id
    // then gives null instead of reading freed memory.
    const QAccessible::Id id = QAccessible::uniqueId(before);
    // Ann goes away: her node moves to another group, and the cell of her old row with it.
    QVERIFY(m_standin->act({QStringLiteral("state"), QStringLiteral("ann@example.com"), QStringLiteral("34")}));
    // The change travels over the bus, so the test waits until her node hangs under the other
    // group.
    QTRY_COMPARE(Form3::keyOf(monitor->node(QStringLiteral("ann@example.com"))->parent()), QStringLiteral("C4"));
    QAccessibleInterface* stale = QAccessible::accessibleInterface(id);
    // Either nothing is registered under the old id, or what is there must be valid. An interface
    // still registered for a row that is gone fails.
    QVERIFY2(!stale || stale->isValid(), "a cell of a gone row is still offered to readers");
    // Opened so that her new row is among those shown, where cellNamed() looks.
    monitor->node(QStringLiteral("C4"))->setExpanded(true);
    QAccessibleInterface* after = cellNamed(tree, QStringLiteral("Ann"));
    QVERIFY(after && after->isValid());
    // The tick belongs to the contact and not to the row, so it is still there in the new group.
    QVERIFY(after->state().checked);
    // Emptied, the log keeps no cell either.
    auto* log = control<EventLogView>(form.get(), QStringLiteral("ListView1"));
    form->AddLogEntry(QStringLiteral("a@example.com"), QStringLiteral("A"), QStringLiteral("Online"), 1);
    // The entry may reach the view a little after the call, and there is no cell to ask for until
    // it does.
    QTRY_VERIFY(log->rowCount() > 0);
    QAccessibleInterface* row = tableOf(log)->cellAt(0, 0);
    QVERIFY(row);
    const QAccessible::Id rowId = QAccessible::uniqueId(row);
    log->clearLog();
    // Checked without waiting: the cell has to be gone by the time clearLog() returns.
    QCOMPARE(QAccessible::accessibleInterface(rowId), nullptr);
}

void TestAccess::everyChildIsOwned_data()
{
    eachView();
}

void TestAccess::everyChildIsOwned()
{
    QFETCH(QString, window);
    auto form = load();
    QAbstractItemView* view = openView(form.get(), window);
    QVERIFY(view);
    QAccessibleInterface* iface = accessibleOf(view);
    QVERIFY(iface);
    // Loading and opening may have warned already; from here on a warning comes from walking the
    // tree below.
    warningTexts().clear();
    // Each child is where its parent says, and the view's scroll bars lead back to it through
    // parents that own them: a reader walking up from a scroll bar finds its way.
    for (int i = 0; i < iface->childCount(); ++i) {
        QAccessibleInterface* c = iface->child(i);
        QVERIFY2(c, qPrintable(QString::number(i)));
        // Asking the parent for the child's index has to give the number it was fetched under. If
        // the two disagreed, a reader stepping from one child to the next would land on the wrong
        // one.
        QCOMPARE(iface->indexOfChild(c), i);
        QCOMPARE(c->parent(), iface);
    }
    // Scroll bars sit inside containers of the view, so the walk goes up one parent at a time, and
    // each parent has to list the part it was reached from.
    for (QScrollBar* bar : {view->verticalScrollBar(), view->horizontalScrollBar()}) {
        QAccessibleInterface* part = accessibleOf(bar);
        while (part && part != iface) {
            QAccessibleInterface* up = part->parent();
            QVERIFY(up);
            QVERIFY2(up->indexOfChild(part) >= 0, qPrintable(up->text(QAccessible::Name)));
            part = up;
        }
        // The loop also ends when there was no interface to begin with; this comparison fails in
        // that case.
        QCOMPARE(part, iface);
    }
    // The toolkit itself may warn while its interfaces are asked for parents and children, and
    // such a warning fails the test with its text.
    QVERIFY2(warningTexts().isEmpty(), qPrintable(warningTexts().join(u'\n')));
}

int main(int argc, char* argv[])
{
    // A display of our own: the toolkit switches accessibility on only on a real windowing platform.
    WmDisplay display;
    // Started before the application is made, since the toolkit connects to its display in the
    // constructor.
    if (!display.start("1280x900x24")) {
        fprintf(stderr, "could not start Xvfb for the accessibility test\n");
        return 1;
    }
    // On as soon as the accessibility service is there, as some embedded desktops have it.
    qputenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
    // Stays a failure until the tests have run and given their own result.
    int result = 1;
    {
        // In a block of its own, so that the application and the tests are gone before the display
        // they use is stopped below.
        QApplication app(argc, argv);
        // The tests wait for windows to become active, and on X11 it is a window manager that
        // hands out activation.
        if (!display.startWindowManager()) {
            fprintf(stderr, "the window manager did not start\n");
            display.stop();
            return 1;
        }
        TestAccess test;
        result = QTest::qExec(&test, argc, argv);
    }
    display.stop();
    return result;
}

#include "tst_access.moc"
