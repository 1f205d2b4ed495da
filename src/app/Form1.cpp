// SPDX-License-Identifier: GPL-3.0-or-later
#include "Form1.h"

#include "Accessibility.h"
#include "AppSettings.h"
#include "CaptionButton.h"
#include "CentreOnScreen.h"
#include "EventLogHandlers.h"
#include "EventLogView.h"
#include "FocusPicture.h"
#include "Form2.h"
#include "Form3.h"
#include "Form4.h"
#include "Form5.h"
#include "AppIcon.h"
#include "ErrorBox.h"
#include "ImTweaks.h"
#include "InstanceGuard.h"
#include "Language.h"
#include "LedgerStyle.h"
#include "LocalStatus.h"
#include "LogImages.h"
#include "MenuDirection.h"
#include "MessageBox.h"
#include "MessengerActivation.h"
#include "MessengerApp.h"
#include "MessengerChoice.h"
#include "MessengerError.h"
#include "MessengerLink.h"
#include "MessengerPending.h"
#include "MessengerPresence.h"
#include "MessengerSetup.h"
#include "MessengerUi.h"
#include "MirrorForm.h"
#include "QtTranslation.h"
#include "RunningInstance.h"
#include "StatusPanel.h"
#include "TrayIcon.h"
#include "Twips.h"
#include "WideListComboBox.h"
#include "frmAbout.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QStatusBar>
#include <QTimer>

#include <cstdio>
#include <cstring>

namespace {

constexpr quint32 ledgerCream = 14809855;
constexpr quint32 ledgerGrey = 14737632;
// The longest the start-up's last steps wait for the window's first frame.
constexpr int firstFrameWaitMs = 500;

using Twips::place;

QPushButton* button(QWidget* parent, const char* name, int left, int top, int width, int height)
{
    return place(new CaptionButton(parent), name, left, top, width, height);
}

QLabel* hiddenPicture(QWidget* parent, const QString& name, int left, int top, int width, int height)
{
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    label->setGeometry(Twips::rect(left, top, width, height));
    label->hide();
    return label;
}

// The messenger's reason comes from outside and goes into a status bar and a tool tip: one line
// of plain text, of a bounded length, that cannot reorder the sentence around it.
QString signedOutText(const QString& problem)
{
    constexpr qsizetype longest = 300;
    QString line;
    line.reserve(qMin(problem.size(), longest + 1));
    for (QChar c : problem) {
        line += c.isSpace() || c.category() == QChar::Other_Control ? QChar(u' ') : c;
        if (line.size() > 4 * longest)
            break;
    }
    line = line.simplified();
    if (line.size() > longest) {
        qsizetype cut = longest;
        if (line.at(cut - 1).isHighSurrogate())
            --cut;
        line = line.left(cut) + QChar(0x2026);
    }
    if (line.isEmpty())
        return resText(460);
    return fillIn(resText(461), isolated(displayed(line)));
}

// A plain smiling face for the emoticon composer's entry picture.
QPixmap emoticonsPicture()
{
    QPixmap pixmap(QStringLiteral(":/images/emoticons.png"));
    if (!pixmap.isNull())
        return pixmap;
    pixmap = QPixmap(Twips::toPixels(675), Twips::toPixels(360));
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const int d = qMin(pixmap.height() - 2, (pixmap.width() - 3) / 2);
    for (int i = 0; i < 2; ++i) {
        const QRectF face(1 + i * (d + 2), 1, d, d);
        p.setPen(QPen(QColor(150, 110, 0), 1));
        p.setBrush(QColor(255, 214, 51));
        p.drawEllipse(face);
        p.setBrush(QColor(60, 40, 0));
        p.setPen(Qt::NoPen);
        p.drawEllipse(QPointF(face.left() + d * 0.33, face.top() + d * 0.38), d * 0.07, d * 0.09);
        p.drawEllipse(QPointF(face.left() + d * 0.67, face.top() + d * 0.38), d * 0.07, d * 0.09);
        p.setPen(QPen(QColor(60, 40, 0), 1.4));
        p.setBrush(Qt::NoBrush);
        p.drawArc(face.adjusted(d * 0.25, d * 0.25, -d * 0.25, -d * 0.2), 200 * 16, 140 * 16);
    }
    return pixmap;
}

} // namespace

struct Form1::AttachReads {
    MessengerPending<int> unread;
    PendingAccount account;
    MessengerPending<int> state;
    // The account's name, asked for as soon as the account is known; or why it cannot be.
    std::optional<MessengerPending<QString>> name;
    std::optional<MessengerError> nameRefused;

    void askName()
    {
        try {
            name = account.take().askFriendlyName();
        } catch (const MessengerError& e) {
            nameRefused = e;
        }
    }
    QString takeName()
    {
        if (!name && !nameRefused)
            askName();
        if (nameRefused)
            throw *nameRefused;
        return name->take();
    }
};

