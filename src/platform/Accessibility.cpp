// SPDX-License-Identifier: GPL-3.0-or-later
#include "Accessibility.h"

#include <QAccessibleWidget>
#include <QCoreApplication>
#include <QHash>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QWidget>

namespace {

// Gives controls a role and a press action that screen readers understand. setRole fills a table
// by class name and installs one factory; when Qt asks for a widget's interface, the factory looks
// the class up and builds a plain widget interface or, for a Button, one whose press is sent to
// the control as a Space key. Announcer enters itself in the same table as a notification and is
// hidden and shown again for each line. A role has to be set before the widget's interface is
// first asked for, because Qt keeps the interface it has made.
QHash<QString, QAccessible::Role>& roles()
{
    static QHash<QString, QAccessible::Role> table;
    return table;
}

class PressableWidget : public QAccessibleWidget {
public:
    using QAccessibleWidget::QAccessibleWidget;

    QStringList actionNames() const override
    {
        return QStringList{pressAction()} + QAccessibleWidget::actionNames();
    }

    void doAction(const QString& name) override
    {
        if (name != pressAction()) {
            QAccessibleWidget::doAction(name);
            return;
        }
        // Later, from the event loop: the reader's call must not wait on whatever the press opens.
        QPointer<QWidget> target = widget();
        QMetaObject::invokeMethod(target, [target] {
            if (!target)
                return;
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
            QCoreApplication::sendEvent(target, &press);
            // The key press may have deleted the control, so the guarded pointer is tested again
            // before the release is sent.
            if (target) {
                QKeyEvent release(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
                QCoreApplication::sendEvent(target, &release);
            }
        }, Qt::QueuedConnection);
    }
};

QAccessibleInterface* factory(const QString& className, QObject* object)
{
    const auto it = roles().constFind(className);
    auto* widget = qobject_cast<QWidget*>(object);
    // Null for a class not in the table leaves the widget to Qt's other factories.
    if (it == roles().constEnd() || !widget)
        return nullptr;
    if (*it == QAccessible::Button)
        return new PressableWidget(widget, QAccessible::Button);
    return new QAccessibleWidget(widget, *it);
}

} // namespace

namespace Accessibility {

void setRole(const char* className, QAccessible::Role role)
{
    static bool installed = false;
    if (!installed) {
        installed = true;
        QAccessible::installFactory(factory);
    }
    roles().insert(QLatin1String(className), role);
}

void paintFocusFrame(QWidget* control, bool focused)
{
    if (!focused)
        return;
    QPainter p(control);
    QPen pen(control->palette().color(QPalette::Highlight), 2);
    pen.setJoinStyle(Qt::MiterJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    // A pen 2 wide covers 1 on either side of its line, so the rectangle goes in by 1: on a
    // control 20 wide the left stroke covers 0 to 2 and the right one 18 to 20, with nothing cut
    // off.
    p.drawRect(QRectF(control->rect()).adjusted(1, 1, -1, -1));
}

} // namespace Accessibility

Announcer::Announcer(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("Announcer"));
    Accessibility::setRole("Announcer", QAccessible::Notification);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    setGeometry(0, 0, 0, 0);
    hide();
}

void Announcer::announce(const QString& text)
{
    if (text.isEmpty())
        return;
    // Out and in again: every showing is news, the same line twice included.
    hide();
    setAccessibleName(text);
    show();
}
