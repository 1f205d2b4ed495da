// SPDX-License-Identifier: GPL-3.0-or-later
#include "Form3.h"

#include "Accessibility.h"
#include "AppSettings.h"
#include "CaptionButton.h"
#include "CentreOnScreen.h"
#include "ErrorBox.h"
#include "EventLogHandlers.h"
#include "ItemViewAccessible.h"
#include "Form4.h"
#include "Language.h"
#include "LogEvents.h"
#include "LogImages.h"
#include "MessageBox.h"
#include "MessengerApp.h"
#include "MessengerError.h"
#include "MessengerLink.h"
#include "MessengerPresence.h"
#include "MessengerUser.h"
#include "MirrorForm.h"
#include "MonitorTables.h"
#include "Twips.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSet>
#include <QTreeWidget>

#include <optional>
#include <utility>

namespace {

constexpr int keyRole = Qt::UserRole;
constexpr int pictureRole = Qt::UserRole + 1;

using Twips::place;

// Moves a control to a place given in twips, keeping its size.
void moveTo(QWidget* control, int left, int top)
{
    control->move(Twips::toPixels(left), Twips::toPixels(top));
}

int leftOf(const QWidget* control)
{
    return Twips::fromPixels(control->x());
}

int widthOf(const QWidget* control)
{
    return Twips::fromPixels(control->width());
}

// The outer size may not shrink below this (twips).
constexpr int outerMinWidth = 8025;
constexpr int outerMinHeight = 4400;

} // namespace

Form3::Form3(QWidget* parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("Form3"));
    Accessibility::setRole("Form3", QAccessible::Window);
    setAttribute(Qt::WA_DeleteOnClose);
    resize(Twips::toPixels(8835), Twips::toPixels(6180));

    TreeView1 = place(new QTreeWidget(this), "TreeView1", 120, 120, 8655, 5055);
    TreeView1->setHeaderHidden(true);
    TreeView1->setColumnCount(1);
    TreeView1->setIconSize(Twips::scaled(QSize(16, 16)));
    TreeView1->setUniformRowHeights(true);
    TreeView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    TreeView1->setSelectionMode(QAbstractItemView::SingleSelection);
    ItemViewAccessible::install(TreeView1);
    chkOffline = place(new QCheckBox(this), "chkOffline", 120, 5280, 3375, 915);
    chkState = place(new QCheckBox(this), "chkState", 3600, 5280, 3495, 915);
    cmdOK = place(new CaptionButton(this), "cmdOK", 7200, 5520, 735, 375);
    Command1 = place(new CaptionButton(this), "Command1", 8040, 5520, 735, 375);

    // A greyed value comes only from the store; the user's first click leaves it for good.
    for (QCheckBox* box : {chkOffline, chkState})
        connect(box, &QCheckBox::clicked, box, [box] { box->setTristate(false); });
    connect(cmdOK, &QPushButton::clicked, this, &QWidget::hide);
    connect(Command1, &QPushButton::clicked, this, &QWidget::close);
    connect(TreeView1, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item) { NodeCheck(item); });
    // A press on a check box is taken by the box and never reported as a press; any other press is.
    connect(TreeView1, &QTreeWidget::itemPressed, this, [this] { m_justChecked = nullptr; });
    connect(TreeView1, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) {
        // A click on the check box ticks the node; it is not a request for a conversation.
        if (std::exchange(m_justChecked, nullptr) == item)
            return;
        NodeClick(item);
    });
    // Enter on a node is its click; Space ticks it, as the tree does for any check box.
    TreeView1->installEventFilter(this);

    Form_Load();
}

Form3::~Form3() = default;

bool Form3::attachMessenger()
{
    try {
        if (!m_mon) {
            m_mon = std::make_unique<MessengerLink>(MessengerLink::Events::On);
            connect(m_mon.get(), &MessengerLink::OnUserStateChanged, this,
                    [this](const MessengerUser& user, int prev, bool) { OnUserStateChanged(user, prev); });
            connect(m_mon.get(), &MessengerLink::OnLocalStateChangeResult, this,
                    [this](int, int state, const MessengerAccount&) { followOwnState(state); });
        }
        if (!m_app)
            m_app = std::make_unique<MessengerApp>();
        m_attachError.reset();
        return true;
    } catch (const MessengerError& e) {
        m_attachError = std::make_unique<MessengerError>(e);
        return false;
    }
}

