// SPDX-License-Identifier: GPL-3.0-or-later
#include "AlertSound.h"
#include "AppSettings.h"
#include "Contrast.h"
#include "Controls.h"
#include "DisplayPlatform.h"
#include "Form1.h"
#include "Form3.h"
#include "FitLabel.h"
#include "Form4.h"
#include "InstanceGuard.h"
#include "Language.h"
#include "MessageBox.h"
#include "MessengerLink.h"
#include "MessengerUser.h"
#include "MonitorTables.h"
#include "StandinProcess.h"
#include "Twips.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <QtEndian>

#include <memory>

namespace {

QJsonObject person(const QString& address, const QString& name, int state)
{
    return {{"address", address}, {"name", name}, {"state", state}};
}

// The user is online; every contact's group is covered, and eve, appearing offline, has none.
QJsonObject baseProfile()
{
    // The order is not alphabetical on purpose of the checks: zed comes before ann, so a tree
    // sorted by name would fail the expected "zed, ann, sentinel" in C1. The states spread the
    // contacts over the groups: 2 is C1, 10 is C2, 14 is C3, 34 is C4, 50 is C5, 66 is C6 and 1 is
    // C7.
    const QJsonArray people{person("zed@example.com", "Zed", 2),      person("hal@example.com", "Hal", 14),
                            person("ann@example.com", "Ann", 2),      person("bob@example.com", "Bob", 1),
                            person("cy@example.com", "Cy", 10),       person("dee@example.com", "Dee", 34),
                            person("eve@example.com", "Eve", 6),      person("fay@example.com", "Fay", 50),
                            person("gus@example.com", "Gus", 66),     person("sentinel@example.com", "Sentinel", 2)};
    QJsonArray list;
    // The contact list takes its addresses from people in the same order, so the two cannot drift
    // apart when a contact is added. Expected trees elsewhere depend on that order.
    for (const QJsonValue& p : people)
        list.append(p.toObject().value("address"));
    return {{"account", person("me@example.com", "Me", 2)}, {"people", people}, {"contactList", list}};
}

QJsonObject emptyProfile()
{
    // With neither people nor a contact list in the profile, the load must still give the root and
    // seven empty groups.
    return {{"account", person("me@example.com", "Me", 2)}};
}

// The tree as lines: the root, then each group with the keys of its contacts in order.
QStringList dump(Form3* form)
{
    // Entry 0 is the root and entry 1 is C1, which is why tests read dump(&form).at(1) for the
    // online group. A group without contacts ends in a bare colon, as in "C2 Busy:".
    QStringList out;
    QTreeWidgetItem* root = form->node("R");
    out << Form3::keyOf(root) + u' ' + root->text(0);
    for (int g = 0; g < root->childCount(); ++g) {
        QTreeWidgetItem* group = root->child(g);
        QStringList contacts;
        for (int c = 0; c < group->childCount(); ++c)
            contacts << Form3::keyOf(group->child(c));
        out << Form3::keyOf(group) + u' ' + group->text(0) + u':' + contacts.join(u',');
    }
    return out;
}

// A popup's whole life, tick by tick; the number of ticks it took.
int lifeOf(Form4* p)
{
    // The handlers are called directly, so no real time passes. Both loops share one counter with
    // limits of 100 and 200, so a timer that never stops fails a test instead of hanging it. A
    // popup starting from nothing takes 19 ticks in and 19 out, 38 in all; one already fully up
    // skips the first loop. The last condition reads p after its final tick, so the popup must
    // outlive that tick.
    int ticks = 0;
    while (p->Timer1->isActive() && ++ticks < 100)
        p->Timer1_Timer();
    p->Timer2_Timer();
    while (p->Timer3->isActive() && ++ticks < 200)
        p->Timer3_Timer();
    return ticks;
}

QImage imageOf(const QLabel* label)
{
    // Images of different formats do not compare equal in Qt even when they look the same, so both
    // sides of a comparison are brought to ARGB32 first.
    return label->pixmap().toImage().convertToFormat(QImage::Format_ARGB32);
}

Form3* monitorWindow()
{
    // Hidden windows are in this list too, so a monitor left with Ok is still found. A closed one
    // waiting to be deleted would be found as well, hence callers wait until it is gone before
    // asking again.
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* f = qobject_cast<Form3*>(w))
            return f;
    }
    return nullptr;
}

} // namespace

class TestMonitor : public QObject {
    Q_OBJECT
    std::unique_ptr<StandinProcess> m_standin;
    bool m_base = false;
    // Numbers the contacts made by decisionTable, so no row meets a contact, state or name left by
    // an earlier one.
    int m_cases = 0;
    bool startStandin(const QJsonObject& profile, bool base);
    bool base() { return m_base || startStandin(baseProfile(), true); }
    bool sync(Form3* form);

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void treeAfterLoad_data();
    void treeAfterLoad();
    void messengerUnreachable_data();
    void messengerUnreachable();
    void checkPropagation();
    void nodeClick_data();
    void nodeClick();
    void decisionTable_data();
    void decisionTable();
    void changesThatMoveNothing();
    void followsTheAccount();
    void storedOptionRead_data();
    void storedOptionRead();
    void optionsAndMarks_data();
    void optionsAndMarks();
    void programEndWithPopups();
    void resizeRules_data();
    void resizeRules();

    void attachesWhenMessengerComesLater();
    void popupPlacementAndLife();
    void popupTextsFitTheirLabels();
    void popupTextsAreReadableUnderEveryPalette_data();
    void popupTextsAreReadableUnderEveryPalette();
    void soundFileRules_data();
    void soundFileRules();
    void carriedSoundFormat();
    void platformChoice_data();
    void platformChoice();
};

void TestMonitor::initTestCase()
{
    // Boxes go to a list that the tests empty with takeRecorded, which lets them check text, title
    // and flags, and also that no box came.
    MessageBox::setRecording(true);
}

void TestMonitor::init()
{
    // Language and options are read by the windows a test creates, so they are set back before the
    // test body runs. Both options are stored as 0, which makes a new monitor start with its two
    // boxes unticked.
    LanguageOffset = 0;
    // Drops boxes recorded by an earlier run; several tests expect exactly one box or none.
    MessageBox::takeRecorded();
    AppSettings::save(QStringLiteral("Offline"), QStringLiteral("0"));
    AppSettings::save(QStringLiteral("State"), QStringLiteral("0"));
    // The first popup of a test must not find a sound file left behind by a popup of another.
    AlertSound::removeSoundFile();
}

void TestMonitor::cleanup()
{
    // Runs even when a failed check has left the test early. Many tests leave popups alive, and a
    // survivor would raise the place of the next popup and spoil the counts of livePopups.
    Form4::discardAll();
    LanguageOffset = 0;
}

bool TestMonitor::startStandin(const QJsonObject& profile, bool isBase)
{
    // The old process goes before the new one is made. Assigning alone would build the new object
    // first and have two of them alive for a moment.
    m_standin.reset();
    m_standin = std::make_unique<StandinProcess>();
    m_base = false;
    if (!m_standin->start(profile)) {
        qWarning("stand-in: %s", qPrintable(m_standin->lastError()));
        return false;
    }
    m_base = isBase;
    return true;
}

