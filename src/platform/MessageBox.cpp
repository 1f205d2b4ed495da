#include "MessageBox.h"

#include "CentreOnScreen.h"

#include <QLabel>
#include <QMessageBox>
#include <QTimer>

namespace {
bool recording = false;
QList<MessageBox::Shown> recorded;
}

namespace MessageBox {

void show(QWidget* parent, const QString& text, int flags, const QString& title)
{
    if (recording) {
        recorded.append({text, title, flags});
        return;
    }
    QMessageBox box(parent);
    box.setWindowTitle(title);
    // Texts come from the messenger too; never let them be read as markup.
    box.setTextFormat(Qt::PlainText);
    box.setText(text);
    const int icon = flags & 0x70;
    box.setIcon(icon == Exclamation ? QMessageBox::Warning
                : icon == Information ? QMessageBox::Information
                                      : QMessageBox::NoIcon);
    box.setStandardButtons(QMessageBox::Ok);
    if (flags & RtlReading)
        box.setLayoutDirection(Qt::RightToLeft);
    if (flags & RightAlign) {
        if (auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label")))
            label->setAlignment(Qt::AlignRight | Qt::AlignAbsolute | Qt::AlignVCenter);
    }
    // Qt places the box before the window manager has framed it.
    QTimer::singleShot(0, &box, [&box] { keepOnScreen(&box); });
    box.exec();
}

void setRecording(bool on)
{
    recording = on;
    recorded.clear();
}

QList<Shown> takeRecorded()
{
    return std::exchange(recorded, {});
}

} // namespace MessageBox
