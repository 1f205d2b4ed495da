// SPDX-License-Identifier: GPL-3.0-or-later
#include "ColorDialog.h"

#include "CentreOnScreen.h"

#include <QColorDialog>
#include <QTimer>

namespace ColorDialog {

namespace {
Answer testAnswer;
}

qint32 toValue(const QColor& color)
{
    return color.red() + 256 * color.green() + 65536 * color.blue();
}

QColor fromValue(quint32 value)
{
    return QColor(int(value & 0xff), int((value >> 8) & 0xff), int((value >> 16) & 0xff));
}

qint32 choose(QWidget* parent)
{
    // The custom colours belong to the whole program in Qt; each call starts them afresh.
    for (int i = 0; i < QColorDialog::customCount(); ++i)
        QColorDialog::setCustomColor(i, Qt::black);
    QColorDialog dialog(parent);
    // A window of its own takes the program's direction, not its parent's.
    if (parent)
        dialog.setLayoutDirection(parent->layoutDirection());
    std::optional<QColor> chosen;
    if (testAnswer) {
        chosen = testAnswer(dialog);
    } else {
        // Qt places the dialog before the window manager has framed it.
        QTimer::singleShot(0, &dialog, [&dialog] { keepOnScreen(&dialog); });
        if (dialog.exec() == QDialog::Accepted)
            chosen = dialog.selectedColor();
    }
    if (!chosen || !chosen->isValid())
        return -1;
    return toValue(*chosen);
}

void setTestAnswer(Answer answer)
{
    testAnswer = std::move(answer);
}

} // namespace ColorDialog
