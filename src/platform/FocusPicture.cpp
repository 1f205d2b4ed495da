// SPDX-License-Identifier: GPL-3.0-or-later
#include "FocusPicture.h"

#include "Accessibility.h"

// Registers the button role by class name, and paints the label first so the focus frame lies on
// top.
FocusPicture::FocusPicture(QWidget* parent) : QLabel(parent)
{
    Accessibility::setRole("FocusPicture", QAccessible::Button);
    setFocusPolicy(Qt::StrongFocus);
}

void FocusPicture::paintEvent(QPaintEvent* event)
{
    QLabel::paintEvent(event);
    Accessibility::paintFocusFrame(this);
}
