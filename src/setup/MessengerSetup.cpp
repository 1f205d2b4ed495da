// SPDX-License-Identifier: GPL-3.0-or-later
#include "MessengerSetup.h"

#include "CaptionButton.h"
#include "CentreOnScreen.h"
#include "Language.h"
#include "MirrorForm.h"
#include "Twips.h"

#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>

namespace {

// Builds the set-up dialog and steers it between the person and a MessengerChooser. Three option
// buttons decide which of three frames is seen, and the use button turns the visible fields into a
// checked MessengerChoice for the chooser. The chooser's signals come back to the window: stages
// go to the status line, and the end of a run frees the controls, then closes the window or says
// what went wrong. A run is marked with setBusy() before the chooser is called and unmarked when
// its end signal arrives. All controls must exist before their texts are loaded and the first part
// is shown.
constexpr int innerWidth = 7320;
constexpr int innerHeight = 5820;

using Twips::place;

// The text is shown as plain text, so a message that happens to hold markup characters appears as
// written. AlignAbsolute keeps the text at the left even under a right-to-left layout, where Qt
// would otherwise swap left and right.
QLabel* caption(QWidget* parent, const char* name, int left, int top, int width, int height, bool wrap = false)
{
    auto* label = place(new QLabel(parent), QLatin1String(name), left, top, width, height);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(wrap);
    // Wrapped text starts at the top and grows downward in its box; a single line is centred so
    // that it sits level with the field beside it.
    label->setAlignment(Qt::AlignLeft | Qt::AlignAbsolute | (wrap ? Qt::AlignTop : Qt::AlignVCenter));
    return label;
}

QLineEdit* field(QWidget* parent, const char* name, int left, int top, int width)
{
    auto* edit = place(new QLineEdit(parent), QLatin1String(name), left, top, width, 315);
    edit->setAlignment(Qt::AlignLeft | Qt::AlignAbsolute | Qt::AlignVCenter);
    return edit;
}

// All three frames get the same rectangle, so they lie on top of each other and showChosenPart()
// must leave just one visible. Controls inside count from the frame's corner. The rectangle ends
// at 1620 + 2760 = 4380, just above the status line at 4440.
QGroupBox* part(QWidget* parent, const char* name)
{
    auto* frame = place(new QGroupBox(parent), QLatin1String(name), 120, 1620, 7080, 2760);
    frame->setFlat(false);
    return frame;
}

// The switch has no default, so a compiler can warn when a state is added to the enum without a
// text. The empty string after it is reached just for a value outside the enum.
QString stateText(MessengerChooser::AccountState state)
{
    switch (state) {
    case MessengerChooser::AccountState::SignedIn:
        return resText(732);
    case MessengerChooser::AccountState::SignedOff:
        return resText(733);
    case MessengerChooser::AccountState::Disabled:
        return resText(734);
    }
    return {};
}

} // namespace

