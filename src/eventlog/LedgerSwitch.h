// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QPointer>

class EventLogView;
class QCheckBox;

// The two looks of the log and the boxes that choose them. Bands and grid lines are never on
// together: while one box is ticked the other is greyed out.
//
//   bands (start)  Check1 ticked, Check2 greyed     -> untick Check1 -> plain
//   plain          both unticked and available      -> tick Check1 -> bands, tick Check2 -> grid
//   grid           Check1 greyed, Check2 ticked     -> untick Check2 -> plain
class LedgerSwitch : public QObject {
    Q_OBJECT
public:
    // Leaves the boxes as the window set them; only reacts to clicks from then on.
    LedgerSwitch(QCheckBox* check1, QCheckBox* check2, EventLogView* list, QObject* parent);

    void Check1_Click();
    void Check2_Click();

private:
    QPointer<QCheckBox> m_check1;
    QPointer<QCheckBox> m_check2;
    QPointer<EventLogView> m_list;
};