Form1::Form1(QWidget* parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("Form1"));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
                   | Qt::WindowCloseButtonHint);
    buildControls();
    buildMenu();
    fitClientArea();
}

void Form1::fitClientArea()
{
    // Client area under the menu bar: 9720 x 7395 twips, status bar included.
    menuBar()->ensurePolished();
    resize(Twips::toPixels(9720), Twips::toPixels(7395) + menuBar()->sizeHint().height());
    // The mirroring measures the client area, which must have its size before the first show.
    m_client->resize(Twips::toPixels(9720), Twips::toPixels(7395) - StatusBar1->height());
}

Form1::~Form1()
{
    // Neither has an owner; at the end they go with the program, timers and all.
    delete m_monitor;
    delete m_setup;
    Form4::discardAll();
}

void Form1::buildControls()
{
    m_client = new QWidget(this);
    m_client->setObjectName(QStringLiteral("ClientArea"));
    // The mirroring walks into it as into a container: it is the window's client area.
    m_client->setProperty("corvelloContainer", true);
    setCentralWidget(m_client);
    QWidget* w = m_client;

    Frame1 = place(new QGroupBox(w), "Frame1", 120, 120, 9495, 975);
    Label1 = place(new QLabel(Frame1), "Label1", 240, 480, 720, 195);
    Label1->setTextFormat(Qt::PlainText);
    Text1 = place(new QPlainTextEdit(Frame1), "Text1", 1080, 240, 5055, 615);
    Text1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Text1->setTabChangesFocus(true);
    ImageCombo1 = place(new WideListComboBox(Frame1), "ImageCombo1", 7680, 400, 1695, 330);
    // Setting the size builds the list that drops down, a window of its own the start-up does not
    // need; the style's own small icons are these 16 x 16 already (at 96 dpi).
    if (ImageCombo1->iconSize() != Twips::scaled(QSize(16, 16)))
        ImageCombo1->setIconSize(Twips::scaled(QSize(16, 16)));
    MenuDirectionStyle::applyTo(ImageCombo1);
    Command5 = button(w, "Command5", 6480, 360, 1215, 315);
    cmdBlankNickname = button(w, "cmdBlankNickname", 6480, 680, 1215, 315);

    ListView1 = place(new EventLogView(w), "ListView1", 120, 1200, 9495, 3690);

    Check1 = place(new QCheckBox(w), "Check1", 120, 4920, 1335, 255);
    Check1->setChecked(true);
    Check2 = place(new QCheckBox(w), "Check2", 1800, 4920, 1695, 255);
    Check2->setEnabled(false);
    Label2 = place(new QLabel(w), "Label2", 6720, 5040, 2055, 195);
    Label2->setTextFormat(Qt::PlainText);
    Label2->setAlignment(Qt::AlignRight | Qt::AlignAbsolute | Qt::AlignVCenter);
    picEtomicons = place(new FocusPicture(w), "picEtomicons", 8880, 4920, 675, 360);
    picEtomicons->setPixmap(emoticonsPicture());
    picEtomicons->adjustSize();
    picEtomicons->setCursor(Qt::PointingHandCursor);

    Frame3 = place(new QGroupBox(w), "Frame3", 120, 5280, 9495, 1095);
    txtWarningMessage = place(new QPlainTextEdit(Frame3), "txtWarningMessage", 120, 350, 6615, 615);
    txtWarningMessage->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    txtWarningMessage->setTabChangesFocus(true);
    Command3 = button(w, "Command3", 7080, 5700, 1215, 495);
    cmdDefaultMessage = button(w, "cmdDefaultMessage", 8280, 5700, 1215, 495);

    cmdShow = button(w, "cmdShow", 960, 6480, 1335, 495);
    cmdClear = button(w, "cmdClear", 2280, 6480, 1335, 495);
    cmdMonitor = button(w, "cmdMonitor", 3600, 6480, 1335, 495);
    cmdColorChnager = button(w, "cmdColorChnager", 4920, 6480, 1335, 495);
    cmdFind = button(w, "cmdFind", 6240, 6480, 1335, 495);
    cmdExit = button(w, "cmdExit", 7560, 6480, 1335, 495);

    // Design-time helpers of the original window; kept, hidden, so every named control exists.
    hiddenPicture(w, QStringLiteral("pichook"), 3600, 4920, 855, 555);
    picPreView = hiddenPicture(w, QStringLiteral("picPreView"), 5400, 4920, 495, 375);
    for (int i = 0; i < 3; ++i)
        hiddenPicture(w, QStringLiteral("imgIcon(%1)").arg(i), i * 360, 6480, 240, 240);
    hiddenPicture(w, QStringLiteral("Picture1"), 4800, 2640, 1335, 855);

    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setSizeGripEnabled(false);
    StatusBar1->setFixedHeight(Twips::toPixels(270));
    auto* panels = new StatusPanelRow(StatusBar1);
    m_panel1 = new StatusPanel(1, panels);
    m_panel1->setPicture(LogImages::icon(8).pixmap(Twips::scaled(QSize(16, 16))));
    panels->add(m_panel1, 1);
    m_panel2 = new StatusPanel(2, panels);
    m_panel2->setPicture(LogImages::icon(2).pixmap(Twips::scaled(QSize(16, 16))));
    m_panel2->setElided(true);
    // The reason needs the room more than the mail count, which keeps the width of its text.
    panels->add(m_panel2, 3);
    m_panel2->hide();
    m_announcer = new Announcer(StatusBar1);
    setStatusBar(StatusBar1);


    m_tray = new TrayIcon(this);
    m_ledger = new LedgerSwitch(Check1, Check2, ListView1, this);
    m_tweaks = new ImTweaks(this, txtWarningMessage, Command3, cmdDefaultMessage, cmdColorChnager, picPreView);
    Form2::OpenFrom(picEtomicons);

    connect(ImageCombo1, &QComboBox::activated, this, &Form1::ImageCombo1_Click);
    connect(Command5, &QPushButton::clicked, this, &Form1::Command5_Click);
    connect(cmdBlankNickname, &QPushButton::clicked, this, &Form1::cmdBlankNickname_Click);
    connect(cmdShow, &QPushButton::clicked, this, &Form1::cmdShow_Click);
    connect(cmdClear, &QPushButton::clicked, ListView1, &EventLogView::clearLog);
    connect(cmdExit, &QPushButton::clicked, this, &Form1::close);
    connect(cmdMonitor, &QPushButton::clicked, this, &Form1::cmdMonitor_Click);
    // Modal, with no owner, and built anew at every opening.
    connect(cmdFind, &QPushButton::clicked, this, [] {
        Form5 finder;
        finder.exec();
    });
    connect(m_panel1, &StatusPanel::PanelClick, this, &Form1::StatusBar1_PanelClick);
    // The sign may be cut short; its click shows the whole reason.
    connect(m_panel2, &StatusPanel::PanelClick, this, &Form1::showStandingBox);
    connect(ListView1, &EventLogView::ItemClick, this, &Form1::ItemClick);
    // Read out while the user is at the window; elsewhere the log waits to be read.
    connect(ListView1, &EventLogView::NewestShown, this,
            [this](const QString& email, const QString& nickname, const QString& eventText) {
                if (isActiveWindow())
                    m_announcer->announce(resText(630).arg(displayed(email), displayed(nickname), eventText));
            });
    connect(m_tray, &TrayIcon::restoreRequested, this, &Form1::Restore);
    connect(m_tray, &TrayIcon::frameShown, this, [this](int, const QIcon& icon) { setWindowIcon(icon); });

    // The order a reader of the window takes, row by row; mirrored with the window in Arabic.
    const QList<QWidget*> order{Text1,   Command5,          cmdBlankNickname, ImageCombo1, ListView1,
                                Check1,  Check2,            picEtomicons,     txtWarningMessage,
                                Command3, cmdDefaultMessage, cmdShow,          cmdClear,    cmdMonitor,
                                cmdColorChnager, cmdFind,   cmdExit,          m_panel1,    m_panel2};
    for (qsizetype i = 1; i < order.size(); ++i)
        setTabOrder(order[i - 1], order[i]);
}

