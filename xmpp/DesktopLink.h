// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// Links opened in the program the desktop has for them (xdg-open).
namespace DesktopLink {

enum class Outcome { Opened, NoHandler, NoOpener };

// Asks xdg-mime first whether any program takes this kind of link: xdg-open finds that out only
// after it has been started and left to itself, and says so then only in its exit status.
// When xdg-mime cannot tell (missing, failing, slow), xdg-open is left to try.
Outcome open(const QString& link, const QString& mimeType);

}
