// SPDX-License-Identifier: GPL-3.0-or-later
#include "Clipboard.h"

#include <QClipboard>
#include <QGuiApplication>

namespace Clipboard {

namespace {
bool refusing = false;
}

bool putText(const QString& text)
{
    if (refusing)
        return false;
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(text);
    // A selection whose ownership could not be taken leaves the old text: read it back.
    return clipboard->text() == text;
}

void setRefusing(bool on)
{
    refusing = on;
}

} // namespace Clipboard