// Events come in order: once the unwatched sentinel's node has moved, every change raised
// before it has been handled, and an unmoved node or a missing popup is a fact.
bool TestMonitor::sync(Form3* form)
{
    QTreeWidgetItem* s = form->node(QStringLiteral("sentinel@example.com"));
    if (!s)
        return false;
    // The sentinel is sent to whichever of C1 and C4 it is not in, because the wait needs a real
    // move to see. Each call therefore flips it: online it gets state 34 and goes to C4, otherwise
    // it gets 2 and goes to C1. It must stay unticked, or its own move could raise a popup.
    const bool online = Form3::keyOf(s->parent()) == QLatin1String("C1");
    if (!m_standin->act({"state", "sentinel@example.com", online ? "34" : "2"}))
        return false;
    const QString target = online ? QStringLiteral("C4") : QStringLiteral("C1");
    // The node is looked up by address at each poll instead of through s, so the wait does not
    // depend on the same item surviving the move.
    return QTest::qWaitFor([&] { return Form3::keyOf(form->node("sentinel@example.com")->parent()) == target; }, TestTime::bound(10000));
}

void TestMonitor::treeAfterLoad_data()
{
    QTest::addColumn<QJsonObject>("profile");
    QTest::addColumn<QStringList>("tree");
    // eve has state 6 and appears in no line at all, while the nine others are each in one group.
    // The sentinel, last in the profile, is last in C1 too.
    QTest::newRow("contacts by state, in list order; appear-offline has no node")
        << baseProfile()
        << QStringList{"R Contacts",
                       "C1 Online:zed@example.com,ann@example.com,sentinel@example.com",
                       "C2 Busy:cy@example.com",
                       "C3 Be Right Back:hal@example.com",
                       "C4 Away:dee@example.com",
                       "C5 On The Phone:fay@example.com",
                       "C6 Out To Lunch:gus@example.com",
                       "C7 Offline:bob@example.com"};
    QTest::newRow("empty list: seven empty groups")
        << emptyProfile()
        << QStringList{"R Contacts", "C1 Online:", "C2 Busy:", "C3 Be Right Back:", "C4 Away:",
                       "C5 On The Phone:", "C6 Out To Lunch:", "C7 Offline:"};
}

void TestMonitor::treeAfterLoad()
{
    QFETCH(QJsonObject, profile);
    QFETCH(QStringList, tree);
    // The flag is true just for the base row. After the empty profile it stays false, so the next
    // test that calls base() gets a fresh process with contacts in it.
    QVERIFY(startStandin(profile, profile == baseProfile()));
    Form3 form;
    QCOMPARE(dump(&form), tree);
    QCOMPARE(form.windowTitle(), QStringLiteral("Contacts Monitor"));
    QTreeWidgetItem* root = form.node("R");
    QVERIFY(root->isExpanded());
    QVERIFY(root->icon(0).isNull());
    for (int g = 0; g < root->childCount(); ++g) {
        QTreeWidgetItem* group = root->child(g);
        QVERIFY(!group->isExpanded());
        const QImage shown = group->icon(0).pixmap(16, 16).toImage();
        // The group table and the tree's children share one order, so index g picks the picture
        // belonging to the group at that place.
        QCOMPARE(shown, MonitorTables::picture(MonitorTables::groups[g].picture).pixmap(16, 16).toImage());
        for (int c = 0; c < group->childCount(); ++c) {
            QVERIFY(group->child(c)->icon(0).isNull());
            QCOMPARE(group->child(c)->checkState(0), Qt::Unchecked);
        }
    }
    // dump prints the addresses of contacts, not their texts, so the shown name is checked here,
    // and just for the profile that has ann.
    if (profile == baseProfile())
        QCOMPARE(form.node("ann@example.com")->text(0), QStringLiteral("Ann"));
    QVERIFY(MessageBox::takeRecorded().isEmpty());
}

void TestMonitor::messengerUnreachable_data()
{
    QTest::addColumn<bool>("running");
    QTest::addColumn<QString>("box");
    QTest::newRow("not on the bus") << false << QStringLiteral("Error Number:429\r\nThe messenger is not running");
}

void TestMonitor::messengerUnreachable()
{
    QFETCH(bool, running);
    QFETCH(QString, box);
    if (running) {
        QVERIFY(base());
        QVERIFY(m_standin->act({"account", "sign-out"}));
    } else {
        m_standin.reset();
        m_base = false;
    }
    {
        Form3 form;
        // Taken right after the constructor, so the one box counted here was raised by the load
        // itself.
        const QList<MessageBox::Shown> shown = MessageBox::takeRecorded();
        QCOMPARE(shown.size(), 1);
        // The comparison covers the start of the text, which leaves room for further wording after
        // the expected part.
        QVERIFY2(shown[0].text.startsWith(box), qPrintable(shown[0].text));
        QCOMPARE(shown[0].flags, int(MessageBox::Exclamation));
        QCOMPARE(shown[0].title, QStringLiteral("Corvello"));
        // The groups come from the program's own table, so they are there even though nothing
        // could be read.
        QCOMPARE(dump(&form).join(u'|'), QStringLiteral("R Contacts|C1 Online:|C2 Busy:|C3 Be Right Back:|C4 Away:|"
                                                        "C5 On The Phone:|C6 Out To Lunch:|C7 Offline:"));
        // Nothing to watch, nothing raised.
        form.OnUserStateChanged(MessengerUser({"ann@example.com", "Ann", 34}), 2);
        QVERIFY(Form4::livePopups().isEmpty());
    }
    if (running)
        QVERIFY(m_standin->act({"account", "sign-in"}));
}

