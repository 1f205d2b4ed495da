// SPDX-License-Identifier: GPL-3.0-or-later
#include "MirrorForm.h"

#include "DoEvents.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QWidget>

namespace {

// Left/right are kept absolute, so a right-to-left reading direction does not swap them a
// second time behind our back.
Qt::Alignment horizontal(TextAlign align)
{
    switch (align) {
    case TextAlign::Left:
        return Qt::AlignLeft | Qt::AlignAbsolute;
    case TextAlign::Right:
        return Qt::AlignRight | Qt::AlignAbsolute;
    case TextAlign::Center:
        return Qt::AlignHCenter;
    }
    return Qt::AlignLeft | Qt::AlignAbsolute;
}

TextAlign fromQt(Qt::Alignment a)
{
    if (a & Qt::AlignHCenter)
        return TextAlign::Center;
    if (a & Qt::AlignRight)
        return TextAlign::Right;
    return TextAlign::Left;
}

Qt::Alignment withHorizontal(Qt::Alignment current, TextAlign align)
{
    return (current & Qt::AlignVertical_Mask) | horizontal(align);
}

Qt::LayoutDirection inverted(Qt::LayoutDirection d)
{
    return d == Qt::RightToLeft ? Qt::LeftToRight : Qt::RightToLeft;
}

// Controls in creation order, children right after their container.
void collect(QWidget* parent, QList<QWidget*>& out)
{
    for (QObject* child : parent->children()) {
        auto* w = qobject_cast<QWidget*>(child);
        if (!w || w->isWindow() || w->objectName().startsWith(QLatin1String("qt_")))
            continue;
        out.append(w);
        // Composite Qt widgets (scroll areas, spin boxes) move as one piece.
        if (qobject_cast<QGroupBox*>(w) || w->property("corvelloContainer").toBool())
            collect(w, out);
    }
}

} // namespace

std::optional<TextAlign> controlAlignment(const QWidget* control)
{
    if (auto* l = qobject_cast<const QLabel*>(control))
        return fromQt(l->alignment());
    if (auto* e = qobject_cast<const QLineEdit*>(control))
        return fromQt(e->alignment());
    if (auto* t = qobject_cast<const QTextEdit*>(control))
        return fromQt(t->document()->defaultTextOption().alignment());
    if (auto* p = qobject_cast<const QPlainTextEdit*>(control))
        return fromQt(p->document()->defaultTextOption().alignment());
    return std::nullopt;
}

void setControlAlignment(QWidget* control, TextAlign align)
{
    if (auto* l = qobject_cast<QLabel*>(control)) {
        l->setAlignment(withHorizontal(l->alignment(), align));
    } else if (auto* e = qobject_cast<QLineEdit*>(control)) {
        e->setAlignment(withHorizontal(e->alignment(), align));
    } else if (auto* t = qobject_cast<QTextEdit*>(control)) {
        QTextOption opt = t->document()->defaultTextOption();
        opt.setAlignment(withHorizontal(opt.alignment(), align));
        t->document()->setDefaultTextOption(opt);
    } else if (auto* p = qobject_cast<QPlainTextEdit*>(control)) {
        QTextOption opt = p->document()->defaultTextOption();
        opt.setAlignment(withHorizontal(opt.alignment(), align));
        p->document()->setDefaultTextOption(opt);
    }
}

void autoSize(QLabel* label)
{
    const QRect before = label->geometry();
    label->adjustSize();
    if (controlAlignment(label) == TextAlign::Right) {
        QRect g = label->geometry();
        g.moveRight(before.right());
        label->setGeometry(g);
    }
}

void MirrorForm(QWidget* window)
{
    if (!window)
        return;
    QPointer<QWidget> guard(window);
    QList<QWidget*> found;
    collect(window, found);
    // Guarded from the start: a handler that runs in one of the pauses below may destroy any
    // control not yet reached.
    QList<QPointer<QWidget>> controls;
    // Each control has its own reading direction; read them all before any change, since a
    // container's new direction would otherwise pass on to children that never set their own.
    QList<Qt::LayoutDirection> directions;
    for (QWidget* c : found) {
        controls.append(c);
        directions.append(c->layoutDirection());
    }
    for (qsizetype i = 0; i < controls.size(); ++i) {
        QWidget* control = controls.at(i);
        if (!control)
            continue;
        if (QWidget* container = control->parentWidget()) {
            const int width = container->width();
            QRect g = control->geometry();
            g.moveLeft(width - g.left() - g.width());
            control->setGeometry(g);
        }
        if (auto align = controlAlignment(control)) {
            if (*align != TextAlign::Center)
                setControlAlignment(control, *align == TextAlign::Left ? TextAlign::Right : TextAlign::Left);
        }
        control->setLayoutDirection(inverted(directions.at(i)));
        if (!DoEvents(guard))
            return;
    }
    window->setLayoutDirection(inverted(window->layoutDirection()));
}
