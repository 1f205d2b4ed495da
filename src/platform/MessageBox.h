// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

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

// Shows a modal box with an OK button. It is kept inside its screen's work area.
void show(QWidget* parent, const QString& text, int flags, const QString& title);

// Entries that come from outside (addresses, a messenger's reasons), under a heading.
struct Listing {
    QString heading;
    QStringList entries;
};
// The most entries a box lists, all its listings together.
constexpr int mostListed = 20;
// A box that lists entries, however many: the first of each listing, at most `most` in all,
// one a line and cut to a line's length, and for a listing with more, `more` with %1 for how
// many are left out. Fewer are listed when the box would not fit its screen's work area.
void showListing(QWidget* parent, const QList<Listing>& listings, const QString& more, int flags, const QString& title,
                 int most = mostListed);
// The text such a box shows with at most `most` entries.
QString listingText(const QList<Listing>& listings, const QString& more, int most);

// While recording, boxes are noted instead of shown, so tests never block on one.
void setRecording(bool on);
QList<Shown> takeRecorded();

} // namespace MessageBox