void TestMonitor::checkPropagation()
{
    QVERIFY(base());
    Form3 form;
    QTreeWidgetItem* root = form.node("R");
    QTreeWidgetItem* online = form.node("C1");
    QTreeWidgetItem* ann = form.node("ann@example.com");
    // ann is ticked before the root is, which gives C1 one ticked and one unticked contact.
    // Ticking the root must leave both as they are: ann checked, zed unchecked.
    ann->setCheckState(0, Qt::Checked);

    // The root marks its seven groups only; the contacts keep their own marks.
    root->setCheckState(0, Qt::Checked);
    for (int g = 0; g < root->childCount(); ++g)
        QCOMPARE(root->child(g)->checkState(0), Qt::Checked);
    QCOMPARE(ann->checkState(0), Qt::Checked);
    QCOMPARE(form.node("zed@example.com")->checkState(0), Qt::Unchecked);
    QCOMPARE(form.node("bob@example.com")->checkState(0), Qt::Unchecked);

    // A group passes its mark to its own contacts, no further.
    online->setCheckState(0, Qt::Unchecked);
    // Clearing a mark is passed down like setting one, so ann loses the mark she was given
    // directly.
    for (int c = 0; c < online->childCount(); ++c)
        QCOMPARE(online->child(c)->checkState(0), Qt::Unchecked);
    // Nothing travels upwards: the root stays ticked although one of its groups is now clear.
    QCOMPARE(root->checkState(0), Qt::Checked);
    QCOMPARE(form.node("C2")->checkState(0), Qt::Checked);
    // C2 already has its mark from the root, and setting the same state again is no change to the
    // item. It is cleared first so that the next line is a real change and reaches cy.
    form.node("C2")->setCheckState(0, Qt::Unchecked);
    form.node("C2")->setCheckState(0, Qt::Checked);
    QCOMPARE(form.node("cy@example.com")->checkState(0), Qt::Checked);
    QCOMPARE(form.node("dee@example.com")->checkState(0), Qt::Unchecked);

    // No node's text can be edited.
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    auto* tree = control<QTreeWidget>(&form, "TreeView1");
    // Two ways into an editor are tried, the call and the F2 key. Without the ItemIsEditable flag,
    // checked last, the view opens none.
    tree->editItem(root);
    QVERIFY(!tree->isPersistentEditorOpen(root));
    QTest::keyClick(tree, Qt::Key_F2);
    QCOMPARE(root->text(0), QStringLiteral("Contacts"));
    QVERIFY(!(root->flags() & Qt::ItemIsEditable));
}

void TestMonitor::nodeClick_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("onCheckBox");
    QTest::addColumn<QString>("launched");
    QTest::addColumn<QString>("box");
    QTest::newRow("contact online") << "ann@example.com" << false << "LaunchConversation(\"ann@example.com\")" << "";
    // The launch is still sent for an offline contact; the box comes in addition to it, not in its
    // place.
    QTest::newRow("contact offline: error 5") << "bob@example.com" << false << "LaunchConversation(\"bob@example.com\")"
                                              << "This person is offline";
    // Empty texts in the last two columns mean that no call and no box may follow the click.
    QTest::newRow("ticking a contact opens nothing") << "ann@example.com" << true << "" << "";
    QTest::newRow("group") << "C1" << false << "" << "";
    QTest::newRow("root") << "R" << false << "" << "";
}

void TestMonitor::nodeClick()
{
    QFETCH(QString, key);
    QFETCH(bool, onCheckBox);
    QFETCH(QString, launched);
    QFETCH(QString, box);
    QVERIFY(base());
    Form3 form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    auto* tree = control<QTreeWidget>(&form, "TreeView1");
    QTreeWidgetItem* item = form.node(key);
    // An item under a closed parent has no visible rectangle, and a click aimed at it would miss.
    // Each ancestor is therefore opened first.
    for (QTreeWidgetItem* p = item->parent(); p; p = p->parent())
        p->setExpanded(true);
    // Loading the tree has already sent calls to the messenger; from here on the list holds what
    // the click causes.
    m_standin->clearReceived();
    const QRect r = tree->visualItemRect(item);
    // Nine pixels from the item's left edge lies on its check box, sixty on its text. The point is
    // in viewport coordinates, so the click goes to the viewport and not to the tree widget.
    const QPoint at = onCheckBox ? QPoint(r.left() + 9, r.center().y()) : QPoint(r.left() + 60, r.center().y());
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, at);
    // A click on the text must leave the mark alone, and a click on the box must set it.
    QCOMPARE(item->checkState(0), onCheckBox ? Qt::Checked : Qt::Unchecked);

    QStringList ops = m_standin->received();
    // Reads of the user's own state may come at any point, so they are taken out before the
    // remaining calls are compared with the one expected.
    ops.removeAll(QStringLiteral("LocalState()"));
    QCOMPARE(ops, launched.isEmpty() ? QStringList{} : QStringList{launched});
    const QList<MessageBox::Shown> shown = MessageBox::takeRecorded();
    if (box.isEmpty()) {
        QVERIFY(shown.isEmpty());
    } else {
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].text, box);
        QCOMPARE(shown[0].title, QStringLiteral("Corvello"));
        QCOMPARE(shown[0].flags, 0); // no icon, no right-to-left flags
    }
}

void TestMonitor::decisionTable_data()
{
    QTest::addColumn<int>("prev");
    QTest::addColumn<int>("next");
    QTest::addColumn<int>("offline"); // option values: 0 off, 1 on, 2 greyed
    QTest::addColumn<int>("state");
    QTest::addColumn<bool>("marked");
    QTest::addColumn<QString>("popupText"); // empty: no popup
    QTest::addColumn<int>("picture");
    QTest::addColumn<QString>("group");

    // Each row is one change of state for a contact. Here 2 to 34 with the state option on and the
    // contact ticked gives one popup reading "Away" with picture 3, and the node ends up in C4.
    QTest::newRow("online to away") << 2 << 34 << 0 << 1 << true << "Away" << 3 << "C4";
    // Coming from state 1 gives a text of its own. The same new state reached from 10, in the next
    // row, reads "Online".
    QTest::newRow("signs in") << 1 << 2 << 0 << 1 << true << "has just signed in" << 1 << "C1";
    QTest::newRow("busy to online") << 10 << 2 << 0 << 1 << true << "Online" << 1 << "C1";
    QTest::newRow("to busy") << 2 << 10 << 0 << 1 << true << "Busy" << 2 << "C2";
    QTest::newRow("to be right back") << 2 << 14 << 0 << 1 << true << "Be Right Back" << 3 << "C3";
    QTest::newRow("to on the phone") << 34 << 50 << 0 << 1 << true << "On The Phone" << 4 << "C5";
    QTest::newRow("to out to lunch") << 2 << 66 << 0 << 1 << true << "Out To Lunch" << 3 << "C6";
    // A change to 1 depends on the offline option and other changes on the state option. The two
    // rows after this one switch on the wrong option in each direction: the node still moves, but
    // no popup comes.
    QTest::newRow("signs out, offline option on") << 2 << 1 << 1 << 0 << true << "Offline" << 5 << "C7";
    QTest::newRow("signs out, only the state option") << 2 << 1 << 0 << 1 << true << "" << 0 << "C7";
    QTest::newRow("signs in, only the offline option") << 1 << 2 << 1 << 0 << true << "" << 0 << "C1";
    QTest::newRow("unwatched contact") << 2 << 34 << 1 << 1 << false << "" << 0 << "C4";
    // A greyed box has the value 2, which must not pass for on, though it is not zero.
    QTest::newRow("greyed option counts as off") << 2 << 34 << 2 << 2 << true << "" << 0 << "C4";
    QTest::newRow("greyed offline option") << 2 << 1 << 2 << 1 << true << "" << 0 << "C7";
    // 6 belongs to no group, so the node stays in C1 under its old name and no popup is raised,
    // even with both options on and the contact ticked.
    QTest::newRow("state outside the table: nothing") << 2 << 6 << 1 << 1 << true << "" << 0 << "C1";
}