MessengerSetup::MessengerSetup(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("MessengerSetup"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint
                   | Qt::MSWindowsFixedSizeDialogHint);
    // The size follows from the controls, all in twips: 120 + 7080 + 120 gives the width of 7320,
    // and the bottom buttons end at 5280 + 420 = 5700, which leaves 120 below them. Moving a
    // control past these sums cuts it off, as the window cannot be resized.
    setFixedSize(Twips::toPixels(innerWidth), Twips::toPixels(innerHeight));

    lblIntro = caption(this, "lblIntro", 120, 120, 7080, 480, true);
    optDemo = place(new QRadioButton(this), QStringLiteral("optDemo"), 120, 660, 7080, 285);
    optXmpp = place(new QRadioButton(this), QStringLiteral("optXmpp"), 120, 960, 7080, 285);
    optPurple = place(new QRadioButton(this), QStringLiteral("optPurple"), 120, 1260, 7080, 285);

    fraDemo = part(this, "fraDemo");
    lblDemo = caption(fraDemo, "lblDemo", 120, 300, 6840, 900, true);

    fraXmpp = part(this, "fraXmpp");
    lblXmpp = caption(fraXmpp, "lblXmpp", 120, 300, 6840, 480, true);
    lblAddress = caption(fraXmpp, "lblAddress", 120, 840, 1800, 255);
    txtAddress = field(fraXmpp, "txtAddress", 2040, 810, 4920);
    lblPassword = caption(fraXmpp, "lblPassword", 120, 1200, 1800, 255);
    txtPassword = field(fraXmpp, "txtPassword", 2040, 1170, 4920);
    txtPassword->setEchoMode(QLineEdit::Password);
    chkAdvanced = place(new QCheckBox(fraXmpp), QStringLiteral("chkAdvanced"), 120, 1560, 4000, 255);
    lblServer = caption(fraXmpp, "lblServer", 120, 1920, 1800, 255);
    txtServer = field(fraXmpp, "txtServer", 2040, 1890, 4920);
    lblCaFile = caption(fraXmpp, "lblCaFile", 120, 2280, 1800, 255);
    txtCaFile = field(fraXmpp, "txtCaFile", 2040, 2250, 3600);
    cmdBrowse = place(new CaptionButton(fraXmpp), QStringLiteral("cmdBrowse"), 5760, 2235, 1200, 345);
    lblAddress->setBuddy(txtAddress);
    lblPassword->setBuddy(txtPassword);
    lblServer->setBuddy(txtServer);
    lblCaFile->setBuddy(txtCaFile);

    fraPurple = part(this, "fraPurple");
    lblPurple = caption(fraPurple, "lblPurple", 120, 300, 6840, 255);
    lstAccounts = place(new QListWidget(fraPurple), QStringLiteral("lstAccounts"), 120, 630, 5400, 2010);
    cmdRefresh = place(new CaptionButton(fraPurple), QStringLiteral("cmdRefresh"), 5640, 630, 1320, 345);

    lblStatus = caption(this, "lblStatus", 120, 4440, 7080, 720, true);
    lblStatus->hide();
    cmdUse = place(new CaptionButton(this), QStringLiteral("cmdUse"), 3480, 5280, 2040, 420);
    cmdClose = place(new CaptionButton(this), QStringLiteral("cmdClose"), 5640, 5280, 1560, 420);
    // Enter presses the use button from the text fields. The close button gives up autoDefault,
    // since a focused button that has it would become the default in its place.
    cmdUse->setDefault(true);
    cmdUse->setAutoDefault(true);
    cmdClose->setAutoDefault(false);

    m_chooser = new MessengerChooser(this);
    connect(m_chooser, &MessengerChooser::stage, this, &MessengerSetup::onStage);
    connect(m_chooser, &MessengerChooser::used, this, &MessengerSetup::onUsed);
    connect(m_chooser, &MessengerChooser::accountsListed, this, &MessengerSetup::onAccountsListed);
    // Moving from one option to another fires toggled twice, once for the button going off and
    // once for the one coming on; the handler acts on the second. It is connected before the
    // stored choice is restored below, so that restoring runs it too.
    for (QRadioButton* option : {optDemo, optXmpp, optPurple})
        connect(option, &QRadioButton::toggled, this, [this, option](bool on) {
            if (!on)
                return;
            // What was said belongs to the option it was said for: Pidgin not running is no
            // word on an XMPP account. A run under way goes on saying what it does.
            if (!m_chooser->busy())
                say(option == optPurple ? m_accountsSaid : QString());
            showChosenPart();
        });
    connect(chkAdvanced, &QCheckBox::toggled, this, &MessengerSetup::showChosenPart);
    connect(cmdBrowse, &QPushButton::clicked, this, &MessengerSetup::browseCaFile);
    connect(cmdRefresh, &QPushButton::clicked, this, &MessengerSetup::refreshAccounts);
    connect(cmdUse, &QPushButton::clicked, this, &MessengerSetup::useClicked);
    connect(cmdClose, &QPushButton::clicked, this, &MessengerSetup::reject);

    // What was chosen before stands ready to be chosen again, or changed.
    m_stored = MessengerChoice::load();
    txtAddress->setText(m_stored.address);
    txtServer->setText(m_stored.server);
    txtCaFile->setText(m_stored.caFile);
    // The box is ticked when either advanced field was stored. useClicked() ignores both fields
    // while it is unticked, so without this a stored server would be hidden and then dropped from
    // the next choice.
    chkAdvanced->setChecked(!m_stored.server.isEmpty() || !m_stored.caFile.isEmpty());
    // Anything that is neither XMPP nor Pidgin, such as a choice not made yet, opens on the demo.
    switch (m_stored.kind) {
    case MessengerChoice::Kind::Xmpp:
        optXmpp->setChecked(true);
        break;
    case MessengerChoice::Kind::Purple:
        optPurple->setChecked(true);
        break;
    default:
        optDemo->setChecked(true);
        break;
    }

    // A reader of the window goes down it; the three options are one stop, moved in by arrows.
    const QList<QWidget*> order{optDemo,     optXmpp,   optPurple, txtAddress,  txtPassword, chkAdvanced,
                                txtServer,   txtCaFile, cmdBrowse, lstAccounts, cmdRefresh,  cmdUse,
                                cmdClose};
    // Each call puts one control right behind the one before it, so the pairs have to be set from
    // front to back.
    for (qsizetype i = 1; i < order.size(); ++i)
        setTabOrder(order[i - 1], order[i]);
    LoadFormRes();
    // Restoring a Pidgin choice has already come here through toggled and begun reading the
    // accounts; m_accountsRead keeps this call from asking for a second reading.
    showChosenPart();
    // The window opens on the option in force, where the arrow keys choose another.
    for (QRadioButton* option : {optDemo, optXmpp, optPurple}) {
        // The window is not shown yet; Qt remembers the control and gives it the focus once the
        // window becomes active.
        if (option->isChecked())
            option->setFocus(Qt::OtherFocusReason);
    }
}