void Form1::buildMenu()
{
    menuBar()->setObjectName(QStringLiteral("MenuBar"));
    mnuPopUp = menuBar()->addMenu(QString());
    mnuPopUp->setObjectName(QStringLiteral("mnuPopUp"));
    for (int i = 0; i < 5; ++i) {
        mnuPop[i] = new QAction(this);
        mnuPop[i]->setObjectName(QStringLiteral("mnuPop(%1)").arg(i));
        mnuPopUp->addAction(mnuPop[i]);
        connect(mnuPop[i], &QAction::triggered, this, [this, i] { mnuPop_Click(i); });
    }
    mnuPop[3]->setSeparator(true);
    mnuPop[1]->setVisible(false);
    // An item of this program's own, beside the numbered ones, which keep their numbers.
    mnuMessenger = new QAction(this);
    mnuMessenger->setObjectName(QStringLiteral("mnuMessenger"));
    mnuPopUp->insertAction(mnuPop[2], mnuMessenger);
    connect(mnuMessenger, &QAction::triggered, this, &Form1::openSetup);
    // The icon's menu: the same items, so they follow the window's state, without the language
    // switch, which is never reachable from the tray.
    m_trayMenu = new QMenu(this);
    m_trayMenu->setObjectName(QStringLiteral("TrayMenu"));
    for (int i = 1; i < 5; ++i) {
        if (i == 2)
            m_trayMenu->addAction(mnuMessenger);
        m_trayMenu->addAction(mnuPop[i]);
    }
    m_tray->setContextMenu(m_trayMenu);
    MenuDirectionStyle::applyTo(mnuPopUp);
    MenuDirectionStyle::applyTo(m_trayMenu);
    // The menu bar from the keyboard, as desktops have it; Alt+F as well, since the menu's
    // caption has no letter of its own and Alt+F would otherwise type an "f".
    auto* openMenu = new QShortcut(this);
    openMenu->setKeys({QKeySequence(Qt::Key_F10), QKeySequence(Qt::ALT | Qt::Key_F)});
    connect(openMenu, &QShortcut::activated, this, [this] {
        menuBar()->setActiveAction(mnuPopUp->menuAction());
        // Opened from the keyboard, the menu stands on its first item, ready for Enter.
        for (QAction* item : mnuPopUp->actions()) {
            if (item->isVisible() && !item->isSeparator()) {
                mnuPopUp->setActiveAction(item);
                break;
            }
        }
    });
}