void TestMonitor::decisionTable()
{
    QFETCH(int, prev);
    QFETCH(int, next);
    QFETCH(int, offline);
    QFETCH(int, state);
    QFETCH(bool, marked);
    QFETCH(QString, popupText);
    QFETCH(int, picture);
    QFETCH(QString, group);
    QVERIFY(base());
    const QString address = QStringLiteral("case%1@example.com").arg(++m_cases);
    QVERIFY(m_standin->act({"join", address, "Before", QString::number(prev)}));
    Form3 form;
    QTreeWidgetItem* node = form.node(address);
    QVERIFY(node);
    node->setCheckState(0, marked ? Qt::Checked : Qt::Unchecked);
    // setValue takes 0, 1 or 2, so a row can grey a box without clicking it.
    Form3::setValue(control<QCheckBox>(&form, "chkOffline"), offline);
    Form3::setValue(control<QCheckBox>(&form, "chkState"), state);
    // The name is read at the change, not when the tree was filled.
    QVERIFY(m_standin->act({"name", address, "Case <b>Name</b>"}));
    QVERIFY(m_standin->act({"state", address, QString::number(next)}));
    // After this wait the contact's change has been handled, so an unmoved node or a missing popup
    // can be checked at once without a fixed delay.
    QVERIFY(sync(&form));

    // Looked up again, since the move may have replaced the item the old pointer referred to. The
    // mark must have come along with it.
    node = form.node(address);
    QCOMPARE(Form3::keyOf(node->parent()), group);
    QCOMPARE(node->checkState(0), marked ? Qt::Checked : Qt::Unchecked);
    // In this table 6 is the one new state that moves nothing. The changed name shows on the node
    // just when it moves, so that row still expects "Before".
    const bool moved = next != 6;
    QCOMPARE(node->text(0), moved ? QStringLiteral("Case <b>Name</b>") : QStringLiteral("Before"));
    if (moved) {
        // The last child, but for the sentinel that may have moved in after it.
        QTreeWidgetItem* g = node->parent();
        for (int i = g->indexOfChild(node) + 1; i < g->childCount(); ++i)
            QCOMPARE(Form3::keyOf(g->child(i)), QStringLiteral("sentinel@example.com"));
    }

    const QList<Form4*> popups = Form4::livePopups();
    QCOMPARE(popups.size(), popupText.isEmpty() ? 0 : 1);
    // Rows without a popup end here; reading popups[0] from an empty list would be invalid, and
    // their picture column has no meaning.
    if (popupText.isEmpty())
        return;
    Form4* p = popups[0];
    QCOMPARE(p->lblState->text(), popupText);
    QCOMPARE(imageOf(p->Image1), MonitorTables::picture(picture).pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32));
    // The tags in the name must appear as typed. A label left to detect rich text by itself would
    // show the name in bold, so the format is checked too.
    QCOMPARE(p->lblNickname->text(), QStringLiteral("Case <b>Name</b>"));
    QCOMPARE(p->lblNickname->textFormat(), Qt::PlainText);
    // The address keeps to itself inside the brackets.
    QCOMPARE(p->lblEmail->text(), QStringLiteral("(\u2068%1\u2069)").arg(address));
}

void TestMonitor::changesThatMoveNothing()
{
    QVERIFY(base());
    Form3 form;
    // Both options are on, so a popup that fails to appear cannot be put down to them.
    Form3::setValue(control<QCheckBox>(&form, "chkOffline"), 1);
    Form3::setValue(control<QCheckBox>(&form, "chkState"), 1);
    form.node("R")->setCheckState(0, Qt::Checked);
    for (int g = 0; g < form.node("R")->childCount(); ++g)
        form.node("R")->child(g)->setCheckState(0, Qt::Checked);

    // A contact with no node (appearing offline at load) stays without one.
    QVERIFY(m_standin->act({"state", "eve@example.com", "34"}));
    // eve's change was sent before the sentinel's, so once this returns her event has been handled
    // and the missing node is a result.
    QVERIFY(sync(&form));
    QVERIFY(!form.node("eve@example.com"));
    QVERIFY(Form4::livePopups().isEmpty());

    // While the user is offline nothing moves. The messenger sends no contact events then,
    // so the event is handed over as the link would hand it.
    MessengerLink listener;
    // The spy is set up before the sign-out is sent, so the signal cannot slip past it. It listens
    // on a link of the test's own, separate from the form's.
    QSignalSpy own(&listener, &MessengerLink::OnLocalStateChangeResult);
    QVERIFY(m_standin->act({"account", "sign-out"}));
    QVERIFY(own.wait(TestTime::bound(5000)));
    // Taken once the sign-out has been heard. The two calls that follow must leave this picture
    // exactly as it is.
    const QStringList signedOut = dump(&form);
    form.OnUserStateChanged(MessengerUser({"ann@example.com", "Ann", 34}), 2);
    // A contact that cannot be read is no change at all.
    form.OnUserStateChanged(MessengerUser(), 2);
    QCOMPARE(dump(&form), signedOut);
    QVERIFY(Form4::livePopups().isEmpty());
    QVERIFY(m_standin->act({"account", "sign-in"}));
    // The tree comes back by an event after the sign-in, so the test waits for ann to return to C1
    // before taking the next picture.
    QTRY_COMPARE(Form3::keyOf(form.node("ann@example.com")->parent()), QStringLiteral("C1"));
    const QStringList signedIn = dump(&form);
    // The unreadable contact is tried again while signed in; being offline could have hidden its
    // effect the first time.
    form.OnUserStateChanged(MessengerUser(), 2);
    QCOMPARE(dump(&form), signedIn);
}

