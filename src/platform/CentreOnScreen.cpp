// SPDX-License-Identifier: GPL-3.0-or-later
#include "CentreOnScreen.h"

#include <QBasicTimer>
#include <QEvent>
#include <QPointer>
#include <QScreen>
#include <QWidget>
#include <QWindow>

namespace {

QRect workArea(const QWidget* window)
{
    const QScreen* s = window->screen();
    return s ? s->availableGeometry() : QRect();
}

void keepInside(QWidget* window)
{
    const QRect area = workArea(window);
    if (area.isEmpty() || (window->windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen)))
        return;
    const QRect frame = window->frameGeometry();
    const QPoint to = keptInside(frame, area);
    if (to != frame.topLeft())
        window->move(to);
}

bool frameKnown(const QWidget* window)
{
    return window->frameGeometry() != window->geometry();
}

// Until the window is mapped Qt knows no frame, so a window placed at its first show asks for its
// client area at the point meant for the frame's corner, and openbox puts the title bar above
// it. Nothing tells a window that its frame has come: it is looked for at the window's events
// and, for a while (a busy window manager is slow), on a timer; once there, a window that pokes
// out is moved in.
class FrameWatch : public QObject {
public:
    explicit FrameWatch(QWidget* window)
        : QObject(window->windowHandle()), m_window(window)
    {
        window->windowHandle()->installEventFilter(this);
        m_timer.start(pollMs, this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::Expose:
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::WindowActivate:
            look();
            break;
        default:
            break;
        }
        return false;
    }

    void timerEvent(QTimerEvent*) override
    {
        look();
        // Without a window manager no frame ever comes; the events are still watched.
        if (++m_ticks * pollMs >= pollForMs)
            m_timer.stop();
    }

private:
    void look()
    {
        if (m_done)
            return;
        if (!m_window)
            return end();
        if (frameKnown(m_window)) {
            keepInside(m_window);
            end();
        }
    }

    void end()
    {
        m_done = true;
        m_timer.stop();
        deleteLater();
    }

    static constexpr int pollMs = 40;
    static constexpr int pollForMs = 15000;
    QPointer<QWidget> m_window;
    QBasicTimer m_timer;
    int m_ticks = 0;
    bool m_done = false;
};

} // namespace

QPoint keptInside(const QRect& frame, const QRect& area)
{
    QPoint p = frame.topLeft();
    if (frame.right() > area.right())
        p.rx() -= frame.right() - area.right();
    if (frame.bottom() > area.bottom())
        p.ry() -= frame.bottom() - area.bottom();
    p.setX(qMax(p.x(), area.left()));
    p.setY(qMax(p.y(), area.top()));
    return p;
}

void keepOnScreen(QWidget* window)
{
    if (frameKnown(window))
        keepInside(window);
    else if (window->windowHandle())
        new FrameWatch(window);
}

void centreOnScreen(QWidget* window)
{
    const QRect area = workArea(window);
    if (area.isEmpty())
        return;
    QRect g = window->frameGeometry();
    g.moveCenter(area.center());
    window->move(keptInside(g, area));
    keepOnScreen(window);
}
