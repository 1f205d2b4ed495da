// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QColor>

#include <functional>
#include <optional>

class QColorDialog;
class QWidget;

namespace ColorDialog {

// Colours as 32-bit values: red + 256 x green + 65536 x blue, nothing in the top byte.
qint32 toValue(const QColor& color);
QColor fromValue(quint32 value);

// Asks for a colour, modal over parent, with no start colour and sixteen black custom colours
// at every call (whatever the last call left there). -1 when cancelled.
qint32 choose(QWidget* parent);

// Tests answer instead of a person: the hook gets the dialog as prepared and returns the colour
// chosen, or nothing for Cancel. An empty hook shows the dialog again.
using Answer = std::function<std::optional<QColor>(QColorDialog& dialog)>;
void setTestAnswer(Answer answer);

} // namespace ColorDialog
