// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>

class QLabel;

// One panel of the main window's status bar: a picture, a text, and a click.
class StatusPanel : public QWidget {
    Q_OBJECT
public:
    StatusPanel(int index, QWidget* parent = nullptr);
    int index() const { return m_index; }
    void setText(const QString& text);
    // The whole text, however much of it the panel shows.
    QString text() const;
    void setPicture(const QPixmap& picture);
    // What a screen reader calls the picture in front of the text.
    void setPictureName(const QString& name);
    // A text wider than the panel is cut with an ellipsis; the whole of it is the panel's tool tip.
    void setElided(bool elided);

signals:
    void PanelClick(int index);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    // Enter or Space on the focused panel is its click.
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showText();

    int m_index;
    QLabel* m_picture;
    QLabel* m_text;
    QString m_full;
    bool m_elided = false;
};

// The panels of a status bar, laid out over the whole bar: the bar's own layout keeps a few
// pixels above and below its items, and a line of text is taller than what is left of a bar of
// the window's height.
class StatusPanelRow : public QWidget {
    Q_OBJECT
public:
    explicit StatusPanelRow(QWidget* bar);
    // stretch as QBoxLayout's.
    void add(StatusPanel* panel, int stretch);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

