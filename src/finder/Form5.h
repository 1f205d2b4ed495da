// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDialog>
#include <QHash>
#include <QStringList>

#include <memory>
#include <optional>

class AddressListModel;
class MessengerError;
class MessengerLink;
class MessengerListRefresh;
class QCheckBox;
class QLabel;
class QListView;
class QProgressBar;
class QPushButton;
class Slices;

// The finder of contacts who removed the user: the contact-list entries missing from the
// messenger's reverse list, with a tick each, and the removal of the ticked ones in turn.
// Built anew at every opening, shown modally.
class Form5 : public QDialog {
    Q_OBJECT
public:
    explicit Form5(QWidget* parent = nullptr);
    ~Form5() override;

    void LoadFormRes();
    void Command1_Click();
    void Check1_Click();
    void Command2_Click();

    int StatusPanelIndex() const { return m_statusPanelIndex; }
    // The lists' contents, for whoever needs them without the views.
    AddressListModel* results() const { return m_list1; }

    void done(int result) override;

signals:
    // Told just before a removal goes out to the messenger.
    void removing(const QString& address);

protected:
    void showEvent(QShowEvent* event) override;

private:
    // The window's link, or throws why there is none.
    MessengerLink& link() const;
    void setStepText(const QString& text);
    void setBarMaximum(int maximum);
    void setBarValue(int value);
    bool endSlice(AddressListModel* into, QStringList& batch, int barValue, Slices& slices);
    bool awaitList(const MessengerListRefresh& refresh);
    bool readList(const std::optional<MessengerListRefresh>& refresh, int stepText, AddressListModel* into, Slices& slices);
    bool compareLists(Slices& slices);
    bool awaitAnswer();
    bool learnOutcomes(bool wait, QStringList* notRemoved);
    void learnOutcomesLater();
    // Another messenger took the name: what the window found and sent was the old one's.
    void forgetOldMessenger();
    void clearFound();
    bool running() const;

    QListView* List1 = nullptr;
    QListView* List2 = nullptr;
    QListView* List3 = nullptr;
    QCheckBox* Check1 = nullptr;
    QPushButton* Command1 = nullptr;
    QPushButton* Command2 = nullptr;
    QPushButton* Command3 = nullptr;
    QProgressBar* ProgressBar1 = nullptr;
    QWidget* StatusBar1 = nullptr;
    QLabel* m_panels[2] = {};

    AddressListModel* m_list1 = nullptr;
    AddressListModel* m_list2 = nullptr;
    AddressListModel* m_list3 = nullptr;
    std::unique_ptr<MessengerLink> m_link;
    std::unique_ptr<MessengerError> m_linkError;
    // Entries whose removal went out but was never answered, with the line that says so: the
    // messenger may have carried it out, so it is not sent again before the contact list tells.
    QHash<quint64, QString> m_unknown;
    int m_statusPanelIndex = 1;
    int m_listRefusal = 0; // the number the messenger refused the last list read with
    bool m_closed = false;
    // Set when another messenger took the name, until the old one's results are cleared.
    bool m_otherMessenger = false;
    bool m_searching = false;
    bool m_removing = false;
    bool m_shownOnce = false;
};
