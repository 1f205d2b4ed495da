// SPDX-License-Identifier: GPL-3.0-or-later
#include "Form5.h"

#include "AddressListModel.h"
#include "CaptionButton.h"
#include "CentreOnScreen.h"
#include "ErrorBox.h"
#include "ItemViewAccessible.h"
#include "Language.h"
#include "MessageBox.h"
#include "MessengerError.h"
#include "MessengerLink.h"
#include "MessengerPresence.h"
#include "MessengerUserData.h"
#include "MirrorForm.h"
#include "ReverseListCheck.h"
#include "Slices.h"
#include "Twips.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QLabel>
#include <QListView>
#include <QPointer>
#include <QProgressBar>
#include <QTimer>

#include <optional>

#include <utility>

namespace {

// The window is 5010 x 5160 twips with a fixed dialog border of 30 twips a side; the caption
// is the window manager's, outside.
constexpr int innerWidth = 4950;
constexpr int innerHeight = 5100;
constexpr int statusHeight = 285;
constexpr int panelWidths[2] = {2500, 2450};

using Twips::place;

QListView* listBox(QWidget* parent, const char* name, AddressListModel* model)
{
    auto* view = new QListView(parent);
    view->setObjectName(QLatin1String(name));
    view->setModel(model);
    // Every row has the same height: the view then lays out 100,000 rows without measuring each.
    view->setUniformItemSizes(true);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    return view;
}

// How long a removal that went unanswered waits for the messenger to answer again and tell.
constexpr int outcomeWaitMs = 15000;

// An entry the messenger did not remove, and why.
QString refusalLine(const QString& address, const MessengerError& e)
{
    return isolated(displayed(address)) + QStringLiteral(": ") + isolated(displayed(e.description())) + QStringLiteral(" (")
           + resText(142) + QString::number(e.number()) + QLatin1Char(')');
}

// One step of a walk whose failures are skipped one by one.
template <typename F>
void step(F&& action)
{
    try {
        action();
    } catch (const MessengerError&) {
    }
}

} // namespace

