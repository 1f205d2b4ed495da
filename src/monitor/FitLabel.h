// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QLabel>

// A label of a fixed place that always shows whole letters: its font is made small enough for a
// line to fit its height, and a text that is still too long ends in "…" where it is cut. text()
// stays the whole text, for a screen reader too.
class FitLabel : public QLabel {
    Q_OBJECT
public:
    explicit FitLabel(QWidget* parent = nullptr);

    // The text as it is drawn: elided, one line per row for a wrapping label.
    QStringList shownLines() const;
    // The font it is drawn in: the largest, up to the label's own, whose line fits its height.
    QFont fittedFont() const;

protected:
    void paintEvent(QPaintEvent* event) override;
};
