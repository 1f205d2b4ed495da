// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "RegularFile.h"

#include <QMainWindow>
#include <QPointer>

#include <memory>
#include <optional>

class AccountList;
class Announcer;
class EventLogHandlers;
class EventLogView;
class Form3;
class ImTweaks;
class InstanceGuard;
class LedgerSwitch;
class MessengerActivation;
class MessengerApp;
class MessengerError;
class MessengerLink;
class MessengerSetup;
class MessengerUi;
class MessengerUser;
class QAction;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QStatusBar;
class RunningInstance;
class StatusPanel;
class TrayIcon;

// The main window. Its lifetime is the program's: loading it attaches to the messenger, and
// unloading it stores the language and ends the program.
class Form1 : public QMainWindow {
    Q_OBJECT
public:
    explicit Form1(QWidget* parent = nullptr);
    ~Form1() override;

    enum class LoadResult { Running, GaveWay };
    // The start-up sequence. GaveWay: another instance runs; the caller ends the program.
    LoadResult Form_Load(InstanceGuard& guard);

    void LoadFormRes();
    void Change_ImageCombo();
    void ShowLocalState(int state);
    void AddLogEntry(const QString& email, const QString& nickname, const QString& eventText, int imageIndex);
    void SwitchLanguage();
    void Restore();
    // A later start asked for this window: restored from the tray if need be, and raised.
    void bringToFront();
    // The set-up window, opened or raised: which messenger the bus starts.
    MessengerSetup* openSetup();
    // The set-up window while it is open.
    MessengerSetup* setupWindow() const;
    // What the start-up box says when no messenger is running: which ones to start.
    static QString messengerHint();

    // The end asked for from outside the window (a signal, the session's end): the end sequence
    // the window's unload runs, its trouble said on standard error, since nobody may be there
    // to answer a box. Nothing once the end sequence has run, or the start gave way.
    void endFromOutside();
    // The session manager saves the session: what the end sequence stores is stored now.
    void commitData();
    bool isUnloaded() const { return m_unloaded; }

    MessengerLink* Msg() const { return m_msg.get(); }
    std::optional<int> UnreadCount() const { return m_unreadCount; }

signals:
    // The end sequence ran; the program must end now.
    void ended();

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void buildControls();
    void buildMenu();
    void fitClientArea();
    // late: a retry once the messenger is there; one that finds nobody after all stays quiet.
    void attachMessenger(bool late = false);
    // The link and application objects, and the load's questions sent; what failed, if anything.
    std::optional<MessengerError> makeMessengerObjects();
    static bool unreached(const MessengerError& e);
    // Takes the answers the attach asked for, in the load's order; the start-up box on failure.
    void finishAttach(bool late);
    void attachFailed(const MessengerError& e, bool late);
    // The bus starts the messenger chosen; meanwhile the account shows as signed out.
    void startMessenger();
    void messengerStartFinished(bool ok, const QString& problem);
    void Form_Resize();
    // What the start-up leaves until the window's first frame is out: nothing in it shows.
    void afterFirstFrame();
    void Form_Unload();
    enum class Told { InBox, OnOutput };
    void unload(Told told);
    // The end sequence's first step: the language, and the monitor's options with it.
    void storeChoices(Told told);
    static QString lockProblemText(const InstanceGuard& guard);
    static QString fileProblemText(const RegularFile::Standing& standing, const QString& why);
    // The link, or an error box saying why there is none.
    MessengerLink* requireMsg();
    void setUnreadPanel(const QString& count);
    void setAccessibleTexts();
    // The own state as the messenger reported it; 1 (signed out) has no item in the combo, so
    // it is shown in a panel of its own and in the tray icon's tool tip.
    void noteOwnState(int state);
    // news: a change the messenger told of, which a screen reader is told too.
    void showStanding(bool news = false);
    // The sign's whole sentence in a box.
    void showStandingBox();

    void ImageCombo1_Click(int index);
    void Command5_Click();
    void cmdBlankNickname_Click();
    void cmdShow_Click();
    void StatusBar1_PanelClick(int index);
    void mnuPop_Click(int index);
    void OnLocalStateChangeResult(int hr, int mLocalState);
    void OnUnreadEmailChanged(int folder, int count);
    void ItemClick(const QString& email);
    void cmdMonitor_Click();

    QWidget* m_client = nullptr;
    QGroupBox* Frame1 = nullptr;
    QLabel* Label1 = nullptr;
    QPlainTextEdit* Text1 = nullptr;
    QComboBox* ImageCombo1 = nullptr;
    QPushButton* Command5 = nullptr;
    QPushButton* cmdBlankNickname = nullptr;
    EventLogView* ListView1 = nullptr;
    QCheckBox* Check1 = nullptr;
    QCheckBox* Check2 = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* picEtomicons = nullptr;
    QGroupBox* Frame3 = nullptr;
    QPlainTextEdit* txtWarningMessage = nullptr;
    QPushButton* Command3 = nullptr;
    QPushButton* cmdDefaultMessage = nullptr;
    QPushButton* cmdShow = nullptr;
    QPushButton* cmdClear = nullptr;
    QPushButton* cmdMonitor = nullptr;
    QPushButton* cmdColorChnager = nullptr;
    QPushButton* cmdFind = nullptr;
    QPushButton* cmdExit = nullptr;
    QStatusBar* StatusBar1 = nullptr;
    StatusPanel* m_panel1 = nullptr;
    StatusPanel* m_panel2 = nullptr;
    Announcer* m_announcer = nullptr;
    // The sign's text a screen reader was last told.
    QString m_standingTold;
    QLabel* picPreView = nullptr;
    QMenu* mnuPopUp = nullptr;
    QMenu* m_trayMenu = nullptr;
    QAction* mnuPop[5] = {};
    QAction* mnuMessenger = nullptr;

    QPointer<Form3> m_monitor;
    QPointer<MessengerSetup> m_setup;
    MessengerActivation* m_activation = nullptr;
    TrayIcon* m_tray = nullptr;
    RunningInstance* m_instance = nullptr;
    LedgerSwitch* m_ledger = nullptr;
    ImTweaks* m_tweaks = nullptr;
    QIcon m_keptIcon;

    std::unique_ptr<MessengerApp> m_messengerApp;
    std::unique_ptr<MessengerLink> m_msg;
    std::unique_ptr<MessengerUi> m_messengerUi;
    std::unique_ptr<EventLogHandlers> m_logHandlers;
    std::optional<int> m_unreadCount;
    // What the attach asked of the messenger and has not taken yet.
    struct AttachReads;
    std::unique_ptr<AttachReads> m_reads;
    // Why there is no messenger, for the controls that need one.
    std::unique_ptr<MessengerError> m_attachError;
    // The start-up could not reach the messenger; it runs again when the messenger is there.
    bool m_attachPending = false;
    int m_attachAttempts = 0;
    // The start-up met a signed-out account; the rest of it runs at the sign-in.
    bool m_awaitingSignIn = false;
    // Another messenger took the name: it is read afresh once it is there.
    bool m_readAfresh = false;
    bool m_unloaded = false;
    bool m_shownOnce = false;
    bool m_firstFrameOut = false;
    bool m_signedOut = false;
    // The bus is starting the messenger at the start-up's request.
    bool m_starting = false;
    // The messenger's reason for the sign-out; none until asked or told.
    std::optional<QString> m_signInProblem;
    // The combo item of the state in force, for a choice the messenger refuses; -1 for none.
    int m_stateItem = -1;
};