// Signed out, nobody can be seen, so nobody looks online; back in, the tree shows the states
// the messenger has now. Marks stay, and no popup comes of either.
void TestMonitor::followsTheAccount()
{
    // A fresh process is needed because whole groups are compared. Contacts joined by
    // decisionTable, a moved eve or a sentinel left in C4 would change the lines.
    QVERIFY(startStandin(baseProfile(), true));
    QVERIFY(m_standin->act({"account", "sign-out"}));
    Form3 form;
    // Loaded while signed out: no box, and the tree fills at the sign-in.
    QVERIFY(MessageBox::takeRecorded().isEmpty());
    QCOMPARE(dump(&form).at(1), QStringLiteral("C1 Online:"));
    QVERIFY(m_standin->act({"account", "sign-in"}));
    QTRY_COMPARE(dump(&form).at(1), QStringLiteral("C1 Online:zed@example.com,ann@example.com,sentinel@example.com"));

    Form3::setValue(control<QCheckBox>(&form, "chkOffline"), 1);
    Form3::setValue(control<QCheckBox>(&form, "chkState"), 1);
    form.node("ann@example.com")->setCheckState(0, Qt::Checked);
    QVERIFY(m_standin->act({"account", "sign-out"}));
    QTRY_COMPARE(dump(&form).at(1), QStringLiteral("C1 Online:"));
    // takeLast removes the C7 line and mid(1) skips the root, which leaves the six other groups to
    // be compared as empty.
    QStringList offline = dump(&form);
    // bob was already offline and stays first. The others follow group by group in the order they
    // were shown: the three of C1, then cy from C2, hal from C3, dee, fay and gus.
    QCOMPARE(offline.takeLast(), QStringLiteral("C7 Offline:bob@example.com,zed@example.com,ann@example.com,sentinel@example.com,"
                                                "cy@example.com,hal@example.com,dee@example.com,fay@example.com,"
                                                "gus@example.com"));
    QCOMPARE(offline.mid(1).join(u'|'), QStringLiteral("C1 Online:|C2 Busy:|C3 Be Right Back:|C4 Away:|C5 On The Phone:|"
                                                       "C6 Out To Lunch:"));
    // What changes meanwhile is told by no event; the sign-in shows it.
    QVERIFY(m_standin->act({"state", "ann@example.com", "34"}));
    QVERIFY(m_standin->act({"account", "sign-in"}));
    // ann was changed to 34 while signed out, so finding her in C4 shows that states are read anew
    // at the sign-in and not restored from before.
    QTRY_COMPARE(Form3::keyOf(form.node("ann@example.com")->parent()), QStringLiteral("C4"));
    QCOMPARE(Form3::keyOf(form.node("bob@example.com")->parent()), QStringLiteral("C7"));
    QCOMPARE(Form3::keyOf(form.node("zed@example.com")->parent()), QStringLiteral("C1"));
    QCOMPARE(form.node("ann@example.com")->checkState(0), Qt::Checked);
    // ann is ticked and both options are on, yet neither her trip to C7 nor her return to C4
    // counts as a change worth a popup.
    QVERIFY(Form4::livePopups().isEmpty());
    QVERIFY(m_standin->act({"state", "ann@example.com", "2"}));
    QVERIFY(sync(&form));
    // An ordinary change after the sign-in, from 34 to 2, raises its one popup, so watching goes
    // on as before.
    QCOMPARE(Form4::livePopups().size(), 1);
}

void TestMonitor::storedOptionRead_data()
{
    QTest::addColumn<QString>("stored"); // null: no value stored
    QTest::addColumn<int>("value");
    // A null QString stands for a value that was never stored, which is not the same as an empty
    // one; the test tells them apart with isNull.
    QTest::newRow("missing") << QString() << 0;
    QTest::newRow("0") << "0" << 0;
    QTest::newRow("1") << "1" << 1;
    QTest::newRow("leading number") << "1abc" << 1;
    QTest::newRow("no number") << "abc" << 0;
    QTest::newRow("greyed") << "2" << 2;
    QTest::newRow("other number") << "7" << 0;
    // The leading number is read whole: "12" is twelve and falls outside 0 to 2, giving 0. Reading
    // just the first digit would give 1.
    QTest::newRow("two digits") << "12" << 0;
    QTest::newRow("negative") << "-1" << 0;
    QTest::newRow("leading blank") << " 1" << 1;
}

void TestMonitor::storedOptionRead()
{
    QFETCH(QString, stored);
    QFETCH(int, value);
    QVERIFY(base());
    // init has just stored 0 for both options, so the file has to go for the "missing" row to find
    // nothing.
    QFile::remove(AppSettings::fileName());
    if (!stored.isNull()) {
        AppSettings::save(QStringLiteral("Offline"), stored);
        AppSettings::save(QStringLiteral("State"), stored);
    }
    Form3 form;
    QCOMPARE(Form3::value(control<QCheckBox>(&form, "chkOffline")), value);
    QCOMPARE(Form3::value(control<QCheckBox>(&form, "chkState")), value);
}

void TestMonitor::optionsAndMarks_data()
{
    QTest::addColumn<QString>("leave"); // how the monitor is left before it is opened again
    QTest::newRow("Close") << "Command1";
    QTest::newRow("Ok") << "cmdOK";
    // Dismissing the window means what Ok does.
    QTest::newRow("Escape") << "Escape";
}

void TestMonitor::optionsAndMarks()
{
    QFETCH(QString, leave);
    QVERIFY(base());
    InstanceGuard guard;
    Form1 main;
    QCOMPARE(main.Form_Load(guard), Form1::LoadResult::Running);
    main.show();
    auto* cmdMonitor = control<QPushButton>(&main, "cmdMonitor");
    QTest::mouseClick(cmdMonitor, Qt::LeftButton);
    // The QPointer turns null when the window is deleted, which is how the test tells a closed
    // monitor from a hidden one.
    QPointer<Form3> first = monitorWindow();
    QVERIFY(first);
    QVERIFY(first->isVisible());
    QVERIFY(!first->parentWidget());
    QVERIFY(!first->isModal());
    QVERIFY(MessageBox::takeRecorded().isEmpty());

    // This sets the offline option to 1 and leaves the state option at 0, so a mix-up between the
    // two stored values would show below.
    QTest::mouseClick(control<QCheckBox>(first, "chkOffline"), Qt::LeftButton);
    first->node("ann@example.com")->setCheckState(0, Qt::Checked);
    if (leave == QLatin1String("Escape"))
        QTest::keyClick(control<QWidget>(first, "chkState"), Qt::Key_Escape);
    else
        QTest::mouseClick(control<QPushButton>(first, leave.toLatin1()), Qt::LeftButton);
    QVERIFY(!first || !first->isVisible());

    const bool closed = leave == QLatin1String("Command1");
    if (closed) {
        // The closed window is deleted through the event loop, so the test waits for it. The
        // options must have been written by then.
        QTRY_VERIFY(!first);
        QCOMPARE(AppSettings::get(QStringLiteral("Offline"), {}), QStringLiteral("1"));
        QCOMPARE(AppSettings::get(QStringLiteral("State"), {}), QStringLiteral("0"));
    } else {
        // Hidden, it goes on watching.
        QVERIFY(m_standin->act({"state", "ann@example.com", "34"}));
        QTRY_COMPARE(Form3::keyOf(first->node("ann@example.com")->parent()), QStringLiteral("C4"));
    }
    QTest::mouseClick(cmdMonitor, Qt::LeftButton);
    QPointer<Form3> again = monitorWindow();
    QVERIFY(again && again->isVisible());
    // After a close first is null and a new window answers the button. After Ok or Escape the very
    // same window comes back.
    QCOMPARE(again == first, !closed);
    QCOMPARE(Form3::value(control<QCheckBox>(again, "chkOffline")), 1);
    QCOMPARE(Form3::value(control<QCheckBox>(again, "chkState")), 0);
    // Marks live in the tree and are not stored with the options, so they are lost with a closed
    // window and kept by a hidden one.
    QCOMPARE(again->node("ann@example.com")->checkState(0), closed ? Qt::Unchecked : Qt::Checked);
    if (!closed)
        QVERIFY(m_standin->act({"state", "ann@example.com", "2"}));
}

