#pragma once

#include <QScreen>
#include <QWidget>

// Places a window, frame included, in the middle of its screen's work area.
inline void centreOnScreen(QWidget* window)
{
    if (QScreen* s = window->screen()) {
        QRect g = window->frameGeometry();
        g.moveCenter(s->availableGeometry().center());
        window->move(g.topLeft());
    }
}
