// SPDX-License-Identifier: GPL-3.0-or-later
#include "LedgerStyle.h"

#include "ColorDialog.h"
#include "EventLogView.h"
#include "Twips.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPixmap>

namespace LedgerStyle {

int bandHeight(const QFont& font, int imageHeight)
{
    // Worked in whole twips, as the list measures: T is the text's height, P twips make one
    // pixel. T + (I - T div P) * P + P is I + 1 pixels whenever T is whole pixels, as it is.
    const int p = qMax(1, qRound(Twips::perPixel()));
    const int t = Twips::fromPixels(QFontMetrics(font).height());
    const int h = t + (imageHeight - t / p) * p + p;
    return Twips::toPixels(h);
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