void TestMonitor::programEndWithPopups()
{
    QVERIFY(base());
    // Both pointers are declared outside the block so they can tell, once the main window is gone,
    // whether monitor and popup went with it.
    QPointer<Form3> monitor;
    QPointer<Form4> popup;
    {
        InstanceGuard guard;
        Form1 main;
        QCOMPARE(main.Form_Load(guard), Form1::LoadResult::Running);
        QTest::mouseClick(control<QPushButton>(&main, "cmdMonitor"), Qt::LeftButton);
        monitor = monitorWindow();
        QVERIFY(monitor);
        // The group hands its mark to zed, whose change to 34 then needs the state option clicked
        // on the next line to raise a popup.
        monitor->node("C1")->setCheckState(0, Qt::Checked);
        QTest::mouseClick(control<QCheckBox>(monitor, "chkState"), Qt::LeftButton);
        QTest::mouseClick(control<QPushButton>(monitor, "cmdOK"), Qt::LeftButton);
        QVERIFY(m_standin->act({"state", "zed@example.com", "34"}));
        QTRY_COMPARE(Form4::livePopups().size(), 1);
        popup = Form4::livePopups().constFirst();
        // The program ends with the monitor hidden and a popup on screen.
        QVERIFY(main.close());
        // The monitor was hidden and not closed, so it is the end of the program that must have
        // stored its options.
        QCOMPARE(AppSettings::get(QStringLiteral("State"), {}), QStringLiteral("1"));
        QCOMPARE(AppSettings::get(QStringLiteral("Offline"), {}), QStringLiteral("0"));
    }
    QVERIFY(!monitor);
    QVERIFY(!popup);
    QVERIFY(Form4::livePopups().isEmpty());
    QVERIFY(m_standin->act({"state", "zed@example.com", "2"}));
}

void TestMonitor::resizeRules_data()
{
    QTest::addColumn<int>("language");
    QTest::addColumn<QSize>("asked");
    QTest::addColumn<QSize>("size");
    // Places in pixels: chkOffline, chkState, cmdOK, Command1 (left, top); TreeView1's size.
    QTest::addColumn<QList<QPoint>>("places");
    // The tree is 22 px narrower and 102 px lower than the window: 700 x 500 gives 678 x 398, and
    // 535 x 294 gives 513 x 192.
    QTest::addColumn<QSize>("tree");
    // 700 x 500 px is 10500 x 7500 twips: checks at 7500 - 1305, buttons 340 below them; the
    // Arabic places are mirrored in the client width, 696 px.
    QTest::newRow("English") << 0 << QSize(700, 500) << QSize(700, 500)
                             << QList<QPoint>{{8, 413}, {240, 413}, {583, 436}, {639, 436}} << QSize(678, 398);
    // Mirroring keeps a control's width: cmdOK, 49 px wide and at 583 in the English row, goes to
    // 696 - 583 - 49 = 64. The tops do not change.
    QTest::newRow("Arabic") << 1000 << QSize(700, 500) << QSize(700, 500)
                            << QList<QPoint>{{463, 413}, {223, 413}, {64, 436}, {8, 436}} << QSize(678, 398);
    // 8025 x 4400 twips at the least.
    QTest::newRow("too small snaps back") << 0 << QSize(100, 100) << QSize(535, 294)
                                          << QList<QPoint>{{8, 207}, {240, 207}, {418, 230}, {474, 230}}
                                          << QSize(513, 192);
}

void TestMonitor::resizeRules()
{
    QFETCH(int, language);
    QFETCH(QSize, asked);
    QFETCH(QSize, size);
    QFETCH(QList<QPoint>, places);
    QFETCH(QSize, tree);
    QVERIFY(base());
    // Set before the form is built, so the form comes up in the row's language. init and cleanup
    // put it back to 0.
    LanguageOffset = qint16(language);
    Form3 form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // Sizes are outer sizes, frame included (the offscreen platform draws 2 px all round).
    const QSize frame = form.frameGeometry().size() - form.size();
    // The expected places depend on this frame of 2 px a side, so a platform with another frame
    // stops here instead of failing on every position.
    QCOMPARE(frame, QSize(4, 4));
    // resize takes the client size, without the frame, so the frame is subtracted: 700 x 500
    // outside is 696 x 496 inside.
    form.resize(asked - frame);
    // The snap back to the least size may come after the resize itself, so the outer size is
    // polled.
    QTRY_COMPARE(form.frameGeometry().size(), size);
    const QList<QPoint> got{control<QCheckBox>(&form, "chkOffline")->pos(), control<QCheckBox>(&form, "chkState")->pos(),
                            control<QPushButton>(&form, "cmdOK")->pos(), control<QPushButton>(&form, "Command1")->pos()};
    // In the smallest row the height of 4400 twips, at 15 to the pixel, becomes 294 px or 4410
    // twips. The checks then lie at 4410 - 1305 = 3105, which is 207 px, and the buttons 340 lower
    // at 3445, rounded to 230 px.
    QCOMPARE(got, places);
    QCOMPARE(control<QTreeWidget>(&form, "TreeView1")->size(), tree);
    QCOMPARE(form.layoutDirection(), language ? Qt::RightToLeft : Qt::LeftToRight);
    QCOMPARE(control<QPushButton>(&form, "cmdOK")->text(), language ? QStringLiteral("موافق") : QStringLiteral("Ok"));
}

void TestMonitor::attachesWhenMessengerComesLater()
{
    // The form is built with no messenger there, which gives the one box counted below and a tree
    // without contacts.
    m_standin.reset();
    m_base = false;
    Form3 form;
    QCOMPARE(MessageBox::takeRecorded().size(), 1);
    QVERIFY(!form.node(QStringLiteral("ann@example.com")));
    // The messenger comes: the tree fills without a word, and the monitor watches.
    QVERIFY(base());
    QTRY_VERIFY(form.node(QStringLiteral("ann@example.com")));
    QCOMPARE(dump(&form).at(1), QStringLiteral("C1 Online:zed@example.com,ann@example.com,sentinel@example.com"));
    QVERIFY(MessageBox::takeRecorded().isEmpty());
    Form3::setValue(control<QCheckBox>(&form, "chkState"), 1);
    form.node(QStringLiteral("ann@example.com"))->setCheckState(0, Qt::Checked);
    QVERIFY(m_standin->act({"state", "ann@example.com", "34"}));
    QTRY_COMPARE(Form3::keyOf(form.node(QStringLiteral("ann@example.com"))->parent()), QStringLiteral("C4"));
    QCOMPARE(Form4::livePopups().size(), 1);
    QVERIFY(m_standin->act({"state", "ann@example.com", "2"}));
    // Puts ann back for later tests and waits until the form has handled it, so no event is under
    // way when the form is destroyed.
    QVERIFY(sync(&form));
}

