// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QObject>
#include <QPointer>

class QWidget;

// Controls laid out in rows and columns that take one place in the Tab order: the arrow keys
// move between them, and Tab leaves for the next control of the window. The one that had the
// focus last is where Tab comes back to. Rows may have holes (null).
class KeyGrid : public QObject {
    Q_OBJECT
public:
    KeyGrid(const QList<QList<QWidget*>>& rows, QWidget* current, QObject* parent);

    QWidget* current() const { return m_current; }
    void setCurrent(QWidget* control);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool find(const QWidget* control, int& row, int& column) const;
    void move(QWidget* from, int rowStep, int columnStep);

    QList<QList<QWidget*>> m_rows;
    QPointer<QWidget> m_current;
};
