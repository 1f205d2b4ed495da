// SPDX-License-Identifier: GPL-3.0-or-later
#include "ErrorBox.h"

#include "Language.h"
#include "MessageBox.h"

#include <QWidget>

namespace {
// The boxes share one set of flags, one title and one rule for their parent window, with the
// reading direction taken from the current language.
int problemFlags()
{
    return MessageBox::Exclamation | (isArabic() ? MessageBox::RightToLeft : 0);
}

// A hidden window counts as none.
QWidget* over(QWidget* window)
{
    return window && window->isVisible() ? window : nullptr;
}
} // namespace

// The text is not escaped here; ShowErrorBox passes its description through displayed() first.
void ShowProblemBox(QWidget* window, const QString& text)
{
    MessageBox::show(over(window), text, problemFlags(), resText(101));
}

void ShowListBox(QWidget* window, const QList<MessageBox::Listing>& listings)
{
    MessageBox::showListing(over(window), listings, resText(450), problemFlags(), resText(101));
}

void ShowErrorBox(QWidget* window, int number, const QString& description)
{
    // The description is the messenger's, and may quote a name.
    ShowProblemBox(window, resText(142) + QString::number(number) + QStringLiteral("\r\n") + displayed(description));
}