void TestMonitor::popupTextsFitTheirLabels()
{
    // The popup is left alive at the end of the test; discardAll in cleanup takes it away.
    auto* popup = new Form4;
    const QString address = QStringLiteral("(tom.wright.with.a.long.address@example.com)");
    popup->lblState->setText(QStringLiteral("Be Right Back, going"));
    popup->lblNickname->setText(QStringLiteral("Tom"));
    popup->lblEmail->setText(address);
    popup->show();
    // The slide is run to its end by hand, so the labels are measured on a popup of full height.
    while (popup->Timer1->isActive())
        popup->Timer1_Timer();
    // The places stay the design's.
    QCOMPARE(popup->lblState->geometry(), Twips::rect(480, 170, 1410, 195));
    // At 15 twips to the pixel the address label is 133 px wide and 17 px high. Long text has to
    // fit that box, not widen it.
    QCOMPARE(popup->lblEmail->geometry(), Twips::rect(120, 1220, 1995, 255));
    for (QLabel* l : {popup->lblState, popup->lblEmail}) {
        // The cast gives null for a plain QLabel, which would mean the label cannot shrink or
        // shorten its text.
        auto* fit = qobject_cast<FitLabel*>(l);
        QVERIFY(fit);
        const QFontMetrics fm(fit->fittedFont());
        // Whole letters: the line, descenders included, is no taller than the label.
        QVERIFY2(fm.height() <= l->height(), qPrintable(QStringLiteral("%1 > %2").arg(fm.height()).arg(l->height())));
        const QStringList lines = fit->shownLines();
        QCOMPARE(lines.size(), 1);
        QVERIFY(fm.horizontalAdvance(lines[0]) <= l->contentsRect().width());
    }
    // Too long for its label, the address ends in an ellipsis after whole letters of itself.
    const QString shown = qobject_cast<FitLabel*>(popup->lblEmail)->shownLines().at(0);
    QVERIFY2(shown.endsWith(QChar(0x2026)), qPrintable(shown));
    // Without the ellipsis the shown text must be a true beginning of the address. The length
    // check after it keeps a nearly empty label from passing.
    QVERIFY(address.startsWith(shown.chopped(1)));
    QVERIFY(shown.size() > 10);
    // The whole text is still what the label holds and a screen reader reads.
    QCOMPARE(popup->lblEmail->text(), address);
    // A short one is shown as it is.
    QCOMPARE(qobject_cast<FitLabel*>(popup->lblNickname)->shownLines(), QStringList{QStringLiteral("Tom")});
}

void TestMonitor::popupTextsAreReadableUnderEveryPalette_data()
{
    QTest::addColumn<bool>("dark");
    QTest::addColumn<QString>("label");
    // Each label gets a light and a dark row, six in all, so a failure names both the label and
    // the palette.
    for (const char* label : {"lblState", "lblNickname", "lblEmail"}) {
        QTest::addRow("light, %s", label) << false << QString::fromLatin1(label);
        QTest::addRow("dark, %s", label) << true << QString::fromLatin1(label);
    }
}

void TestMonitor::popupTextsAreReadableUnderEveryPalette()
{
    QFETCH(bool, dark);
    QFETCH(QString, label);
    // The palette is in place before the popup is created and the object lives to the end of the
    // function, so both grabs below are drawn under it.
    const Contrast::PaletteScope palette(dark);
    auto* popup = new Form4;
    popup->lblState->setText(QStringLiteral("has just signed in"));
    popup->lblNickname->setText(QStringLiteral("Grace Hopper"));
    popup->lblEmail->setText(QStringLiteral("(grace@example.com)"));
    popup->show();
    while (popup->Timer1->isActive())
        popup->Timer1_Timer();
    auto* l = control<QLabel>(popup, label);
    // The popup is drawn with the text and again without it. What differs inside the label's
    // rectangle is the lettering, which lets the contrast be measured on the pixels really drawn.
    const QImage withText = popup->Picture1->grab().toImage();
    l->setText(QString());
    const QImage without = popup->Picture1->grab().toImage();
    const double contrast = Contrast::ofText(withText, without, l->geometry());
    // The least ratio accepted is 4.5:1, the WCAG AA level for text of normal size.
    QVERIFY2(contrast >= 4.5, qPrintable(QStringLiteral("%1:1").arg(contrast)));
}

void TestMonitor::popupPlacementAndLife()
{
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // QRect::right() and bottom() give the last pixel inside, one less than x + width and y +
    // height. The edges are added up by hand here and in the lambda to avoid being off by one.
    const int areaRight = area.x() + area.width();
    const int areaBottom = area.y() + area.height();
    auto bottom = [](const Form4* p) { return p->placedRect().y() + p->placedRect().height(); };

    QPointer<Form4> first = new Form4;
    first->show();
    // Loaded: placed with no height, nothing on screen yet, sliding in.
    QCOMPARE(first->placedRect().height(), 0);
    QVERIFY(!first->isVisible());
    QVERIFY(first->Timer1->isActive());
    QCOMPARE(first->Timer1->interval(), 30);
    // 250 twips are 16.67 px, which rounds to the 17 expected here.
    QCOMPARE(areaRight - (first->placedRect().x() + first->placedRect().width()), 17); // 250 twips
    QCOMPARE(first->placedRect().width(), 148);
    QCOMPARE(bottom(first), areaBottom);

    int ticks = 0;
    while (first->Timer1->isActive()) {
        first->Timer1_Timer();
        ++ticks;
        QVERIFY(first->isVisible());
        // The bottom edge must stay put at every tick while the height grows, so the top is what
        // moves up. The window's real geometry has to match the planned one each time.
        QCOMPARE(bottom(first), areaBottom);
        QCOMPARE(first->geometry(), first->placedRect());
    }
    QCOMPARE(ticks, 19); // 18 steps of 100 twips, then the switch to the hold
    // 18 steps of 100 twips make 1800, or 120 px, the distance the next popup is raised by.
    QCOMPARE(first->heightTwips(), 1800);
    QVERIFY(first->Timer2->isActive());
    QCOMPARE(first->Timer2->interval(), 7000);

    // A second alert rises directly above the first; its bottom is the first one's top.
    QPointer<Form4> second = new Form4;
    second->show();
    // The place is taken at the start, while the second popup still has no height: its bottom
    // already lies 120 px up, on top of the first.
    QCOMPARE(bottom(second), areaBottom - 120);
    while (second->Timer1->isActive())
        second->Timer1_Timer();
    QCOMPARE(bottom(second), first->placedRect().y());
    QCOMPARE(second->placedRect().right(), first->placedRect().right());

    // Hold, then slide out the same way back and end.
    first->Timer2_Timer();
    QVERIFY(!first->Timer2->isActive());
    QVERIFY(first->Timer3->isActive());
    ticks = 0;
    while (first->Timer3->isActive()) {
        first->Timer3_Timer();
        ++ticks;
        QCOMPARE(bottom(first), areaBottom);
    }
    QCOMPARE(ticks, 19);
    QVERIFY(!first->isVisible());
    // An ended popup leaves the list at once, though the object itself is deleted later through
    // the event loop, as the next line waits to see.
    QCOMPARE(Form4::livePopups(), QList<Form4*>{second.data()});
    QTRY_VERIFY(!first);

    // The newest popup still on screen decides, even when the bottom place is free again.
    QPointer<Form4> third = new Form4;
    // The second popup has its bottom at 120 px above the edge, so the third starts at 240,
    // although the place the first one left is empty.
    QCOMPARE(bottom(third), bottom(second) - 120);
    lifeOf(second);
    lifeOf(third);
    QTRY_VERIFY(!second && !third);
    QPointer<Form4> fourth = new Form4;
    // With no popup left to stack on, the next one starts at the bottom edge again.
    QCOMPARE(bottom(fourth), areaBottom);
    QCOMPARE(fourth->lblNickname->cursor().hotSpot(), QPoint(5, 1));
    QCOMPARE(fourth->Picture1->size(), QSize(148, 120));
}

