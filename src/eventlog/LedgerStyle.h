// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "LedgerSwitch.h" // the boxes that switch the look come with it

#include <QColor>
#include <QFont>
#include <QtGlobal>

class EventLogView;

// Paints the two-band picture (first band on top, each one row high, as wide as the list) and
// makes it the list's tiled background. Colours are red + 256 * green + 65536 * blue.
void ApplyLedgerStyle(EventLogView* list, quint32 firstColour, quint32 secondColour);

namespace LedgerStyle {

// The colours every caller passes: pale cream on top, light grey below.
inline constexpr quint32 cream = 14809855;
inline constexpr quint32 grey = 14737632;

// Band height in pixels for a list with this font and pictures of imageHeight pixels. The
// text height cancels out: the band follows the pictures, one pixel taller than they are.
int bandHeight(const QFont& font, int imageHeight);

} // namespace LedgerStyle
