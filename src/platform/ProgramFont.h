// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QFont>

// The font the windows are laid out for, and how the desktop's wish for larger text reaches it.
// The layouts are made to the twip for one compact face at 8 pt; a desktop that asks for a
// larger font gets the same face larger, with every window grown by the same factor (Twips),
// instead of a wider face in the old places that would cut the captions.
namespace ProgramFont {

// The face and size the windows are made for, at the program's present text size.
QFont font();

// What a desktop font adds to the layout's scale: its size over 9 pt, the size Qt and most
// desktops give by default, and never below 1 (the windows do not shrink below their design).
double sizeFactorFor(const QFont& desktopFont, double logicalDpi);

// Once, after the application object and before any window: takes the desktop's font size
// into the layout's scale and makes font() the application's font. A desktop theme that puts
// its own font in place later (some do, once their settings are read) is undone, since the
// windows were laid out for this one.
void apply();

} // namespace ProgramFont
