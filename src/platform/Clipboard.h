// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

namespace Clipboard {

// Replaces the clipboard's content with plain text. False when the text did not arrive there,
// for instance because another program holds the clipboard.
bool putText(const QString& text);

// Tests play the other program that holds the clipboard.
void setRefusing(bool on);

} // namespace Clipboard
