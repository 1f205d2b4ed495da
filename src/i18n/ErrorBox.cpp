#include "ErrorBox.h"

#include "Language.h"
#include "MessageBox.h"

#include <QWidget>

void ShowErrorBox(QWidget* window, int number, const QString& description)
{
    const int flags = MessageBox::Exclamation | (isArabic() ? MessageBox::RightToLeft : 0);
    MessageBox::show(window && window->isVisible() ? window : nullptr,
                     resText(142) + QString::number(number) + QStringLiteral("\r\n") + description, flags,
                     resText(101));
}