MessengerSetup::~MessengerSetup() = default;

void MessengerSetup::LoadFormRes()
{
    setWindowTitle(resText(700));
    lblIntro->setText(resText(701));
    optDemo->setText(resText(702));
    optXmpp->setText(resText(703));
    optPurple->setText(resText(704));
    fraDemo->setTitle(resText(702));
    lblDemo->setText(resText(705));
    fraXmpp->setTitle(resText(703));
    lblXmpp->setText(resText(712));
    lblAddress->setText(resText(706));
    lblPassword->setText(resText(707));
    chkAdvanced->setText(resText(708));
    lblServer->setText(resText(709));
    lblCaFile->setText(resText(710));
    cmdBrowse->setText(resText(711));
    fraPurple->setTitle(resText(704));
    lblPurple->setText(resText(713));
    cmdRefresh->setText(resText(715));
    cmdUse->setText(resText(717));
    cmdClose->setText(resText(5));
    // Examples, in the form the fields take in either language.
    txtAddress->setPlaceholderText(resText(740));
    txtServer->setPlaceholderText(resText(741));
    txtAddress->setAccessibleName(resText(706));
    txtPassword->setAccessibleName(resText(707));
    txtServer->setAccessibleName(resText(709));
    txtCaFile->setAccessibleName(resText(710));
    // The visible caption is text 711, while a screen reader gets text 738, the same one that
    // titles the file dialog the button opens.
    cmdBrowse->setAccessibleName(resText(738));
    txtCaFile->setAccessibleDescription(resText(739));
    lstAccounts->setAccessibleName(resText(736));
    // Mirroring comes before the loop below, so the left-to-right direction set on the edit fields
    // is the last word.
    if (LanguageOffset != 0)
        MirrorForm(this);
    // Addresses, servers and paths read left to right in either language.
    for (QLineEdit* edit : {txtAddress, txtPassword, txtServer, txtCaFile})
        edit->setLayoutDirection(Qt::LeftToRight);
}

// The window is centred at its first showing. Later show events, such as the one after being
// minimised, leave it where the person moved it.
void MessengerSetup::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (!m_shownOnce) {
        m_shownOnce = true;
        centreOnScreen(this);
    }
}

MessengerChoice::Kind MessengerSetup::chosenKind() const
{
    if (optXmpp->isChecked())
        return MessengerChoice::Kind::Xmpp;
    if (optPurple->isChecked())
        return MessengerChoice::Kind::Purple;
    return MessengerChoice::Kind::Demo;
}

// Shows the frame of the chosen option and, inside the XMPP frame, the advanced rows when their
// box is ticked. Choosing Pidgin for the first time also starts reading its accounts; after that
// the refresh button is the way to read them again.
void MessengerSetup::showChosenPart()
{
    const MessengerChoice::Kind kind = chosenKind();
    fraDemo->setVisible(kind == MessengerChoice::Kind::Demo);
    fraXmpp->setVisible(kind == MessengerChoice::Kind::Xmpp);
    fraPurple->setVisible(kind == MessengerChoice::Kind::Purple);
    const bool advanced = chkAdvanced->isChecked();
    for (QWidget* w : std::initializer_list<QWidget*>{lblServer, txtServer, lblCaFile, txtCaFile, cmdBrowse})
        w->setVisible(advanced);
    if (kind == MessengerChoice::Kind::Purple && !m_accountsRead)
        refreshAccounts();
}

