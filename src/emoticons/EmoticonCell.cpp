// SPDX-License-Identifier: GPL-3.0-or-later
#include "EmoticonCell.h"

#include "Accessibility.h"

#include <QKeyEvent>
#include <QMouseEvent>

// Turns mouse presses and a few keys into one signal that carries a mouse button, so a receiver
// handles both alike, and paints a focus frame over the label.
EmoticonCell::EmoticonCell(QWidget* parent) : QLabel(parent)
{
    Accessibility::setRole("EmoticonCell", QAccessible::Button);
}

void EmoticonCell::mousePressEvent(QMouseEvent* event)
{
    event->accept();
    emit pressed(event->button());
}

void EmoticonCell::keyPressEvent(QKeyEvent* event)
{
    // The keypad flag is masked out so that the keypad's Enter counts as plain. Repeats of a held
    // key emit nothing and go to QLabel.
    if ((event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier && !event->isAutoRepeat()) {
        switch (event->key()) {
        case Qt::Key_Space:
        case Qt::Key_Return:
        case Qt::Key_Enter:
            emit pressed(Qt::LeftButton);
            return;
        case Qt::Key_Delete:
        case Qt::Key_Backspace:
            emit pressed(Qt::RightButton);
            return;
        default:
            break;
        }
    }
    QLabel::keyPressEvent(event);
}

void EmoticonCell::paintEvent(QPaintEvent* event)
{
    QLabel::paintEvent(event);
    Accessibility::paintFocusFrame(this);
}
