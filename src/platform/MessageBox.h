#pragma once

#include <QList>
#include <QString>

class QWidget;

// Message boxes by their classic numeric flags: 48 exclamation, 64 information, and the
// right-to-left pair 1572864 (right-aligned text 524288 + right-to-left reading 1048576).
namespace MessageBox {

enum Flags : int {
    OkOnly = 0,
    Exclamation = 48,
    Information = 64,
    RightAlign = 524288,
    RtlReading = 1048576,
    RightToLeft = RightAlign | RtlReading,
};

struct Shown {
    QString text;
    QString title;
    int flags = 0;
};

// Shows a modal box with an OK button.
void show(QWidget* parent, const QString& text, int flags, const QString& title);

// While recording, boxes are noted instead of shown, so tests never block on one.
void setRecording(bool on);
QList<Shown> takeRecorded();

} // namespace MessageBox
