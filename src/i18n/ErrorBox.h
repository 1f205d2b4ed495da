// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "MessageBox.h"

#include <QString>

class QWidget;

// The error box of a failed messenger request: "Error Number:" directly followed by the number,
// a line break and the description, right to left in Arabic. Over the window while it is shown.
void ShowErrorBox(QWidget* window, int number, const QString& description);

// A problem of the program's own (not the messenger's): the same box with the text as given.
void ShowProblemBox(QWidget* window, const QString& text);

// The same box listing entries from outside, each listing under its heading: a screenful at
// most, the rest counted ("and 517 more").
void ShowListBox(QWidget* window, const QList<MessageBox::Listing>& listings);