Form1::LoadResult Form1::Form_Load(InstanceGuard& guard)
{
    const InstanceGuard::Result lock = guard.acquire();
    if (lock == InstanceGuard::Result::HeldByAnother) {
        // The running window comes to the front before this start says why it gives way.
        RunningInstance::ring();
        // This instance never read "Lang", so it must not store it either: the running
        // instance's user choice would be overwritten if that one then ended abnormally. Nor may
        // an end asked for while the box is up.
        m_unloaded = true;
        // In English: the language is the running instance's, never read here.
        MessageBox::show(nullptr, LoadResString(629), MessageBox::Information, LoadResString(101));
        return LoadResult::GaveWay;
    }

    // A later start asks this one to come to the front; it can, once the window is there.
    m_instance = new RunningInstance(this);
    connect(m_instance, &RunningInstance::activateRequested, this, &Form1::bringToFront);

    // Only the two values the program ever stores count; anything else opens in English.
    QString settingsProblem;
    RegularFile::Standing settingsStanding;
    LanguageOffset = AppSettings::get(QStringLiteral("Lang"), QStringLiteral("0"), &settingsProblem, &settingsStanding)
                             == QLatin1String("1000")
                         ? 1000
                         : 0;
    // A messenger that was absent or silent at start-up is attached to once it is there.
    connect(&MessengerPresence::instance(), &MessengerPresence::reachable, this, [this] {
        if (m_unloaded)
            return;
        if (std::exchange(m_readAfresh, false)) {
            // Nothing the window shows of the old one may pass for the new one's.
            Text1->clear();
            m_unreadCount.reset();
            setUnreadPanel(QString());
            ImageCombo1->setCurrentIndex(-1);
            m_stateItem = -1;
            attachMessenger(true);
        } else if (m_attachPending) {
            attachMessenger(true);
        }
    });
    // Another program that takes the messenger's name is another messenger, with an account and
    // lists of its own: once it is there, everything is read from it as at the start.
    connect(&MessengerPresence::instance(), &MessengerPresence::ownerChanged, this, [this] {
        if (m_msg && !m_attachPending)
            m_readAfresh = true;
    });
    // The messenger's objects are made and its questions sent before the texts are loaded, so
    // that the answers travel meanwhile; the answers, or why there are none, come in the load's
    // order, after the texts.
    const std::optional<MessengerError> refused = makeMessengerObjects();
    const int attempt = m_attachAttempts;
    if (refused)
        m_attachPending = unreached(*refused);
    LoadFormRes();
    // A lock that cannot be made must not lock the user out: say why and run unguarded.
    if (lock == InstanceGuard::Result::Unusable)
        ShowProblemBox(this, resText(401).arg(embedded(guard.path()), embedded(lockProblemText(guard))));
    // Nor may a settings file that cannot be read hold the start: the defaults do.
    if (!settingsProblem.isEmpty())
        ShowProblemBox(this, resText(405).arg(embedded(AppSettings::fileName()),
                                              embedded(fileProblemText(settingsStanding, settingsProblem))));
    // A messenger that came while the box above was up has been tried again already.
    if (refused && attempt == m_attachAttempts)
        attachFailed(*refused, false);
    else if (m_reads)
        m_reads->askName();
    // A window that is not painted soon (shown where nobody looks) must not hold the rest back.
    QTimer::singleShot(firstFrameWaitMs, this, &Form1::afterFirstFrame);
    return LoadResult::Running;
}

void Form1::paintEvent(QPaintEvent* event)
{
    QMainWindow::paintEvent(event);
    // Once this paint is flushed: the frame is on the screen before anything else runs.
    if (!m_firstFrameOut)
        QTimer::singleShot(0, this, &Form1::afterFirstFrame);
}

void Form1::afterFirstFrame()
{
    if (m_firstFrameOut || m_unloaded)
        return;
    m_firstFrameOut = true;
    // Not shown at all so far: the start-up must still end.
    finishAttach(false);
    // Drawn by the window manager, not in the window: given all its sizes (to the window system
    // they go as one large property), it takes the place of the default a moment later.
    setWindowIcon(corvelloIcon());
    // Every other window shows it too.
    QApplication::setWindowIcon(corvelloIcon());
    if (m_instance)
        m_instance->listen();
}

