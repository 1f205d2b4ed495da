#include "StatusPanel.h"

#include "Accessibility.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>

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
    m_text->setText(text);
    setAccessibleName(text);
}

QString StatusPanel::text() const
{
    return m_text->text();
}

void StatusPanel::setPicture(const QPixmap& picture)
{
    m_picture->setPixmap(picture);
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
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit PanelClick(m_index);
    QWidget::mouseReleaseEvent(event);
}
