// SPDX-License-Identifier: GPL-3.0-or-later
#include "LedgerSwitch.h"

#include "EventLogView.h"
#include "LedgerStyle.h"

#include <QCheckBox>

// Ties two check boxes to the look of the log: each click handler reads its own box, which Qt has
// already toggled when clicked arrives, applies the look and sets whether the other box is
// available.
LedgerSwitch::LedgerSwitch(QCheckBox* check1, QCheckBox* check2, EventLogView* list, QObject* parent)
    : QObject(parent), m_check1(check1), m_check2(check2), m_list(list)
{
    if (check1)
        connect(check1, &QCheckBox::clicked, this, &LedgerSwitch::Check1_Click);
    if (check2)
        connect(check2, &QCheckBox::clicked, this, &LedgerSwitch::Check2_Click);
}

void LedgerSwitch::Check1_Click()
{
    if (!m_check1 || !m_list)
        return;
    // Unticking needs no more than this; ticking paints a fresh picture afterwards.
    m_list->clearBackgroundPicture();
    if (m_check1->isChecked())
        ApplyLedgerStyle(m_list, LedgerStyle::cream, LedgerStyle::grey);
    m_list->viewport()->update();
    if (m_check2)
        m_check2->setEnabled(!m_check1->isChecked());
}

void LedgerSwitch::Check2_Click()
{
    if (!m_check2 || !m_list)
        return;
    m_list->setGridLines(m_check2->isChecked());
    if (m_check1)
        m_check1->setEnabled(!m_check2->isChecked());
}
