// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QComboBox>

class QStyleOptionMenuItem;

// A combo box whose list drops down as wide as its longest entry needs. Styles that draw the
// list as a menu (Fusion) give each entry a menu item's margins, which a narrow box leaves no
// room for: "Appear Offline" would read "Appear…ffline". The box itself shows its entry's text
// whole too: where the text and the picture do not both fit, the picture gives way.
class WideListComboBox : public QComboBox {
public:
    using QComboBox::QComboBox;

    void showPopup() override;
    // The width the list's entry at row needs to be drawn whole.
    int entryWidth(int row) const;
    // Whether the box shows the entry at row with its picture beside the text, and the width
    // its text then has.
    bool pictureBesideText(int row) const;
    int textRoom(int row) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QRect field() const;
};
