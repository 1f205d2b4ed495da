// SPDX-License-Identifier: GPL-3.0-or-later
#include "WideListComboBox.h"

#include <QAbstractItemView>
#include <QScrollBar>
#include <QStyleOptionMenuItem>

#include <algorithm>

// Widens the drop-down list to its widest entry just before it opens. showPopup() asks
// entryWidth() for each row, which has the list's own style measure the entry as a menu item, and
// then adds the list's frame. Measuring at each opening takes in changed entries and fonts.
int WideListComboBox::entryWidth(int row) const
{
    const QAbstractItemView* list = view();
    QStyleOptionMenuItem item;
    item.initFrom(list);
    item.menuItemType = QStyleOptionMenuItem::Normal;
    item.text = itemText(row);
    item.icon = itemIcon(row);
    // As the combo's menu delegate measures its icon column.
    item.maxIconWidth = iconSize().width() + 4;
    item.font = list->font();
    const QFontMetrics metrics(item.font);
    const QSize text(metrics.horizontalAdvance(item.text), metrics.height());
    return list->style()->sizeFromContents(QStyle::CT_MenuItem, &item, text, list).width();
}

void WideListComboBox::showPopup()
{
    QAbstractItemView* list = view();
    int widest = 0;
    for (int row = 0; row < count(); ++row)
        widest = std::max(widest, entryWidth(row));
    int frame = 2 * list->frameWidth();
    // Only a list with more rows than it may show at once loses width to a scroll bar.
    if (count() > maxVisibleItems())
        frame += list->verticalScrollBar()->sizeHint().width();
    list->setMinimumWidth(widest + frame);
    QComboBox::showPopup();
}