Form5::Form5(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("Form5"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint
                   | Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(Twips::toPixels(innerWidth), Twips::toPixels(innerHeight));

    m_list1 = new AddressListModel(AddressListModel::Ticks::Checkable, this);
    m_list2 = new AddressListModel(AddressListModel::Ticks::None, this);
    m_list3 = new AddressListModel(AddressListModel::Ticks::None, this);
    List1 = place(listBox(this, "List1", m_list1), "List1", 120, 120, 4815, 3660);
    ItemViewAccessible::install(List1);
    List2 = listBox(this, "List2", m_list2);
    List2->hide();
    List3 = listBox(this, "List3", m_list3);
    List3->hide();
    Check1 = place(new QCheckBox(this), "Check1", 120, 3840, 1095, 255);
    Command1 = place(new CaptionButton(this), "Command1", 120, 4200, 1455, 495);
    Command2 = place(new CaptionButton(this), "Command2", 1800, 4200, 1455, 495);
    Command3 = place(new CaptionButton(this), "Command3", 3480, 4200, 1455, 495);

    StatusBar1 = place(new QWidget(this), "StatusBar1", 0, innerHeight - statusHeight, innerWidth, statusHeight);
    // Panels keep their places in either reading direction; only their texts follow it.
    for (int i = 0, left = 0; i < 2; left += panelWidths[i], ++i) {
        auto* panel = new QLabel(StatusBar1);
        panel->setObjectName(QStringLiteral("Panel(%1)").arg(i + 1));
        panel->setGeometry(Twips::rect(left, 0, panelWidths[i], statusHeight));
        panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        panel->setTextFormat(Qt::PlainText);
        m_panels[i] = panel;
    }
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setTextVisible(false);
    ProgressBar1->hide();

    connect(Command1, &QPushButton::clicked, this, &Form5::Command1_Click);
    connect(Command2, &QPushButton::clicked, this, &Form5::Command2_Click);
    connect(Command3, &QPushButton::clicked, this, &Form5::close);
    connect(Check1, &QCheckBox::clicked, this, &Form5::Check1_Click);
    // Not in the middle of whatever the messenger's news interrupts.
    connect(&MessengerPresence::instance(), &MessengerPresence::reachable, this, &Form5::learnOutcomesLater,
            Qt::QueuedConnection);
    connect(&MessengerPresence::instance(), &MessengerPresence::ownerChanged, this, &Form5::forgetOldMessenger);

    // Set-up: the window's own link, the bar over panel 2, the texts.
    try {
        m_link = std::make_unique<MessengerLink>(MessengerLink::Events::Off);
    } catch (const MessengerError& e) {
        m_linkError = std::make_unique<MessengerError>(e);
        ShowErrorBox(this, e.number(), e.description());
    }
    const QRect panel2 = m_panels[1]->geometry();
    ProgressBar1->setGeometry(StatusBar1->x() + panel2.left(), StatusBar1->y() + Twips::toPixels(40),
                              Twips::toPixels(2430), Twips::toPixels(205));
    LoadFormRes();
}

Form5::~Form5() = default;

void Form5::LoadFormRes()
{
    m_statusPanelIndex = LanguageOffset == 0 ? 1 : 2;
    setWindowTitle(resText(1));
    Check1->setText(resText(2));
    Command1->setText(resText(3));
    Command2->setText(resText(4));
    Command3->setText(resText(5));
    List1->setAccessibleName(resText(522));
    ProgressBar1->setAccessibleName(resText(523));
    if (LanguageOffset != 0)
        MirrorForm(this);
    // Addresses read left to right in either language.
    List1->setLayoutDirection(Qt::LeftToRight);
}

MessengerLink& Form5::link() const
{
    if (!m_link)
        throw *m_linkError;
    return *m_link;
}

bool Form5::running() const
{
    return !m_closed && !m_otherMessenger;
}

// The lists came from the messenger that had the name, and what went out unanswered went to it:
// none of it says anything of the new one, whose contacts a removal would now reach. A search or
// a removal under way ends at its next pause, and clears them then.
void Form5::forgetOldMessenger()
{
    m_otherMessenger = true;
    if (!m_searching && !m_removing)
        clearFound();
}

void Form5::clearFound()
{
    m_list1->clear();
    m_list2->clear();
    m_list3->clear();
    m_unknown.clear();
    m_otherMessenger = false;
}

void Form5::done(int result)
{
    // A search or a removal in progress ends at its next pause.
    m_closed = true;
    QDialog::done(result);
}

void Form5::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (!m_shownOnce) {
        m_shownOnce = true;
        centreOnScreen(this);
        // The list is empty until a search: the first stop is Find, with its focus frame showing,
        // as it would after a Tab.
        Command1->setFocus(Qt::OtherFocusReason);
        setAttribute(Qt::WA_KeyboardFocusChange);
    }
}

void Form5::setStepText(const QString& text)
{
    m_panels[m_statusPanelIndex - 1]->setText(text);
}

// The bar takes no range that is empty and no value outside its range: such a setting is
// skipped and the bar keeps what it had.
void Form5::setBarMaximum(int maximum)
{
    if (maximum > ProgressBar1->minimum())
        ProgressBar1->setMaximum(maximum);
}

void Form5::setBarValue(int value)
{
    if (value >= ProgressBar1->minimum() && value <= ProgressBar1->maximum())
        ProgressBar1->setValue(value);
}

// Hands what the slice found to its list, moves the bar and lets pending input run; false when
// the window was closed or destroyed meanwhile.
bool Form5::endSlice(AddressListModel* into, QStringList& batch, int barValue, Slices& slices)
{
    QPointer<Form5> guard(this);
    into->append(std::exchange(batch, {}));
    setBarValue(barValue);
    return slices.pause(guard) && running();
}

// Waits for the list's answer while the window goes on painting; false when the window was
// closed or destroyed meanwhile.
bool Form5::awaitList(const MessengerListRefresh& refresh)
{
    QPointer<Form5> guard(this);
    while (!refresh.isDone()) {
        // Sleeps until the answer, input or painting comes, rather than spinning.
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        if (!guard || !running())
            return false;
    }
    return true;
}

// The list as the messenger gave it when Find was pressed: the changes that come while it is
// read (contacts changing state many times a second on a large account) never send for it again.
// Refused or unanswered, it is an empty list, and m_listRefusal takes the refusal's number.
bool Form5::readList(const std::optional<MessengerListRefresh>& refresh, int stepText, AddressListModel* into,
                     Slices& slices)
{
    // The step is named while its list is on the way, which can take a while for a long one.
    setStepText(resText(stepText));
    if (refresh && !awaitList(*refresh))
        return false;
    const QStringList* users = nullptr;
    if (refresh) {
        try {
            refresh->check();
            users = &refresh->snapshot();
        } catch (const MessengerError& e) {
            m_listRefusal = e.number();
        }
    }
    const int count = users ? int(users->size()) : 0;
    setBarMaximum(count - 1);
    QStringList batch;
    for (int k = 0; k < count; ++k) {
        batch.append(users->at(k));
        if ((slices.due() || k == count - 1) && !endSlice(into, batch, k, slices))
            return false;
    }
    return true;
}