void Form1::attachMessenger(bool late)
{
    if (const std::optional<MessengerError> refused = makeMessengerObjects()) {
        attachFailed(*refused, late);
        return;
    }
    if (late || m_shownOnce)
        finishAttach(late);
}

bool Form1::unreached(const MessengerError& e)
{
    return e.number() == MessengerError::NotRunning || e.number() == MessengerError::NotAvailable;
}

std::optional<MessengerError> Form1::makeMessengerObjects()
{
    ++m_attachAttempts;
    m_attachPending = false;
    m_awaitingSignIn = false;
    try {
        // A later attempt keeps what an earlier one made. The link comes first: its
        // subscription tells the application object's proxy who serves the messenger, which
        // would otherwise ask the bus; when there is no messenger, both fail alike.
        if (!m_msg) {
            m_msg = std::make_unique<MessengerLink>(MessengerLink::Events::On);
            m_attachError.reset();
            m_logHandlers = std::make_unique<EventLogHandlers>(m_msg.get(), ListView1, nullptr);
            connect(m_msg.get(), &MessengerLink::OnLocalStateChangeResult, this,
                    [this](int hr, int state, const MessengerAccount&) { OnLocalStateChangeResult(hr, state); });
            connect(m_msg.get(), &MessengerLink::OnUnreadEmailChanged, this,
                    [this](int folder, int count, bool) { OnUnreadEmailChanged(folder, count); });
            connect(m_msg.get(), &MessengerLink::SignInProblemChanged, this, [this](const QString& problem) {
                m_signInProblem = problem;
                showStanding(true);
            });
            // Another messenger knows its own reason, if any.
            connect(&MessengerPresence::instance(), &MessengerPresence::ownerChanged, this,
                    [this] { m_signInProblem.reset(); });
        }
        if (!m_messengerApp)
            m_messengerApp = std::make_unique<MessengerApp>();

        // All asked at once, and taken in the load's order: at the start-up, once the window is
        // about to be mapped, so that the answers travel while it is being made ready.
        m_reads = std::make_unique<AttachReads>(
            AttachReads{m_msg->askUnreadMailCount(0), m_msg->Accounts().askAccountAt(1), m_msg->askLocalState(), {}, {}});
    } catch (const MessengerError& e) {
        return e;
    }
    return std::nullopt;
}

void Form1::finishAttach(bool late)
{
    if (!m_reads)
        return;
    // The messenger the bus started is here: what it says of the account is what counts now.
    m_starting = false;
    const std::unique_ptr<AttachReads> reads = std::move(m_reads);
    try {
        m_unreadCount = reads->unread.take();
        setUnreadPanel(QString::number(*m_unreadCount));
        Text1->setPlainText(reads->takeName());
        // Checked at start-up; a late attach leaves bands the user has switched off.
        if (Check1->isChecked()) {
            ApplyLedgerStyle(ListView1, ledgerCream, ledgerGrey);
            ListView1->viewport()->update();
        }
        if (ImageCombo1->count() == 0) {
            for (const LocalStatus::Choice& c : LocalStatus::choices)
                ImageCombo1->addItem(LogImages::icon(c.image), resText(c.textId));
            ImageCombo1->setCurrentIndex(-1);
        }
        cmdDefaultMessage->setToolTip(resText(132));
        // What ShowLocalState(0) does, with the state already asked for.
        const int state = reads->state.take();
        noteOwnState(state);
        if (state != 0)
            ShowLocalState(state);
    } catch (const MessengerError& e) {
        attachFailed(e, late);
    }
}

void Form1::attachFailed(const MessengerError& e, bool late)
{
    if (!m_msg)
        m_attachError = std::make_unique<MessengerError>(e);
    // A messenger that is there but signed out (still signing in, or stopped for good) is
    // not a failure to report: the sign says where the account stands, with the
    // messenger's reason, and the start-up goes on once the account is signed in.
    if (m_msg && e.number() == MessengerBus::notSignedIn) {
        m_awaitingSignIn = true;
        noteOwnState(1);
        return;
    }
    // Not reached at all, rather than refused: worth trying again when it is there.
    m_attachPending = unreached(e);
    // Where the bus can start the messenger the user chose, making the messenger objects
    // starts it: the start-up box waits for how that goes.
    if (!late && e.number() == MessengerError::NotRunning && !m_activation && MessengerActivation::available())
        startMessenger();
    // A first start with no messenger says what to start.
    else if (!late && e.number() == MessengerError::NotRunning)
        ShowErrorBox(this, e.number(), messengerHint());
    else if (!late || e.number() != MessengerError::NotRunning)
        ShowErrorBox(this, e.number(), e.description());
}

void Form1::startMessenger()
{
    m_activation = new MessengerActivation(this);
    connect(m_activation, &MessengerActivation::finished, this, &Form1::messengerStartFinished);
    m_starting = true;
    showStanding();
    m_activation->start();
}

