// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>

class QLabel;
class QWidget;

// Horizontal text alignment as the mirroring sees it: 0 left, 1 right, 2 centred.
enum class TextAlign { Left = 0, Right = 1, Center = 2 };

// The control's own alignment, or nothing for controls that have none.
std::optional<TextAlign> controlAlignment(const QWidget* control);
void setControlAlignment(QWidget* control, TextAlign align);

// Sizes a caption to its text, keeping the edge it is aligned to where it stands (a right-aligned
// one grows to the left), so mirroring and a change of text commute.
void autoSize(QLabel* label);

// Mirrors every control of the window left to right (nested controls included), swaps their
// left/right alignment, inverts each one's reading direction, then the window's own.
// Applying it twice gives back the layout it started from.
void MirrorForm(QWidget* window);
