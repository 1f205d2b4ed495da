// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QMargins>
#include <QRect>

#include <functional>

class QWidget;

// The window manager's frame around a shown window as the window itself last heard of it; none
// while it has no frame. (QWidget::frameGeometry keeps the frame it saw at the window's last move
// or resize, which may be none or a half-built one.)
QMargins frameMarginsOf(const QWidget* window);

// Calls then once the frame around a shown window has settled: nothing tells a window that its
// frame has come, and while the window manager takes it in, its place and frame read half-done.
// Never called without a window manager, nor for a window gone meanwhile.
void whenFrameSettled(QWidget* window, std::function<void(const QRect& frame)> then);

// The top left corner, frame included, that keeps a window's title bar inside the work area.
// A window lying wholly inside stays where it is; one that pokes out is moved the least way in,
// and one larger than the area keeps its top left corner, and so its title bar, inside it.
QPoint keptInside(const QRect& frame, const QRect& area);

// Moves a shown window that pokes out of the work area inside (keptInside) once the window
// manager's frame around it has settled; a window inside stays where it is.
void keepOnScreen(QWidget* window);

// Places a shown window, frame included, in the middle of its screen's work area, then
// keepOnScreen: the frame that comes after the window is mapped may take it outside.
void centreOnScreen(QWidget* window);