void Form1::messengerStartFinished(bool ok, const QString& problem)
{
    m_starting = false;
    showStanding();
    // Started, the messenger is on the bus: the attach follows its name, as for one that comes later.
    if (ok || m_unloaded)
        return;
    // Nothing chosen: the start-up box as without a messenger, then the choice to make.
    if (MessengerChoice::load().kind == MessengerChoice::Kind::None) {
        ShowErrorBox(this, MessengerError::NotRunning, messengerHint());
        if (!m_unloaded)
            openSetup();
        return;
    }
    ShowErrorBox(this, MessengerError::NotRunning, fillIn(resText(602), embedded(displayed(problem))));
}

MessengerSetup* Form1::openSetup()
{
    // Its own window, owned by no one, like the monitor: it stays put while the main window is
    // in the tray.
    if (!m_setup) {
        m_setup = new MessengerSetup(nullptr);
        m_setup->setAttribute(Qt::WA_DeleteOnClose);
    }
    m_setup->show();
    m_setup->raise();
    m_setup->activateWindow();
    return m_setup;
}

MessengerSetup* Form1::setupWindow() const
{
    return m_setup;
}

QString Form1::messengerHint()
{
    return resText(501).arg(embedded(QStringLiteral("corvello-messenger use demo")));
}

QString Form1::fileProblemText(const RegularFile::Standing& standing, const QString& why)
{
    switch (standing.kind) {
    case RegularFile::Kind::Directory:
        return resText(402);
    case RegularFile::Kind::Fifo:
    case RegularFile::Kind::CharacterDevice:
    case RegularFile::Kind::BlockDevice:
    case RegularFile::Kind::Socket:
    case RegularFile::Kind::DanglingLink:
    case RegularFile::Kind::Unknown:
        return resText(403);
    default:
        return why;
    }
}

QString Form1::lockProblemText(const InstanceGuard& guard)
{
    switch (guard.problem()) {
    case InstanceGuard::Problem::IsFolder:
        return resText(402);
    case InstanceGuard::Problem::NotAFile:
        return resText(403);
    default:
        return QString::fromLocal8Bit(std::strerror(guard.systemError()));
    }
}

MessengerLink* Form1::requireMsg()
{
    if (!m_msg && m_starting) {
        ShowErrorBox(this, MessengerError::NotAvailable, resText(601));
    } else if (!m_msg) {
        const MessengerError e = m_attachError ? *m_attachError : MessengerError::notRunning();
        ShowErrorBox(this, e.number(), e.description());
    }
    return m_msg.get();
}

void Form1::setUnreadPanel(const QString& count)
{
    m_panel1->setText(fillIn(resText(131), count));
}

void Form1::LoadFormRes()
{
    applyQtTranslation();
    setWindowTitle(resText(101));
    mnuPopUp->setTitle(resText(102));
    mnuPop[0]->setText(resText(103));
    mnuPop[1]->setText(resText(104));
    mnuPop[2]->setText(resText(105));
    mnuPop[4]->setText(resText(106));
    mnuMessenger->setText(resText(600));
    Frame1->setTitle(resText(107));
    Label1->setText(resText(108));
    autoSize(Label1);
    Command5->setText(resText(109));
    cmdBlankNickname->setText(resText(110));
    ListView1->setHeaderTexts(resText(111), resText(112), resText(113));
    Label2->setText(resText(114));
    autoSize(Label2);
    Check1->setText(resText(115));
    Check2->setText(resText(116));
    Frame3->setTitle(resText(117));
    Command3->setText(resText(109));
    cmdDefaultMessage->setText(resText(118));
    cmdDefaultMessage->setToolTip(resText(132));
    cmdShow->setText(resText(119));
    cmdClear->setText(resText(120));
    cmdMonitor->setText(resText(121));
    cmdColorChnager->setText(resText(122));
    cmdFind->setText(resText(123));
    cmdExit->setText(resText(106));
    setUnreadPanel(m_unreadCount ? QString::number(*m_unreadCount) : QString());
    if (ImageCombo1->count() > 0)
        Change_ImageCombo();
    setAccessibleTexts();
    showStanding();
    m_tweaks->LoadFormRes();
    if (layoutDirection() == Qt::RightToLeft || LanguageOffset != 0)
        MirrorForm(this);
    // The menu opens as a window of its own, which takes no direction from the window it serves.
    mnuPopUp->setLayoutDirection(layoutDirection());
    m_trayMenu->setLayoutDirection(layoutDirection());
}

void Form1::setAccessibleTexts()
{
    // Names for the controls whose face says nothing, or says what another one says too.
    Text1->setAccessibleName(resText(108));
    ImageCombo1->setAccessibleName(resText(510));
    Command5->setAccessibleName(resText(511));
    Command3->setAccessibleName(resText(512));
    ListView1->setAccessibleName(resText(513));
    ListView1->setAccessibleDescription(resText(514));
    picEtomicons->setAccessibleName(resText(515));
    picEtomicons->setAccessibleDescription(resText(516));
    txtWarningMessage->setAccessibleName(resText(117));
    m_panel1->setAccessibleDescription(resText(517));
    m_panel1->setPictureName(resText(518));
    StatusBar1->setAccessibleName(resText(518));
    menuBar()->setAccessibleName(resText(519));
    m_trayMenu->setAccessibleName(resText(101));
}

