#pragma once

#include <QIcon>
#include <QPixmap>

// The main window's ten 16 x 16 pictures, addressed from 1 as the log and the state combo do.
namespace ImageList1 {
inline constexpr int count = 10;
QIcon icon(int index);
QPixmap pixmap(int index);
} // namespace ImageList1

// The program's own icon, in every size the artwork has.
QIcon corvelloIcon();
