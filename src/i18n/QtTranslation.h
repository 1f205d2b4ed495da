// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Qt's own texts (the buttons of message boxes, the colour dialog) in the program's language:
// Qt's Arabic catalogue while LanguageOffset is Arabic, none in English. Run at every switch.
void applyQtTranslation();

// Whether Qt's Arabic catalogue is loaded now.
bool qtTranslationLoaded();
