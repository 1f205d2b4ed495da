// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "EmoticonText.h"

#include <QList>
#include <QPixmap>
#include <QWidget>

class EmoticonCell;
class QButtonGroup;
class QPushButton;
class QToolButton;

// Set by every press of a fill button: the next one empties instead of filling. It belongs to
// the whole run of the program, so closing and reopening the window keeps it.
extern bool ClearNext;

// The emoticon composer: a 7 x 20 grid painted from a palette of 45 emoticons and sent to the
// clipboard as lines of codes. Built anew at every opening, so the grid always starts empty.
class Form2 : public QWidget {
    Q_OBJECT
public:
    explicit Form2(QWidget* parent = nullptr);

    // Shows the composer without modality, building it when none is open.
    static Form2* Open();
    // Lets a click on picture open the composer.
    static void OpenFrom(QWidget* picture);

    void Form_Load();
    void LoadFormRes();

    const EmoticonGrid& Cells() const { return m_cells; }
    int SelectedEmoticon() const { return m_selected; }

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void Picture1_MouseDown(int index, Qt::MouseButton button);
    void fill(const QList<int>& cells);
    void setCell(int index, int emoticon);
    // The cell's name for a screen reader: its place and what it holds.
    void describeCell(int index);
    void Command1_Click();

    QList<EmoticonCell*> Picture1;
    QList<QPushButton*> Command2;
    QList<QPushButton*> Command3;
    QPushButton* cmdAll = nullptr;
    QList<QToolButton*> Option1;
    QButtonGroup* m_palette = nullptr;
    QPushButton* Command1 = nullptr;
    QPushButton* Command4 = nullptr;
    QList<QPixmap> ImageList1;

    EmoticonGrid m_cells;
    int m_selected = 0;
    bool m_shownOnce = false;
};
