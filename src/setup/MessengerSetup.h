// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "MessengerChooser.h"

#include <QDialog>
#include <QPointer>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;

// The set-up window: which messenger Corvello has the bus start, the demo, an XMPP account or
// a Pidgin account. It opens at the first start when none is chosen and from the window menu;
// choosing one stores it and starts it, and the main window attaches as to any messenger that
// comes. Built anew at every opening, in the language of the moment.
class MessengerSetup : public QDialog {
    Q_OBJECT
public:
    explicit MessengerSetup(QWidget* parent = nullptr);
    ~MessengerSetup() override;

    void LoadFormRes();
    MessengerChooser* chooser() const { return m_chooser; }

    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    MessengerChoice::Kind chosenKind() const;
    void showChosenPart();
    void setBusy(bool busy, bool reading = false);
    void say(const QString& text);
    void useClicked();
    void browseCaFile();
    void refreshAccounts();
    void onStage(MessengerChooser::Stage stage);
    void onUsed(MessengerChooser::Outcome outcome, const QString& detail);
    void onAccountsListed(MessengerChooser::Outcome outcome, const QString& detail);
    // The sentence for an outcome that is no success.
    QString problemText(MessengerChooser::Outcome outcome, const QString& detail) const;
    void fillAccounts();

    QLabel* lblIntro = nullptr;
    QRadioButton* optDemo = nullptr;
    QRadioButton* optXmpp = nullptr;
    QRadioButton* optPurple = nullptr;
    QGroupBox* fraDemo = nullptr;
    QLabel* lblDemo = nullptr;
    QGroupBox* fraXmpp = nullptr;
    QLabel* lblXmpp = nullptr;
    QLabel* lblAddress = nullptr;
    QLineEdit* txtAddress = nullptr;
    QLabel* lblPassword = nullptr;
    QLineEdit* txtPassword = nullptr;
    QCheckBox* chkAdvanced = nullptr;
    QLabel* lblServer = nullptr;
    QLineEdit* txtServer = nullptr;
    QLabel* lblCaFile = nullptr;
    QLineEdit* txtCaFile = nullptr;
    QPushButton* cmdBrowse = nullptr;
    QGroupBox* fraPurple = nullptr;
    QLabel* lblPurple = nullptr;
    QListWidget* lstAccounts = nullptr;
    QPushButton* cmdRefresh = nullptr;
    QLabel* lblStatus = nullptr;
    QPushButton* cmdUse = nullptr;
    QPushButton* cmdClose = nullptr;

    MessengerChooser* m_chooser = nullptr;
    QPointer<QWidget> m_focusBefore;
    MessengerChoice m_stored;
    bool m_accountsRead = false;
    // What the last reading of Pidgin's accounts came to, said again when its part comes back.
    QString m_accountsSaid;
    bool m_shownOnce = false;
};
