// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QLabel>

// A picture that stands for a button: it takes the focus, shows it with a frame, and counts as
// a button for a screen reader. What a click or a key does is up to whoever watches it.
class FocusPicture : public QLabel {
    Q_OBJECT
public:
    explicit FocusPicture(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};
