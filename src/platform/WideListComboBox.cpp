// SPDX-License-Identifier: GPL-3.0-or-later
#include "WideListComboBox.h"

#include <QAbstractItemView>
#include <QScrollBar>
#include <QStyleOptionComboBox>
#include <QStyleOptionMenuItem>
#include <QStylePainter>

#include <algorithm>

// Asks the list's own style for the size of a menu item holding this entry, so the margins, icon
// column and font are those the popup is drawn with.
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
    // initFrom() leaves the item's own font alone, so it is set here, and the text is measured
    // with that same font.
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
    // The scroll bar takes its width from the entries only when there are more of them than the
    // popup shows at once.
    if (count() > maxVisibleItems())
        frame += list->verticalScrollBar()->sizeHint().width();
    // Set before the base class lays out the popup, and worked out afresh each time, so changed
    // entries or fonts are followed.
    list->setMinimumWidth(widest + frame);
    QComboBox::showPopup();
}

QRect WideListComboBox::field() const
{
    QStyleOptionComboBox option;
    initStyleOption(&option);
    return style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
}

// As the styles draw the box's label: the picture and a gap of 4 before the text, which keeps
// a pixel clear at either end.
bool WideListComboBox::pictureBesideText(int row) const
{
    // Row -1, an empty selection, ends here too.
    if (row < 0 || row >= count() || itemIcon(row).isNull())
        return false;
    // With a field of 100 and a picture of 16, text up to 100 - 2 - 16 - 4 = 78 pixels keeps its
    // picture.
    return fontMetrics().horizontalAdvance(itemText(row)) <= field().width() - 2 - iconSize().width() - 4;
}

int WideListComboBox::textRoom(int row) const
{
    return field().width() - 2 - (pictureBesideText(row) ? iconSize().width() + 4 : 0);
}

void WideListComboBox::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    painter.setPen(palette().color(QPalette::Text));
    QStyleOptionComboBox option;
    initStyleOption(&option);
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    // Only this option loses the picture; the entry keeps it in the list.
    if (!pictureBesideText(currentIndex()))
        option.currentIcon = QIcon();
    painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}