void TestMonitor::soundFileRules_data()
{
    // A null array means no file is made beforehand. The "present" row holds bytes that are no
    // sound, which shows the file is not checked or replaced.
    QTest::addColumn<QByteArray>("before"); // null: no file
    QTest::addColumn<bool>("writable");
    QTest::newRow("missing: written from the program") << QByteArray() << true;
    QTest::newRow("present: kept as it is") << QByteArray("not even a wave") << true;
    QTest::newRow("cache folder unwritable: silent") << QByteArray() << false;
}

void TestMonitor::soundFileRules()
{
    QFETCH(QByteArray, before);
    QFETCH(bool, writable);
    QTemporaryDir dir;
    // Kept so the variable can be put back at the end; later tests find the sound file through the
    // same folder.
    const QByteArray cache = qgetenv("XDG_CACHE_HOME");
    // A folder under a plain file can never be made.
    QFile plain(dir.filePath("plain"));
    QVERIFY(plain.open(QIODevice::WriteOnly));
    plain.close();
    qputenv("XDG_CACHE_HOME", writable ? dir.filePath("cache").toUtf8() : dir.filePath("plain/cache").toUtf8());
    // Asked for after the variable is set, since the path lies under the cache folder it names.
    const QString file = AlertSound::soundFile();
    if (!before.isNull()) {
        QVERIFY(QDir().mkpath(QFileInfo(file).absolutePath()));
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(before);
    }
    // Opens the file afresh at each call, because it is deleted and written again in between. A
    // file that cannot be opened reads as empty.
    auto content = [&] {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };

    QPointer<Form4> first = new Form4;
    QPointer<Form4> second = new Form4;
    // Creating the popups is what writes the file. In the unwritable row there is none, and the
    // popups must still live and end normally.
    QCOMPARE(QFile::exists(file), writable);
    if (writable)
        QCOMPARE(content(), before.isNull() ? AlertSound::resourceData(101) : before);
    // The first to end deletes it; the other ends as usual.
    lifeOf(first);
    // The file goes with the first popup that ends even though the second is alive, so the second
    // must cope with finding it gone.
    QVERIFY(!QFile::exists(file));
    lifeOf(second);
    QTRY_VERIFY(!first && !second);
    // A popup after that writes it anew.
    QPointer<Form4> third = new Form4;
    QCOMPARE(QFile::exists(file), writable);
    // Now the program's own sound is expected in the "present" row too, since the earlier bytes
    // were deleted with the first popup.
    if (writable)
        QCOMPARE(content(), AlertSound::resourceData(101));
    // The popup is deleted while the variable still points to the temporary folder, so its
    // clean-up works on that folder and not on the usual cache.
    delete third;
    qputenv("XDG_CACHE_HOME", cache);
}

void TestMonitor::carriedSoundFormat()
{
    const QByteArray wav = AlertSound::resourceData(101);
    // The size is checked first because the readers below go to fixed offsets without a bounds
    // check, and a failed comparison leaves the function here.
    QCOMPARE(wav.size(), 6160);
    auto u16 = [&](int at) { return qFromLittleEndian<quint16>(wav.constData() + at); };
    auto u32 = [&](int at) { return qFromLittleEndian<quint32>(wav.constData() + at); };
    QCOMPARE(wav.mid(0, 4), QByteArray("RIFF"));
    // The RIFF size leaves out its own eight leading bytes: 6160 - 8 = 6152.
    QCOMPARE(u32(4), 6152u);
    QCOMPARE(wav.mid(8, 8), QByteArray("WAVEfmt "));
    QCOMPARE(u16(20), 1);      // PCM
    QCOMPARE(u16(22), 1);      // mono
    QCOMPARE(u32(24), 8000u);  // samples a second
    // The fields have to agree with each other: 8000 samples a second of 2 bytes each make 16000
    // bytes a second.
    QCOMPARE(u32(28), 16000u); // bytes a second
    QCOMPARE(u16(32), 2);      // block align
    QCOMPARE(u16(34), 16);     // bits a sample
    QCOMPARE(wav.mid(36, 4), QByteArray("data"));
    // 44 bytes of header and 6116 of data add up to the 6160 of the whole file; at 2 bytes a
    // sample that is 3058 samples.
    QCOMPARE(u32(40), 6116u);  // 3058 samples
    // An id without a resource gives an empty array.
    QVERIFY(AlertSound::resourceData(102).isEmpty());
}

void TestMonitor::platformChoice_data()
{
    QTest::addColumn<QByteArray>("chosen");
    QTest::addColumn<QByteArray>("wayland");
    QTest::addColumn<QByteArray>("session");
    QTest::addColumn<QByteArray>("x11");
    QTest::addColumn<QByteArray>("result");
    // The result is a list in Qt's form, tried from left to right: X11 first, with Wayland as the
    // fallback if xcb cannot start.
    QTest::newRow("Wayland with XWayland") << QByteArray() << QByteArray("wayland-0") << QByteArray() << QByteArray(":0")
                                           << QByteArray("xcb;wayland");
    // The session type alone is enough to recognise Wayland, even with no Wayland display named.
    QTest::newRow("Wayland session type") << QByteArray() << QByteArray() << QByteArray("wayland") << QByteArray(":1")
                                          << QByteArray("xcb;wayland");
    // An empty result states no preference. Without an X display, asking for xcb first would have
    // nothing to connect to.
    QTest::newRow("Wayland without X") << QByteArray() << QByteArray("wayland-0") << QByteArray() << QByteArray()
                                       << QByteArray();
    QTest::newRow("plain X11") << QByteArray() << QByteArray() << QByteArray("x11") << QByteArray(":0") << QByteArray();
    // Same surroundings as the first row, but a platform already chosen takes precedence, so
    // nothing is put in its place.
    QTest::newRow("the user's own choice") << QByteArray("wayland") << QByteArray("wayland-0") << QByteArray()
                                           << QByteArray(":0") << QByteArray();
}

void TestMonitor::platformChoice()
{
    QFETCH(QByteArray, chosen);
    QFETCH(QByteArray, wayland);
    QFETCH(QByteArray, session);
    QFETCH(QByteArray, x11);
    QFETCH(QByteArray, result);
    // The four values are passed in as arguments, so the rows need no change to the real
    // environment of the test process.
    QCOMPARE(DisplayPlatform::preferred(chosen, wayland, session, x11), result);
}

// Supplies main with the application object the widgets need. The moc output is included after it
// because a class with Q_OBJECT declared in a source file needs its generated code in the same
// unit.
QTEST_MAIN(TestMonitor)
#include "tst_monitor.moc"
