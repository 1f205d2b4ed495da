// SPDX-License-Identifier: GPL-3.0-or-later
#include "CaptionButton.h"

#include <QStyleOptionButton>
#include <QStylePainter>

// Draws the button in one go when its caption fits on one line, else draws the face first and the
// wrapped caption over it.
void CaptionButton::paintEvent(QPaintEvent*)
{
    QStylePainter p(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    const QString caption = option.text;
    const QRect area = style()->subElementRect(QStyle::SE_PushButtonContents, &option, this).adjusted(1, 0, -1, 0);
    if (fontMetrics().horizontalAdvance(caption) <= area.width()) {
        p.drawControl(QStyle::CE_PushButton, option);
        return;
    }
    // Only the option loses its text, so the style does not draw the caption a second time.
    option.text.clear();
    p.drawControl(QStyle::CE_PushButton, option);
    p.drawItemText(area, Qt::AlignCenter | Qt::TextWordWrap | Qt::TextShowMnemonic, palette(), isEnabled(), caption,
                   QPalette::ButtonText);
}
