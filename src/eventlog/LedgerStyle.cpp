// SPDX-License-Identifier: GPL-3.0-or-later
#include "LedgerStyle.h"

#include "ColorDialog.h"
#include "EventLogView.h"

#include <QPainter>
#include <QPixmap>

namespace LedgerStyle {

int bandHeight(const QFont&, int imageHeight)
{
    // The list's measure in whole twips, T + (I - T div P) * P + P for a text T twips high and P
    // twips a pixel, is I + 1 pixels whatever the text; worked in twips where P is no whole
    // number (a larger desktop font), it would round to a band taller than a row.
    return imageHeight + 1;
}

} // namespace LedgerStyle

void ApplyLedgerStyle(EventLogView* list, quint32 firstColour, quint32 secondColour)
{
    if (!list)
        return;
    list->clearBackgroundPicture();
    const int w = qMax(1, list->width());
    const int h = LedgerStyle::bandHeight(list->font(), list->iconSize().height());
    QPixmap bands(w, 2 * h);
    QPainter p(&bands);
    p.fillRect(0, 0, w, h, ColorDialog::fromValue(firstColour));
    p.fillRect(0, h, w, h, ColorDialog::fromValue(secondColour));
    p.end();
    list->setBackgroundPicture(bands);
}
