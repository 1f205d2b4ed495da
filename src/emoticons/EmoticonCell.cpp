#include "EmoticonCell.h"

#include <QMouseEvent>

void EmoticonCell::mousePressEvent(QMouseEvent* event)
{
    event->accept();
    emit pressed(event->button());
}