// With reading false, the options and frames are held as well as the two buttons. Both calls
// around a run must pass the same value: ending a full run with reading true would leave the
// options and frames disabled. The close button is left alone in either case, so a run can be
// broken off.
void MessengerSetup::setBusy(bool busy, bool reading)
{
    // Disabled, the control with the focus passes it on; it comes back when the run is over, so
    // a keyboard user mends the field and tries again from where they were.
    if (busy) {
        // The focus has to be noted before anything is disabled, because disabling moves it. A
        // focused control in another window is not noted, so the end of a run does not pull the
        // focus over here.
        QWidget* focus = QApplication::focusWidget();
        m_focusBefore = focus && isAncestorOf(focus) ? focus : nullptr;
    }
    // Reading the accounts holds nothing but the buttons that would start another run.
    for (QWidget* w : std::initializer_list<QWidget*>{cmdRefresh, cmdUse})
        w->setEnabled(!busy);
    if (!reading) {
        // Disabling a frame disables the controls in it, and enabling it gives them back. The
        // refresh button was also disabled by itself above, so it needs its own enabling.
        for (QWidget* w : std::initializer_list<QWidget*>{optDemo, optXmpp, optPurple, fraDemo, fraXmpp, fraPurple})
            w->setEnabled(!busy);
    }
    // A control that kept its focus, and wherever the person went meanwhile, stays as it is.
    if (busy && m_focusBefore && m_focusBefore->isEnabled())
        m_focusBefore = nullptr;
    // Pressing refresh disables that button, so it is remembered and gets the focus back here. It
    // may have been hidden meanwhile by a change of option, which reading allows; then the focus
    // stays where it is.
    if (!busy && m_focusBefore && m_focusBefore->isEnabled() && m_focusBefore->isVisible())
        m_focusBefore->setFocus(Qt::OtherFocusReason);
}

void MessengerSetup::say(const QString& text)
{
    lblStatus->setText(text);
    lblStatus->setVisible(!text.isEmpty());
}

// Checks the fields from top to bottom and stops at the first bad one, putting the focus there
// with the reason in the status line. Nothing is handed to the chooser until every check has
// passed. Fields that belong to another option are left empty in the choice.
void MessengerSetup::useClicked()
{
    if (m_chooser->busy())
        return;
    MessengerChoice choice;
    choice.kind = chosenKind();
    QString password;
    if (choice.kind == MessengerChoice::Kind::Xmpp) {
        choice.address = txtAddress->text().trimmed();
        // Unlike the other fields the password is not trimmed, since blanks at its ends may belong
        // to it.
        password = txtPassword->text();
        if (chkAdvanced->isChecked()) {
            choice.server = txtServer->text().trimmed();
            choice.caFile = txtCaFile->text().trimmed();
        }
        const auto refuse = [this](QLineEdit* at, const QString& why) {
            say(why);
            at->setFocus(Qt::OtherFocusReason);
        };
        if (!MessengerChoice::isBareAddress(choice.address))
            return refuse(txtAddress, resText(723));
        if (password.isEmpty())
            return refuse(txtPassword, resText(724));
        if (!choice.server.isEmpty() && !MessengerChoice::isServer(choice.server))
            return refuse(txtServer, resText(725));
        if (!choice.caFile.isEmpty() && !MessengerChoice::isCaFile(choice.caFile))
            return refuse(txtCaFile, fillIn(resText(726), embedded(displayed(choice.caFile))));
        // The bus starts the messenger in a folder of its own.
        if (!choice.caFile.isEmpty())
            choice.caFile = QFileInfo(choice.caFile).absoluteFilePath();
    } else if (choice.kind == MessengerChoice::Kind::Purple) {
        // Before the list has been filled there is no current item and the account stays empty,
        // which is also what the first entry of the list stands for.
        if (QListWidgetItem* item = lstAccounts->currentItem())
            choice.account = item->data(Qt::UserRole).toString();
    }
    if (const QString fault = choice.fault(); !fault.isEmpty())
        return say(displayed(fault));
    // The window is held before the chooser starts, so an end signalled from within the call would
    // still find things in order and free the controls last. refreshAccounts() keeps the same
    // order.
    setBusy(true);
    m_chooser->use(choice, password);
}

void MessengerSetup::onStage(MessengerChooser::Stage stage)
{
    switch (stage) {
    case MessengerChooser::Stage::Checking:
        say(resText(718));
        break;
    case MessengerChooser::Stage::StoringPassword:
        say(resText(719));
        break;
    case MessengerChooser::Stage::Stopping:
        say(resText(721));
        break;
    case MessengerChooser::Stage::Starting:
        say(resText(720));
        break;
    case MessengerChooser::Stage::ReadingAccounts:
        say(resText(722));
        break;
    }
}

