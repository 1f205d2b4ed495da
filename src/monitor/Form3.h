// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QHash>
#include <QWidget>

#include <memory>

class MessengerApp;
class MessengerError;
class MessengerLink;
class MessengerUser;
class QCheckBox;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

// The contacts monitor: the contact list as a tree by state, a check box on every node. A
// ticked contact is watched: its changes of state raise popups while the window is loaded,
// shown or hidden. Closing it stores the two options and ends the watching.
class Form3 : public QWidget {
    Q_OBJECT
public:
    // Loads at once (texts, messenger objects, tree, stored options); shown by the caller.
    explicit Form3(QWidget* parent = nullptr);
    ~Form3() override;

    void LoadFormRes();
    void FillContactTree();
    void OnUserStateChanged(const MessengerUser& pUser, int mPrevState);
    // "Offline" and "State" as the two boxes hold them now.
    void StoreOptions() const;

    // The node of this key ("R", "C1".."C7" or a contact's address), or null.
    QTreeWidgetItem* node(const QString& key) const;
    static QString keyOf(const QTreeWidgetItem* item);

    // A check box's classic value: 0 unchecked, 1 checked, 2 greyed.
    static int value(const QCheckBox* box);
    static void setValue(QCheckBox* box, int value);

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void Form_Load();
    // The monitor's own messenger objects; false, with the reason kept, when there is none.
    bool attachMessenger();
    void attachLate();
    void readAfresh();
    void fillTree();
    void frameMayHaveChanged();
    void Form_Resize();
    void Form_Unload();
    QTreeWidgetItem* addNode(QTreeWidgetItem* parent, const QString& key, const QString& text, int picture);
    void setMark(QTreeWidgetItem* item, Qt::CheckState mark);
    void NodeCheck(QTreeWidgetItem* item);
    void NodeClick(QTreeWidgetItem* item);
    void placeContacts(bool moveKnown);
    void followOwnState(int state);
    void moveNode(QTreeWidgetItem* item, QTreeWidgetItem* group);

    QTreeWidget* TreeView1 = nullptr;
    QCheckBox* chkOffline = nullptr;
    QCheckBox* chkState = nullptr;
    QPushButton* cmdOK = nullptr;
    QPushButton* Command1 = nullptr;

    std::unique_ptr<MessengerLink> m_mon;
    std::unique_ptr<MessengerApp> m_app;
    // Why there is no messenger object, for a click that needs one.
    std::unique_ptr<MessengerError> m_attachError;
    QTreeWidgetItem* m_root = nullptr;
    QHash<QString, QTreeWidgetItem*> m_groups;
    // Contact nodes by exact address: a change finds its node without walking the tree.
    QHash<QString, QTreeWidgetItem*> m_contacts;
    // Set while the program itself changes a node, so that no check propagates from it.
    bool m_programChange = false;
    // The node the user has just ticked or unticked, until the click that did it arrives.
    QTreeWidgetItem* m_justChecked = nullptr;
    // The user's own state as last heard; 0 until it is first needed.
    int m_localState = 0;
    // Another messenger took the name: the tree is read from it afresh once it is there.
    bool m_readAfresh = false;
    bool m_unloaded = false;
    bool m_shownOnce = false;
    // The window manager's frame as the resize rules last counted it.
    QSize m_frameUsed;
};