void Form3::fillTree()
{
    try {
        FillContactTree();
    } catch (const MessengerError& e) {
        // Signed out, the account has no list to show yet: the tree fills at the sign-in.
        if (e.number() == MessengerBus::notSignedIn) {
            m_localState = 1;
            return;
        }
        // Half a list would pass for the whole one: show none and say why.
        m_programChange = true;
        for (QTreeWidgetItem* item : std::as_const(m_contacts))
            delete item;
        m_contacts.clear();
        m_programChange = false;
        ShowErrorBox(this, e.number(), e.description());
    }
}

void Form3::attachLate()
{
    if (m_unloaded)
        return;
    if (m_mon) {
        if (std::exchange(m_readAfresh, false))
            readAfresh();
        return;
    }
    // A monitor loaded while the messenger was away watches as soon as it is there.
    if (attachMessenger())
        fillTree();
}

// Another messenger has the name: the tree shows its contacts, in the states it gives them, as
// if the monitor had just been loaded; only the user's marks stay with the addresses.
void Form3::readAfresh()
{
    QSet<QString> marked;
    m_programChange = true;
    for (auto it = m_contacts.cbegin(); it != m_contacts.cend(); ++it) {
        if (it.value()->checkState(0) == Qt::Checked)
            marked.insert(it.key());
        delete it.value();
    }
    m_contacts.clear();
    m_justChecked = nullptr;
    m_programChange = false;
    m_localState = 0;
    fillTree();
    for (const QString& key : std::as_const(marked)) {
        if (QTreeWidgetItem* item = m_contacts.value(key))
            setMark(item, Qt::Checked);
    }
}

void Form3::Form_Load()
{
    LoadFormRes();
    const bool attached = attachMessenger();
    if (!attached)
        ShowErrorBox(this, m_attachError->number(), m_attachError->description());
    connect(&MessengerPresence::instance(), &MessengerPresence::reachable, this, &Form3::attachLate);
    connect(&MessengerPresence::instance(), &MessengerPresence::ownerChanged, this, [this] { m_readAfresh = m_mon != nullptr; });

    m_programChange = true;
    m_root = addNode(nullptr, QStringLiteral("R"), resText(141), 0);
    // Rows are as tall as the first, which has no picture: make room for the group pictures.
    m_root->setSizeHint(0, QSize(0, qMax(TreeView1->fontMetrics().height(), TreeView1->iconSize().height()) + 2));
    for (const MonitorTables::Group& g : MonitorTables::groups)
        m_groups.insert(QLatin1String(g.key), addNode(m_root, QLatin1String(g.key), resText(g.textId), g.picture));
    m_programChange = false;
    // Showing the last group opens the root; the groups themselves stay closed.
    m_root->setExpanded(true);
    TreeView1->scrollToItem(m_groups.value(QStringLiteral("C7")));

    if (m_mon)
        fillTree();

    setValue(chkOffline, MonitorTables::optionValue(AppSettings::get(QStringLiteral("Offline"), QStringLiteral("0"))));
    setValue(chkState, MonitorTables::optionValue(AppSettings::get(QStringLiteral("State"), QStringLiteral("0"))));
}

void Form3::LoadFormRes()
{
    setWindowTitle(resText(302));
    Command1->setText(resText(5));
    cmdOK->setText(resText(303));
    chkOffline->setText(resText(304));
    chkState->setText(resText(305));
    TreeView1->setAccessibleName(resText(520));
    TreeView1->setAccessibleDescription(resText(521));
    if (LanguageOffset != 0)
        MirrorForm(this);
}

QTreeWidgetItem* Form3::addNode(QTreeWidgetItem* parent, const QString& key, const QString& text, int picture)
{
    auto* item = new QTreeWidgetItem;
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    item->setData(0, keyRole, key);
    item->setData(0, pictureRole, picture);
    item->setText(0, text);
    if (picture != 0)
        item->setIcon(0, MonitorTables::picture(picture));
    item->setCheckState(0, Qt::Unchecked);
    if (parent)
        parent->addChild(item);
    else
        TreeView1->addTopLevelItem(item);
    return item;
}

void Form3::FillContactTree()
{
    placeContacts(false);
}

// Each contact of the list under its state's group; one already in the tree moves there only
// when asked to, keeping its mark.
void Form3::placeContacts(bool moveKnown)
{
    const MessengerUserList list = m_mon->UserList(0);
    const int count = list.Count();
    m_programChange = true;
    for (int i = 0; i < count; ++i) {
        const MessengerUser user = list.Item(i);
        const MonitorTables::Group* group = MonitorTables::groupForState(user.State());
        if (!group)
            continue;
        const QString address = user.EmailAddress();
        QTreeWidgetItem* target = m_groups.value(QLatin1String(group->key));
        // A contact has one node; a second entry of the same address adds nothing.
        if (QTreeWidgetItem* found = m_contacts.value(address)) {
            if (moveKnown) {
                moveNode(found, target);
                found->setText(0, displayed(user.FriendlyName()));
            }
            continue;
        }
        m_contacts.insert(address, addNode(target, address, displayed(user.FriendlyName()), 0));
    }
    m_programChange = false;
}

