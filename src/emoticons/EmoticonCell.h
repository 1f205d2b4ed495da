#pragma once

#include <QLabel>

// One cell of the grid: reports every mouse press, with its button, as it happens.
class EmoticonCell : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;

signals:
    void pressed(Qt::MouseButton button);

protected:
    void mousePressEvent(QMouseEvent* event) override;
};