bool Form5::compareLists(Slices& slices)
{
    QPointer<Form5> guard(this);
    const int n = m_list2->rowCount();
    setBarValue(0);
    setBarMaximum(n - 1);
    setStepText(resText(8));
    ReverseListCheck reverse;
    reverse.reserve(m_list3->rowCount());
    for (int j = 0; j < m_list3->rowCount(); ++j) {
        reverse.add(m_list3->text(j));
        if (slices.due() && (!slices.pause(guard) || !running()))
            return false;
    }
    QStringList batch;
    for (int i = 0; i < n && i < m_list2->rowCount(); ++i) {
        const QString s = m_list2->text(i);
        if (reverse.missing(s))
            batch.append(s);
        if ((slices.due() || i == n - 1) && !endSlice(m_list1, batch, i, slices))
            return false;
    }
    return true;
}

void Form5::Command1_Click()
{
    if (!m_link) {
        ShowErrorBox(this, m_linkError->number(), m_linkError->description());
        return;
    }
    if (m_searching)
        return;
    QPointer<Form5> guard(this);
    m_searching = true;
    // Disabling the button passes its focus on; it comes back with the button.
    const bool findHadFocus = Command1->hasFocus();
    Slices slices;
    m_list1->clear();
    m_list2->clear();
    m_list3->clear();
    ProgressBar1->show();
    ProgressBar1->setMinimum(0);
    Command1->setEnabled(false);
    Command2->setEnabled(false);
    // New entries, new ids: what was learnt of earlier ones is void.
    m_unknown.clear();
    // Both lists asked for at once: the search compares them as they were at this moment, and the
    // reverse list is on its way while the contact list is read.
    std::optional<MessengerListRefresh> contacts, reverse;
    int reverseRefusal = 0;
    step([&] { contacts.emplace(link().RefreshUserList(0)); });
    try {
        reverse.emplace(link().RefreshUserList(3));
    } catch (const MessengerError& e) {
        reverseRefusal = e.number();
    }
    bool going = readList(contacts, 6, m_list2, slices);
    bool untold = false;
    if (going) {
        setBarValue(0);
        m_listRefusal = reverseRefusal;
        going = readList(reverse, 7, m_list3, slices);
        // Without a reverse list every contact would pass for one who removed the user.
        untold = m_listRefusal == MessengerBus::noReverseList;
    }
    if (going && !untold)
        compareLists(slices);
    if (!guard)
        return;
    Command1->setEnabled(true);
    Command2->setEnabled(true);
    if (findHadFocus && running())
        Command1->setFocus();
    setBarValue(0);
    setStepText(QString());
    ProgressBar1->hide();
    m_searching = false;
    if (m_otherMessenger && !m_closed)
        return clearFound();
    if (untold && running())
        ShowProblemBox(this, resText(480));
}

void Form5::Check1_Click()
{
    QPointer<Form5> guard(this);
    Slices slices;
    const int n = m_list1->rowCount();
    for (int i = 0, from = 0; i < n; ++i) {
        if (slices.due() || i == n - 1) {
            m_list1->setChecked(from, i, Check1->isChecked());
            from = i + 1;
            if (!slices.pause(guard) || !running())
                return;
        }
    }
}

// Waits, painting and taking input, until the messenger answers again or a while has passed;
// false when the window went away meanwhile.
bool Form5::awaitAnswer()
{
    QPointer<Form5> guard(this);
    const MessengerPresence& presence = MessengerPresence::instance();
    QDeadlineTimer deadline(outcomeWaitMs);
    // Wakes the loop at the deadline, should nothing else come.
    QTimer alarm;
    alarm.setSingleShot(true);
    alarm.start(outcomeWaitMs);
    while (!presence.isAnswering() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        if (!guard || !running())
            return false;
    }
    return true;
}

