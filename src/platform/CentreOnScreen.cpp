// SPDX-License-Identifier: GPL-3.0-or-later
#include "CentreOnScreen.h"

#include <QBasicTimer>
#include <utility>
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

// Frame margins a window can be placed by. They are read from the window itself: the widget
// keeps the frame it saw at its last move or resize, which may be none or a half-built one.
bool plausible(const QMargins& m)
{
    // Reparented into a frame the window manager has not sized yet, the margins read negative.
    return !m.isNull() && m.left() >= 0 && m.top() >= 0 && m.right() >= 0 && m.bottom() >= 0;
}

void keepInside(QWidget* window, const QRect& frame)
{
    const QRect area = workArea(window);
    if (area.isEmpty() || (window->windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen)))
        return;
    const QPoint to = keptInside(frame, area);
    if (to != frame.topLeft())
        window->windowHandle()->setFramePosition(to);
}

// The frame counts once it has read the same over a few looks in a row.
class FrameWatch : public QObject {
public:
    FrameWatch(QWidget* window, std::function<void(const QRect&)> then)
        : QObject(window->windowHandle()), m_window(window), m_then(std::move(then))
    {
        m_timer.start(pollMs, this);
    }

protected:
    void timerEvent(QTimerEvent*) override
    {
        // Without a window manager no frame ever comes.
        if (!m_window || ++m_ticks * pollMs >= pollForMs)
            return end();
        QWindow* handle = m_window->windowHandle();
        const QRect frame = handle->frameGeometry();
        if (!handle->isExposed() || !plausible(handle->frameMargins())) {
            m_same = 0;
            return;
        }
        m_same = frame == m_last ? m_same + 1 : 0;
        m_last = frame;
        if (m_same < settledLooks)
            return;
        end();
        m_then(frame);
    }

private:
    void end()
    {
        m_timer.stop();
        deleteLater();
    }

    static constexpr int pollMs = 40;
    static constexpr int settledLooks = 2;
    static constexpr int pollForMs = 15000;
    QPointer<QWidget> m_window;
    std::function<void(const QRect&)> m_then;
    QBasicTimer m_timer;
    QRect m_last;
    int m_ticks = 0;
    int m_same = 0;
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

QMargins frameMarginsOf(const QWidget* window)
{
    const QWindow* handle = window->windowHandle();
    const QMargins m = handle ? handle->frameMargins() : QMargins();
    return plausible(m) ? m : QMargins();
}

void whenFrameSettled(QWidget* window, std::function<void(const QRect& frame)> then)
{
    if (window->windowHandle())
        new FrameWatch(window, std::move(then));
}

// Until the window is mapped Qt knows no frame, so a window placed at its first show asks for its
// client area at the point meant for the frame's corner, and openbox puts the title bar above
// it: once the frame has come, a window that pokes out is moved in.
void keepOnScreen(QWidget* window)
{
    QPointer<QWidget> guard(window);
    whenFrameSettled(window, [guard](const QRect& frame) {
        if (guard)
            keepInside(guard, frame);
    });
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