// While the account is signed out nobody can be seen, so nobody may look online; back in, the
// tree shows the states the messenger has now, since no event told of what changed meanwhile.
// Nodes move as a change of state moves them, keeping their marks, and no popup comes.
void Form3::followOwnState(int state)
{
    const int was = m_localState;
    m_localState = state;
    if (state == 1 && was != 1) {
        // Group by group, each in its order, so the offline group reads as the tree did.
        QTreeWidgetItem* offline = m_groups.value(QStringLiteral("C7"));
        m_programChange = true;
        for (const MonitorTables::Group& g : MonitorTables::groups) {
            QTreeWidgetItem* group = m_groups.value(QLatin1String(g.key));
            while (group != offline && group->childCount() > 0)
                moveNode(group->child(0), offline);
        }
        m_programChange = false;
    } else if (state != 1 && was == 1) {
        try {
            placeContacts(true);
        } catch (const MessengerError& e) {
            // The tree keeps what it shows; the next sign-in tries again.
            m_programChange = false;
            m_localState = 1;
            qWarning("Monitor: the contacts could not be read again: error %d: %s", e.number(), qPrintable(e.description()));
        }
    }
}

void Form3::moveNode(QTreeWidgetItem* item, QTreeWidgetItem* group)
{
    if (!group || item->parent() == group)
        return;
    item->parent()->removeChild(item);
    group->addChild(item);
}

QTreeWidgetItem* Form3::node(const QString& key) const
{
    if (key == QLatin1String("R"))
        return m_root;
    if (QTreeWidgetItem* g = m_groups.value(key))
        return g;
    return m_contacts.value(key);
}

QString Form3::keyOf(const QTreeWidgetItem* item)
{
    return item ? item->data(0, keyRole).toString() : QString();
}

int Form3::value(const QCheckBox* box)
{
    switch (box->checkState()) {
    case Qt::Checked:
        return 1;
    case Qt::PartiallyChecked:
        return 2;
    default:
        return 0;
    }
}

void Form3::setValue(QCheckBox* box, int value)
{
    box->setTristate(value == 2);
    box->setCheckState(value == 1 ? Qt::Checked : value == 2 ? Qt::PartiallyChecked : Qt::Unchecked);
}

void Form3::setMark(QTreeWidgetItem* item, Qt::CheckState mark)
{
    const bool was = m_programChange;
    m_programChange = true;
    item->setCheckState(0, mark);
    m_programChange = was;
}

void Form3::NodeCheck(QTreeWidgetItem* item)
{
    if (m_programChange || !item)
        return;
    m_justChecked = item;
    const Qt::CheckState mark = item->checkState(0);
    for (int i = 0; i < item->childCount(); ++i)
        setMark(item->child(i), mark);
}

void Form3::NodeClick(QTreeWidgetItem* item)
{
    if (!item || keyOf(item) == QLatin1String("R") || item->data(0, pictureRole).toInt() != 0)
        return;
    OpenConversation(m_app.get(), keyOf(item), this, m_attachError.get(), MessageBox::OkOnly);
}

void Form3::OnUserStateChanged(const MessengerUser& pUser, int mPrevState)
{
    try {
        const QString address = pUser.EmailAddress();
        QTreeWidgetItem* found = m_contacts.value(address);
        if (!found || !m_mon)
            return;
        // The user's own state as its events told it; asked afresh only when it says offline,
        // since a contact's change then may well mean the user is back. A round trip for
        // every change would cost more than all the rest of the handling.
        if (m_localState == 1 || m_localState == 0)
            m_localState = m_mon->LocalState();
        if (m_localState == 1)
            return;
        // A change alerts in the words and picture the log gives it, under its state's group;
        // going offline has its own option.
        const int state = pUser.State();
        const std::optional<LogEvent> entry = LogEvents::stateChangeEntry(state, mPrevState);
        const MonitorTables::Group* group = MonitorTables::groupForState(state);
        if (!entry || !group)
            return;
        const QCheckBox* option = state == 1 ? chkOffline : chkState;
        const Qt::CheckState mark = found->checkState(0);
        const bool alert = value(option) == 1 && mark == Qt::Checked;
        const QString name = pUser.FriendlyName();

        // The same node moves, so it keeps its own mark: a change that raised no popup
        // because its option was off must not stop the watching.
        m_programChange = true;
        found->parent()->removeChild(found);
        m_groups.value(QLatin1String(group->key))->addChild(found);
        found->setText(0, displayed(name));
        m_programChange = false;

        if (!alert)
            return;
        auto* popup = new Form4;
        popup->lblState->setText(resText(entry->textId));
        popup->Image1->setPixmap(LogImages::icon(entry->imageIndex).pixmap(popup->Image1->size()));
        popup->lblNickname->setText(displayed(name));
        popup->lblEmail->setText(QStringLiteral("(") + isolated(displayed(address)) + QStringLiteral(")"));
        popup->show();
    } catch (const MessengerError& e) {
        // The tree stays as it was; the event itself is gone, so a note is all there is.
        m_programChange = false;
        qWarning("Monitor: state change not handled: error %d: %s", e.number(), qPrintable(e.description()));
    }
}

