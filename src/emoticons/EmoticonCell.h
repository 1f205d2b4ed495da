// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QLabel>

// One cell of the grid: reports every mouse press, with its button, as it happens. From the
// keyboard, Space (or Enter) is a left press and Delete (or Backspace) a right one.
class EmoticonCell : public QLabel {
    Q_OBJECT
public:
    explicit EmoticonCell(QWidget* parent = nullptr);

signals:
    void pressed(Qt::MouseButton button);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
};
