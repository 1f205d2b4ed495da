// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QProxyStyle>

// Menu items (menus and a combo box's list) drawn in the direction of the widget they belong
// to. Qt draws them in the program's direction, which stays left to right while each window is
// mirrored on its own, so an Arabic menu would stand left-aligned with its icons on the left.
class MenuDirectionStyle : public QProxyStyle {
public:
    explicit MenuDirectionStyle(QObject* parent);

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override;

    // Gives the widget (a menu or a combo box) this style, one shared by all of them and kept as
    // long as the application is.
    static void applyTo(QWidget* widget);
};