// Which of the removals that went unanswered the messenger carried out, from the contact list as
// it is now: an entry gone from it leaves the window's list, one still on it is known not removed
// (its line goes to *notRemoved). While the messenger does not answer, they stay unknown. False
// when the window went away meanwhile.
bool Form5::learnOutcomes(bool wait, QStringList* notRemoved)
{
    if (m_unknown.isEmpty())
        return true;
    QPointer<Form5> guard(this);
    if (wait && !MessengerPresence::instance().isAnswering()) {
        const bool ownsPanel = !m_searching;
        if (ownsPanel)
            setStepText(resText(452));
        if (!awaitAnswer())
            return false;
        if (ownsPanel && !m_searching)
            setStepText(QString());
    }
    if (!MessengerPresence::instance().isAnswering())
        return true;
    std::optional<MessengerListRefresh> refresh;
    step([&] { refresh.emplace(link().RefreshUserList(0)); });
    if (!refresh)
        return true;
    if (!awaitList(*refresh))
        return false;
    QSet<QString> listed;
    try {
        refresh->check();
    } catch (const MessengerError&) {
        return true;
    }
    for (const QString& address : refresh->snapshot())
        listed.insert(address);
    QSet<quint64> gone;
    for (int row = 0; row < m_list1->rowCount() && !m_unknown.isEmpty(); ++row) {
        const auto it = m_unknown.constFind(m_list1->idAt(row));
        if (it == m_unknown.cend())
            continue;
        if (!listed.contains(m_list1->text(row)))
            gone.insert(it.key());
        else if (notRemoved)
            notRemoved->append(it.value());
        m_unknown.erase(it);
    }
    m_list1->removeIds(gone);
    return true;
}

// The messenger answers again while the window is idle: the list is brought up to date.
void Form5::learnOutcomesLater()
{
    if (m_removing || m_unknown.isEmpty())
        return;
    QPointer<Form5> guard(this);
    m_removing = true;
    learnOutcomes(false, nullptr);
    if (!guard)
        return;
    m_removing = false;
    if (m_otherMessenger && !m_closed)
        clearFound();
}

void Form5::Command2_Click()
{
    // The running removal reads the ticks as it goes, so it takes in what a second click would.
    if (m_removing)
        return;
    QPointer<Form5> guard(this);
    m_removing = true;
    const auto ended = [&] {
        if (!guard)
            return;
        m_removing = false;
        if (m_otherMessenger && !m_closed)
            clearFound();
    };
    // A removal that may have been carried out is never sent again before the contact list tells.
    if (!learnOutcomes(false, nullptr))
        return ended();
    Slices slices;
    QSet<quint64> removed;
    QStringList refused;
    const int n = m_list1->rowCount();
    for (int i = 0; i < n && i < m_list1->rowCount(); ++i) {
        const quint64 id = m_list1->idAt(i);
        if (m_list1->isChecked(i) && !m_unknown.contains(id)) {
            const QString address = m_list1->text(i);
            try {
                MessengerLink& msg = link();
                const MessengerAccount account = msg.Accounts().PrimaryAccount();
                const MessengerUser user = msg.GetUser(address, account);
                const MessengerUserList contacts = msg.UserList(0);
                // While the messenger is known not to answer nothing is sent; otherwise a removal
                // without an answer may still be carried out once it wakes up.
                const bool sent = MessengerPresence::instance().isAnswering();
                emit removing(address);
                if (!guard)
                    return;
                try {
                    contacts.Remove(user);
                    removed.insert(id);
                } catch (const MessengerError& e) {
                    if (!sent || e.number() != MessengerError::NotAvailable)
                        throw;
                    m_unknown.insert(id, refusalLine(address, e));
                }
            } catch (const MessengerError& e) {
                refused.append(refusalLine(address, e));
            }
        }
        if (slices.due() && (!slices.pause(guard) || !running()))
            return ended();
    }
    // Only what the messenger took off leaves the list; a refused entry stays, ticked.
    m_list1->removeIds(removed);
    if (!learnOutcomes(true, &refused))
        return ended();
    QStringList unknown;
    for (int row = 0; row < m_list1->rowCount() && unknown.size() < m_unknown.size(); ++row) {
        if (const auto it = m_unknown.constFind(m_list1->idAt(row)); it != m_unknown.cend())
            unknown.append(it.value());
    }
    ended();
    if (!refused.isEmpty() || !unknown.isEmpty())
        ShowListBox(this, {{resText(431), refused}, {resText(451), unknown}});
}
