#include "ErrorBox.h"

#include "Language.h"
#include "MessageBox.h"

#include <QWidget>

void ShowProblemBox(QWidget* window, const QString& text)
{
    const int flags = MessageBox::Exclamation | (isArabic() ? MessageBox::RightToLeft : 0);
    MessageBox::show(window && window->isVisible() ? window : nullptr, text, flags, resText(101));
}

void ShowErrorBox(QWidget* window, int number, const QString& description)
{
    // The description is the messenger's, and may quote a name.
    ShowProblemBox(window, resText(142) + QString::number(number) + QStringLiteral("\r\n") + displayed(description));
}