void Form1::Change_ImageCombo()
{
    for (const LocalStatus::Choice& c : LocalStatus::choices) {
        if (c.item <= ImageCombo1->count())
            ImageCombo1->setItemText(c.item - 1, resText(c.textId));
    }
}

void Form1::ShowLocalState(int state)
{
    if (state == 0) {
        if (!m_msg)
            return;
        state = m_msg->LocalState();
        noteOwnState(state);
    }
    if (auto item = LocalStatus::itemForState(state); item && *item <= ImageCombo1->count()) {
        ImageCombo1->setCurrentIndex(*item - 1);
        m_stateItem = *item - 1;
    }
}

void Form1::noteOwnState(int state)
{
    const bool news = m_signedOut != (state == 1);
    m_signedOut = state == 1;
    if (m_signedOut && !m_signInProblem && m_msg) {
        try {
            m_signInProblem = m_msg->SignInProblem();
        } catch (const MessengerError& e) {
            // The sign still shows, without a reason; the next change brings one.
            qWarning("Own status: no reason for the sign-out: error %d: %s", e.number(), qPrintable(e.description()));
        }
    }
    showStanding(news);
}

void Form1::showStanding(bool news)
{
    // While the bus starts the messenger, the account stands signed out with that reason.
    const bool shown = m_starting || m_signedOut;
    const QString text = m_starting    ? signedOutText(resText(601))
                         : m_signedOut ? signedOutText(m_signInProblem.value_or(QString()))
                                       : QString();
    if (news && shown && isVisible() && text != m_standingTold)
        m_announcer->announce(text);
    m_standingTold = shown ? text : QString();
    m_panel2->setText(text);
    // Named by what it is; the reason, which the panel may cut, is read whole as its description.
    m_panel2->setAccessibleName(shown ? resText(460) : QString());
    m_panel2->setAccessibleDescription(text);
    m_panel2->setVisible(shown);
    m_tray->setStanding(text);
}

void Form1::showStandingBox()
{
    if (!m_signedOut)
        return;
    MessageBox::show(this, m_panel2->text(), MessageBox::Information | (isArabic() ? MessageBox::RightToLeft : 0),
                     resText(101));
}

void Form1::ImageCombo1_Click(int index)
{
    const auto code = LocalStatus::stateForItem(index + 1);
    if (!code)
        return;
    // Refused, the state in force still holds: the combo shows it again before the box says why.
    if (MessengerLink* msg = requireMsg()) {
        try {
            msg->SetLocalState(*code);
            return;
        } catch (const MessengerError& e) {
            ImageCombo1->setCurrentIndex(m_stateItem);
            ShowErrorBox(this, e.number(), e.description());
            return;
        }
    }
    ImageCombo1->setCurrentIndex(m_stateItem);
}

void Form1::Command5_Click()
{
    const QString text = Text1->toPlainText();
    if (text.isEmpty())
        return;
    if (MessengerLink* msg = requireMsg()) {
        try {
            msg->Accounts().PrimaryAccount().SetFriendlyName(text);
        } catch (const MessengerError& e) {
            ShowErrorBox(this, e.number(), e.description());
        }
    }
}

void Form1::cmdBlankNickname_Click()
{
    Text1->clear();
    if (MessengerLink* msg = requireMsg()) {
        try {
            msg->Accounts().PrimaryAccount().SetFriendlyName(QString(QChar(LocalStatus::blankNickname)));
        } catch (const MessengerError& e) {
            ShowErrorBox(this, e.number(), e.description());
        }
    }
}

void Form1::cmdShow_Click()
{
    MessengerLink* msg = requireMsg();
    if (!msg)
        return;
    // Each step on its own: a failure skips only that step. A messenger that cannot be reached
    // at all is still told once, or the click would look like it did its work.
    std::optional<MessengerError> unreachable;
    auto step = [&](auto&& action) {
        try {
            action();
        } catch (const MessengerError& e) {
            if (e.number() == MessengerError::NotAvailable && !unreachable)
                unreachable = e;
        }
    };
    MessengerUser self;
    step([&] { self = msg->GetUser(msg->LocalSigninName(), msg->Accounts().PrimaryAccount()); });
    step([&] { msg->UserList(0).Add(self); });
    step([&] { msg->SetLocalState(6); });
    step([&] { msg->SetLocalState(2); });
    step([&] { msg->UserList(0).Remove(self); });
    if (unreachable)
        ShowErrorBox(this, unreachable->number(), unreachable->description());
}

