#include "StatusPanel.h"

#include <QHBoxLayout>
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
}

void StatusPanel::setText(const QString& text)
{
    m_text->setText(text);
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

void StatusPanel::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit PanelClick(m_index);
    QWidget::mouseReleaseEvent(event);
}
