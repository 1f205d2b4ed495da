// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QAccessible>
#include <QWidget>

namespace Accessibility {

// What a screen reader is told a control of ours is, by its class name. A window class listed
// as Window is a window of its own rather than a filler; a Button is pressed by the reader's
// press action, which reaches the control as a Space key, the way the keyboard presses it.
void setRole(const char* className, QAccessible::Role role);

// The focus frame of a control that draws its own face (a picture, a cell, a panel): drawn on
// surface when focused is true.
void paintFocusFrame(QWidget* surface, bool focused);
inline void paintFocusFrame(QWidget* control)
{
    paintFocusFrame(control, control->hasFocus());
}

} // namespace Accessibility

// Tells a screen reader a line without taking the focus anywhere: a notification that shows for
// the moment it is read, as readers speak a notification as it shows (the toolkit has no
// announcement of its own here). Nothing of it is drawn.
class Announcer : public QWidget {
    Q_OBJECT
public:
    explicit Announcer(QWidget* parent);
    void announce(const QString& text);
    QString lastAnnounced() const { return accessibleName(); }
};
