// SPDX-License-Identifier: GPL-3.0-or-later
#include "StatusPanel.h"

#include "Accessibility.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QTextDocument>

// Clickable status panels, each a picture followed by a text, and the row that spreads them over a
// bar. The full text is kept apart from what the label shows, so that showText can cut it afresh
// from the original whenever the text, the mode or the label's width changes. Event filters bring
// in the resizes: an eliding panel watches its text label, and the row watches its bar. Mouse and
// keyboard clicks end in the same signal, which carries the panel's index.
StatusPanel::StatusPanel(int index, QWidget* parent)
    : QWidget(parent), m_index(index), m_picture(new QLabel(this)), m_text(new QLabel(this))
{
    setObjectName(QStringLiteral("Panel(%1)").arg(index));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(2, 0, 2, 0);
    layout->setSpacing(4);
    m_picture->hide();
    m_text->setTextFormat(Qt::PlainText);
    layout->addWidget(m_picture);
    layout->addWidget(m_text, 1);
    setCursor(Qt::PointingHandCursor);
    // A panel that opens something is a button to the keyboard and to a screen reader.
    Accessibility::setRole("StatusPanel", QAccessible::Button);
    setFocusPolicy(Qt::StrongFocus);
}

void StatusPanel::setText(const QString& text)
{
    m_full = text;
    showText();
    // The whole text even when the label shows a cut one, so a screen reader never reads the
    // ellipsis.
    setAccessibleName(text);
}

QString StatusPanel::text() const
{
    return m_full;
}

void StatusPanel::setElided(bool elided)
{
    if (elided == m_elided)
        return;
    m_elided = elided;
    // Ignored: the panel's width decides how much is shown, not the text's.
    m_text->setSizePolicy(elided ? QSizePolicy::Ignored : QSizePolicy::Preferred, QSizePolicy::Preferred);
    if (elided)
        m_text->installEventFilter(this);
    else
        m_text->removeEventFilter(this);
    // Removes the tool tip left from eliding, as showText does not touch it once the mode is off.
    setToolTip(QString());
    showText();
}

void StatusPanel::showText()
{
    if (!m_elided) {
        m_text->setText(m_full);
        return;
    }
    m_text->setText(m_text->fontMetrics().elidedText(m_full, Qt::ElideRight, m_text->contentsRect().width()));
    // The whole text, over the picture and the text alike, however much of it shows. As rich
    // text made from the plain one: a tool tip would otherwise take markup in the text for its own.
    setToolTip(m_full.isEmpty() ? QString() : Qt::convertFromPlainText(m_full));
}

bool StatusPanel::eventFilter(QObject* watched, QEvent* event)
{
    // Setting a shorter text here does not start a chain of resizes: under the Ignored policy the
    // label's width does not follow its text.
    if (watched == m_text && event->type() == QEvent::Resize)
        showText();
    return QWidget::eventFilter(watched, event);
}

void StatusPanel::setPicture(const QPixmap& picture)
{
    m_picture->setPixmap(picture);
    // A hidden label takes no room in the layout, so without a picture the text moves up to the
    // left margin.
    m_picture->setVisible(!picture.isNull());
}

void StatusPanel::setPictureName(const QString& name)
{
    m_picture->setAccessibleName(name);
}

void StatusPanel::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Enter on the number pad arrives with KeypadModifier set. With Ctrl, Shift or Alt held,
        // the key goes on to the base class instead.
        if (event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier) {
            emit PanelClick(m_index);
            return;
        }
        break;
    default:
        break;
    }
    QWidget::keyPressEvent(event);
}

void StatusPanel::paintEvent(QPaintEvent* event)
{
    QWidget::paintEvent(event);
    Accessibility::paintFocusFrame(this);
}

void StatusPanel::mouseReleaseEvent(QMouseEvent* event)
{
    // The release reaches the panel even when the pointer has left it, so dragging off before
    // letting go cancels the click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit PanelClick(m_index);
    QWidget::mouseReleaseEvent(event);
}

StatusPanelRow::StatusPanelRow(QWidget* bar) : QWidget(bar)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    // The filter reports only later changes, so the bar's present size is taken here.
    setGeometry(bar->rect());
    bar->installEventFilter(this);
}

void StatusPanelRow::add(StatusPanel* panel, int stretch)
{
    static_cast<QHBoxLayout*>(layout())->addWidget(panel, stretch);
}

bool StatusPanelRow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parent() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
}