// The detail is used in three ways: as the whole sentence for a refusal, as a part filled into a
// sentence for a missing program, a failed store or a failed start, and not at all for the rest.
QString MessengerSetup::problemText(MessengerChooser::Outcome outcome, const QString& detail) const
{
    switch (outcome) {
    case MessengerChooser::Outcome::Done:
        return {};
    case MessengerChooser::Outcome::Refused:
        return displayed(detail);
    case MessengerChooser::Outcome::PidginNotRunning:
        return resText(716);
    case MessengerChooser::Outcome::ProgramMissing:
        return fillIn(resText(729), embedded(displayed(detail)));
    case MessengerChooser::Outcome::NotStored:
        return fillIn(resText(727), embedded(displayed(detail)));
    case MessengerChooser::Outcome::NotStopped:
        return resText(730);
    case MessengerChooser::Outcome::NoActivation:
        return resText(731);
    case MessengerChooser::Outcome::NotStarted:
        return fillIn(resText(728), embedded(displayed(detail)));
    }
    return {};
}

// The controls are freed first, whatever the outcome. After a failure the window stays open with
// the password still in its field, so the person can correct one thing and try again.
void MessengerSetup::onUsed(MessengerChooser::Outcome outcome, const QString& detail)
{
    setBusy(false);
    if (outcome == MessengerChooser::Outcome::Done) {
        // Kept in the secret store now; no copy of it stays in the window.
        txtPassword->clear();
        say(QString());
        accept();
        return;
    }
    say(problemText(outcome, detail));
}

void MessengerSetup::refreshAccounts()
{
    if (m_chooser->busy())
        return;
    // Set when the reading starts, not when it succeeds, so a failed reading is not repeated each
    // time the Pidgin part is shown.
    m_accountsRead = true;
    setBusy(true, true);
    m_chooser->listPurpleAccounts();
}

// The list is filled after a failure too, because it still offers its first entry and the stored
// account. If another option was chosen meanwhile, the outcome is kept for later and the status
// line is emptied, which removes the words about reading.
void MessengerSetup::onAccountsListed(MessengerChooser::Outcome outcome, const QString& detail)
{
    setBusy(false, true);
    fillAccounts();
    m_accountsSaid = problemText(outcome, detail);
    say(optPurple->isChecked() ? m_accountsSaid : QString());
}

// Each entry shows a readable text but carries the bare account name under UserRole, and that is
// what useClicked() takes. The stored account becomes the current entry if it is found, otherwise
// the first one does.
void MessengerSetup::fillAccounts()
{
    lstAccounts->clear();
    auto* first = new QListWidgetItem(resText(714), lstAccounts);
    first->setData(Qt::UserRole, QString());
    QListWidgetItem* current = first;
    for (const MessengerChooser::PurpleAccountEntry& a : m_chooser->purpleAccounts()) {
        // The three parts are filled in by one arg() call, so an account name that contains
        // something like %2 is not taken for a place to fill.
        auto* item = new QListWidgetItem(
            resText(735).arg(embedded(displayed(a.name)), embedded(displayed(a.protocol)), stateText(a.state)), lstAccounts);
        item->setData(Qt::UserRole, a.name);
        if (m_stored.kind == MessengerChoice::Kind::Purple && a.name == m_stored.account)
            current = item;
    }
    // The account chosen before stays there to be chosen again while Pidgin is not running.
    if (m_stored.kind == MessengerChoice::Kind::Purple && !m_stored.account.isEmpty() && current == first) {
        current = new QListWidgetItem(displayed(m_stored.account), lstAccounts);
        current->setData(Qt::UserRole, m_stored.account);
    }
    lstAccounts->setCurrentItem(current);
}

// A cancelled dialog gives an empty path and leaves the field as it was. The file is checked when
// the choice is used, as a typed path is.
void MessengerSetup::browseCaFile()
{
    const QString path = QFileDialog::getOpenFileName(this, resText(738), txtCaFile->text());
    if (!path.isEmpty())
        txtCaFile->setText(path);
}

// The close button, Escape and the title bar's close button all end here. A successful use goes
// through accept() instead and cancels nothing.
void MessengerSetup::reject()
{
    // Whatever runs ends with the window: nothing is kept of a choice not made.
    m_chooser->cancel();
    txtPassword->clear();
    QDialog::reject();
}
