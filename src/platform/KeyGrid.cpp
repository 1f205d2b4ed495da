// SPDX-License-Identifier: GPL-3.0-or-later
#include "KeyGrid.h"

#include <QKeyEvent>
#include <QWidget>

// Makes a grid of widgets one Tab stop that the arrow keys move around in. The constructor filters
// the events of its members; eventFilter turns an arrow key into a move from the widget that got
// it, and setCurrent passes the Tab stop on, also when focus arrives by click or from code.
KeyGrid::KeyGrid(const QList<QList<QWidget*>>& rows, QWidget* current, QObject* parent)
    : QObject(parent), m_rows(rows)
{
    for (const QList<QWidget*>& row : m_rows) {
        for (QWidget* w : row) {
            if (!w)
                continue;
            // A click still focuses a member; only Tab passes the others by.
            w->setFocusPolicy(Qt::ClickFocus);
            w->installEventFilter(this);
        }
    }
    setCurrent(current);
}

void KeyGrid::setCurrent(QWidget* control)
{
    // With a null current at construction, no member is a Tab stop until one gains the focus.
    if (!control || control == m_current)
        return;
    if (m_current)
        m_current->setFocusPolicy(Qt::ClickFocus);
    m_current = control;
    m_current->setFocusPolicy(Qt::StrongFocus);
}

bool KeyGrid::find(const QWidget* control, int& row, int& column) const
{
    for (row = 0; row < m_rows.size(); ++row) {
        column = int(m_rows[row].indexOf(control));
        if (column >= 0)
            return true;
    }
    return false;
}

void KeyGrid::move(QWidget* from, int rowStep, int columnStep)
{
    int row = 0, column = 0;
    if (!find(from, row, column))
        return;
    // The next member that way; the edge stops it.
    for (;;) {
        row += rowStep;
        column += columnStep;
        // Rows may differ in length: going down from column 2 into a row of two stops there, even
        // if a longer row follows.
        if (row < 0 || row >= m_rows.size() || column < 0 || column >= m_rows[row].size())
            return;
        QWidget* next = m_rows[row][column];
        // Empty, hidden and disabled cells are stepped over in the same direction.
        if (next && next->isVisible() && next->isEnabled()) {
            setCurrent(next);
            // As Tab would: the window then shows where the focus is.
            next->setFocus(Qt::TabFocusReason);
            return;
        }
    }
}

bool KeyGrid::eventFilter(QObject* watched, QEvent* event)
{
    auto* control = qobject_cast<QWidget*>(watched);
    if (!control)
        return false;
    if (event->type() == QEvent::FocusIn) {
        setCurrent(control);
    } else if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Shift is not in this list, so Shift with an arrow still moves.
        if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
            return false;
        switch (key->key()) {
        case Qt::Key_Left:
            move(control, 0, -1);
            // Swallowed even when the edge stopped the move, so the control never acts on a plain
            // arrow itself.
            return true;
        case Qt::Key_Right:
            move(control, 0, 1);
            return true;
        case Qt::Key_Up:
            move(control, -1, 0);
            return true;
        case Qt::Key_Down:
            move(control, 1, 0);
            return true;
        default:
            break;
        }
    }
    return false;
}
