#pragma once

#include <QScreen>
#include <QWidget>

// Places a window, frame included, in the middle of its screen's work area. One larger than the
// work area (a high scale factor) keeps its top left corner, and so its title bar, inside it.
inline void centreOnScreen(QWidget* window)
{
    if (QScreen* s = window->screen()) {
        const QRect area = s->availableGeometry();
        QRect g = window->frameGeometry();
        g.moveCenter(area.center());
        if (g.top() < area.top())
            g.moveTop(area.top());
        if (g.left() < area.left())
            g.moveLeft(area.left());
        window->move(g.topLeft());
    }
}
