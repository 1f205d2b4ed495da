// SPDX-License-Identifier: GPL-3.0-or-later
#include "FitLabel.h"

#include <QPainter>
#include <QTextLayout>

// Draws a label's text shrunk and cut to fit its contents rectangle. Painting takes the font from
// fittedFont and the rows from shownLines, which calls fittedFont itself, so measuring and drawing
// agree. Nothing is cached.
FitLabel::FitLabel(QWidget* parent) : QLabel(parent) {}

QFont FitLabel::fittedFont() const
{
    QFont f = font();
    // A font sized in pixels reports -1 points, so the search then starts at 8.
    const qreal start = f.pointSizeF() > 0 ? f.pointSizeF() : 8;
    // If no size fits, the last one tried stays; a start below 4 is left unchanged.
    for (qreal size = start; size >= 4; size -= 0.5) {
        f.setPointSizeF(size);
        if (QFontMetrics(f).height() <= contentsRect().height())
            break;
    }
    return f;
}

QStringList FitLabel::shownLines() const
{
    const QFont f = fittedFont();
    const QFontMetrics fm(f);
    const QRect area = contentsRect();
    const QString all = text();
    if (!wordWrap())
        return {fm.elidedText(all, Qt::ElideRight, area.width())};

    // A height of 40 with a spacing of 15 gives 2 rows; at least one is kept even when none fits.
    const int rows = qMax(1, area.height() / fm.lineSpacing());
    QTextLayout layout(all, f);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    QStringList lines;
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(area.width());
        if (lines.size() == rows - 1) {
            // The last row that fits takes the rest, elided.
            lines.append(fm.elidedText(all.mid(line.textStart()).simplified(), Qt::ElideRight, area.width()));
            break;
        }
        lines.append(all.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    return lines;
}

void FitLabel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QFont f = fittedFont();
    p.setFont(f);
    p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, foregroundRole()));
    const QFontMetrics fm(f);
    const QRect area = contentsRect();
    // Vertical alignment is dropped because rows are stacked from the top; AlignAbsolute keeps
    // left as left in right-to-left layouts.
    const Qt::Alignment horizontal = alignment() & (Qt::AlignHorizontal_Mask | Qt::AlignAbsolute);
    int top = area.top();
    for (const QString& line : shownLines()) {
        p.drawText(QRect(area.left(), top, area.width(), fm.height()), horizontal | Qt::AlignTop | Qt::TextSingleLine,
                   line);
        top += fm.lineSpacing();
    }
}
