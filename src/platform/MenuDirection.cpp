// SPDX-License-Identifier: GPL-3.0-or-later
#include "MenuDirection.h"

#include <QCoreApplication>
#include <QPainter>
#include <QPointer>
#include <QStyleOptionMenuItem>
#include <QWidget>

// Draws menu items in the layout direction of the widget they are drawn for. Other elements, and
// menu items without a widget, go to the base style unchanged.
MenuDirectionStyle::MenuDirectionStyle(QObject* parent)
{
    setParent(parent);
}

void MenuDirectionStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                                     const QWidget* widget) const
{
    // Gives null for a missing option or one of another kind, which the test below catches.
    const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
    if (element != CE_MenuItem || !item || !widget) {
        QProxyStyle::drawControl(element, option, painter, widget);
        return;
    }
    QStyleOptionMenuItem directed(*item);
    directed.direction = widget->layoutDirection();
    // The text's alignment follows the painter's direction, not the option's.
    painter->save();
    painter->setLayoutDirection(directed.direction);
    QProxyStyle::drawControl(element, &directed, painter, widget);
    painter->restore();
}

void MenuDirectionStyle::applyTo(QWidget* widget)
{
    // One for every widget that needs it: each of its own would make a base style of its own,
    // at every start.
    static QPointer<MenuDirectionStyle> shared;
    if (!shared)
        shared = new MenuDirectionStyle(QCoreApplication::instance());
    widget->setStyle(shared);
}