void Form1::StatusBar1_PanelClick(int index)
{
    if (index != 1)
        return;
    try {
        if (!m_messengerUi)
            m_messengerUi = std::make_unique<MessengerUi>();
        m_messengerUi->ShowInbox();
    } catch (const MessengerError& e) {
        ShowErrorBox(this, e.number(), e.description());
    }
}

void Form1::OnLocalStateChangeResult(int, int mLocalState)
{
    // A reported 0 makes it ask the messenger, which may fail; an event must never end the program.
    try {
        if (mLocalState != 0)
            noteOwnState(mLocalState);
        if (m_awaitingSignIn && mLocalState != 1 && !m_unloaded)
            return attachMessenger(true);
        ShowLocalState(mLocalState);
    } catch (const MessengerError& e) {
        ShowErrorBox(this, e.number(), e.description());
    }
}

void Form1::OnUnreadEmailChanged(int, int count)
{
    // The panel shows the latest count, also after a language switch.
    const bool changed = m_unreadCount != count;
    m_unreadCount = count;
    setUnreadPanel(QString::number(count));
    if (changed && isVisible())
        m_announcer->announce(m_panel1->text());
}

void Form1::AddLogEntry(const QString& email, const QString& nickname, const QString& eventText, int imageIndex)
{
    ListView1->AddLogEntry(email, nickname, eventText, imageIndex);
}

void Form1::ItemClick(const QString& email)
{
    OpenConversation(m_messengerApp.get(), email, this, m_attachError.get());
}

void Form1::cmdMonitor_Click()
{
    // Its own window, owned by no one: it stays put when the main window goes to the tray.
    if (!m_monitor)
        m_monitor = new Form3(nullptr);
    m_monitor->show();
    m_monitor->raise();
    m_monitor->activateWindow();
}

void Form1::SwitchLanguage()
{
    LanguageOffset = LanguageOffset == 0 ? 1000 : 0;
    LoadFormRes();
    ListView1->clearLog();
}

void Form1::mnuPop_Click(int index)
{
    switch (index) {
    case 0:
        SwitchLanguage();
        break;
    case 1:
        Restore();
        break;
    case 2: {
        frmAbout about(isVisible() ? this : nullptr);
        about.exec();
        break;
    }
    case 4:
        close();
        break;
    default:
        break;
    }
}

void Form1::Restore()
{
    if (!m_keptIcon.isNull())
        setWindowIcon(m_keptIcon);
    m_tray->remove();
    setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
    Form_Resize();
}

void Form1::bringToFront()
{
    if (m_unloaded)
        return;
    if (!isVisible() || isMinimized()) {
        Restore();
        return;
    }
    raise();
    activateWindow();
}

void Form1::Form_Resize()
{
    ListView1->divideColumns();
    if (Check1->isChecked()) {
        ApplyLedgerStyle(ListView1, ledgerCream, ledgerGrey);
        ListView1->viewport()->update();
    }
    const bool minimised = isMinimized();
    mnuPop[0]->setVisible(!minimised);
    mnuPop[1]->setVisible(minimised);
    // Without a notification area, hiding would leave no way back: stay a normal minimised window.
    if (minimised && isVisible() && TrayIcon::available()) {
        // Minimised at once: the own icon, which comes back with the window, must be there.
        afterFirstFrame();
        m_keptIcon = windowIcon();
        picPreView->setPixmap(m_keptIcon.pixmap(16, 16));
        m_tray->add();
        hide();
    }
}

void Form1::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    Form_Resize();
}

void Form1::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange)
        Form_Resize();
}

void Form1::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    if (!m_shownOnce) {
        m_shownOnce = true;
        // Still unmapped: the first frame shows what the load filled in, or a box said why not.
        finishAttach(false);
        fitClientArea();
        centreOnScreen(this);
        Form_Resize();
    }
}

void Form1::closeEvent(QCloseEvent* event)
{
    Form_Unload();
    event->accept();
}

void Form1::Form_Unload()
{
    unload(Told::InBox);
}

void Form1::endFromOutside()
{
    unload(Told::OnOutput);
}

void Form1::commitData()
{
    if (!m_unloaded)
        storeChoices(Told::OnOutput);
}

void Form1::storeChoices(Told told)
{
    // The program ends without unloading the monitor; its options would otherwise be lost.
    if (m_monitor)
        m_monitor->StoreOptions();
    // The language choice must not be lost without a word.
    if (QString why; !AppSettings::save(QStringLiteral("Lang"), QString::number(LanguageOffset), &why)) {
        const QString text = resText(404).arg(embedded(AppSettings::fileName()), embedded(why));
        if (told == Told::InBox)
            ShowProblemBox(this, text);
        else
            std::fprintf(stderr, "corvello: %s\n", qPrintable(text));
    }
}

void Form1::unload(Told told)
{
    if (m_unloaded)
        return;
    m_unloaded = true;
    storeChoices(told);
    m_logHandlers.reset();
    m_msg.reset();
    // The icon would otherwise linger in the notification area after the program has gone.
    m_tray->remove();
    emit ended();
}