void Form3::Form_Resize()
{
    if (isMinimized())
        return;
    // The frame is the window manager's; without one (no window manager yet) it counts as none.
    const QMargins margins = frameMarginsOf(this);
    const QRect client = geometry();
    const int frameWidth = margins.left() + margins.right();
    const int frameHeight = margins.top() + margins.bottom();
    m_frameUsed = QSize(frameWidth, frameHeight);
    // Whole pixels that hold at least the minimum twips.
    const auto ceilPixels = [](int twips) { return qCeil(twips / Twips::perPixel() - 1e-9); };
    setMinimumSize(qMax(0, ceilPixels(outerMinWidth) - frameWidth), qMax(0, ceilPixels(outerMinHeight) - frameHeight));
    int W = Twips::fromPixels(client.width() + frameWidth);
    int H = Twips::fromPixels(client.height() + frameHeight);
    if (W < outerMinWidth || H < outerMinHeight) {
        resize(qMax(client.width(), minimumSize().width()), qMax(client.height(), minimumSize().height()));
        W = Twips::fromPixels(width() + frameWidth);
        H = Twips::fromPixels(height() + frameHeight);
    }
    const int IW = Twips::fromPixels(width());

    const int checkTop = H - 1305;
    moveTo(chkOffline, leftOf(chkOffline), checkTop);
    moveTo(chkState, leftOf(chkState), checkTop);
    moveTo(cmdOK, W - 1755, checkTop + 340);
    moveTo(Command1, W - 915, checkTop + 340);
    TreeView1->resize(Twips::toPixels(W - 330), Twips::toPixels(checkTop - 225));
    if (LanguageOffset != 0) {
        moveTo(Command1, IW - leftOf(Command1) - widthOf(Command1), checkTop + 340);
        moveTo(cmdOK, IW - leftOf(cmdOK) - widthOf(cmdOK), checkTop + 340);
        moveTo(chkOffline, IW - 3495, checkTop);
        moveTo(chkState, IW - 7095, checkTop);
    }
}

void Form3::frameMayHaveChanged()
{
    // The window manager adds its frame after the first show, and the outer size the rules
    // work from grows with it: the rules run again once it is known.
    if (!m_shownOnce || isMinimized())
        return;
    const QMargins margins = frameMarginsOf(this);
    if (QSize(margins.left() + margins.right(), margins.top() + margins.bottom()) != m_frameUsed)
        Form_Resize();
}

void Form3::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    frameMayHaveChanged();
}

bool Form3::event(QEvent* event)
{
    const bool handled = QWidget::event(event);
    if (event->type() == QEvent::WindowActivate || event->type() == QEvent::Expose)
        frameMayHaveChanged();
    return handled;
}

bool Form3::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == TreeView1 && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
            && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            NodeClick(TreeView1->currentItem());
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void Form3::keyPressEvent(QKeyEvent* event)
{
    // Escape dismisses the window as Ok does: it hides, and the watching goes on with every tick.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        hide();
        return;
    }
    QWidget::keyPressEvent(event);
}

void Form3::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    Form_Resize();
}

void Form3::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!m_shownOnce) {
        m_shownOnce = true;
        centreOnScreen(this);
        Form_Resize();
        // No event need follow the frame's coming: it is looked for until it has settled.
        QPointer<Form3> guard(this);
        whenFrameSettled(this, [guard](const QRect&) {
            if (guard)
                guard->frameMayHaveChanged();
        });
    }
}

void Form3::closeEvent(QCloseEvent* event)
{
    Form_Unload();
    event->accept();
}

void Form3::StoreOptions() const
{
    AppSettings::save(QStringLiteral("Offline"), QString::number(value(chkOffline)));
    AppSettings::save(QStringLiteral("State"), QString::number(value(chkState)));
}

void Form3::Form_Unload()
{
    if (m_unloaded)
        return;
    m_unloaded = true;
    StoreOptions();
    m_mon.reset();
}
