#pragma once

#include <QRect>

class QWidget;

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
