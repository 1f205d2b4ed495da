// SPDX-License-Identifier: GPL-3.0-or-later
#include "MessageBox.h"

#include "CentreOnScreen.h"

#include <QLabel>
#include <QLayout>
#include <QMessageBox>
#include <QScreen>
#include <QShowEvent>
#include <QTimer>

#include <algorithm>
#include <functional>

namespace {
bool recording = false;
QList<MessageBox::Shown> recorded;

// An entry from outside on one line of its own, never longer than a box is wide.
constexpr int longestEntry = 150;

QString oneLine(QString entry)
{
    for (QChar& c : entry) {
        if (c == u'\r' || c == u'\n' || c == QChar(0x2028) || c == QChar(0x2029))
            c = u' ';
    }
    if (entry.size() > longestEntry)
        entry = entry.left(longestEntry - 1) + QChar(0x2026);
    return entry;
}

// A box that stays inside its screen's work area: a list in it is shortened until the box fits,
// and the box is moved in where it would hang over an edge.
class FittingBox : public QMessageBox {
public:
    using QMessageBox::QMessageBox;
    // The text with at most n entries; none for a box with a text of fixed length.
    std::function<QString(int)> textFor;
    int most = 0;

protected:
    void showEvent(QShowEvent* event) override
    {
        QMessageBox::showEvent(event);
        QScreen* s = screen();
        if (!s)
            return;
        const QRect area = s->availableGeometry();
        // The window manager's frame is not known before the box is mapped; allow for a title bar
        // and the borders.
        const int frame = std::max(frameGeometry().height() - height(), 48);
        const int sides = std::max(frameGeometry().width() - width(), 8);
        // On a small screen the box lets its text run as wide as the screen, and its margins
        // beyond: narrower, the text wraps onto more lines.
        const auto narrow = [&] {
            const int widest = area.width() - sides;
            if (width() > widest)
                setFixedSize(widest, layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(widest) : height());
        };
        narrow();
        while (textFor && most > 0 && height() + frame > area.height()) {
            most = most > 4 ? most * 3 / 4 : most - 1;
            setText(textFor(most));
            narrow();
        }
        QRect g = frameGeometry();
        g.setSize({width() + sides, height() + frame});
        g.moveLeft(std::clamp(g.left(), area.left(), std::max(area.left(), area.right() + 1 - g.width())));
        g.moveTop(std::clamp(g.top(), area.top(), std::max(area.top(), area.bottom() + 1 - g.height())));
        if (g.topLeft() != frameGeometry().topLeft())
            move(g.topLeft());
    }
};

void exec(QWidget* parent, const QString& text, int flags, const QString& title, std::function<QString(int)> textFor,
          int most)
{
    FittingBox box(parent);
    box.setWindowTitle(title);
    // Texts come from the messenger too; never let them be read as markup.
    box.setTextFormat(Qt::PlainText);
    box.setText(text);
    box.textFor = std::move(textFor);
    box.most = most;
    const int icon = flags & 0x70;
    box.setIcon(icon == MessageBox::Exclamation   ? QMessageBox::Warning
                : icon == MessageBox::Information ? QMessageBox::Information
                                                  : QMessageBox::NoIcon);
    box.setStandardButtons(QMessageBox::Ok);
    if (flags & MessageBox::RtlReading)
        box.setLayoutDirection(Qt::RightToLeft);
    if (flags & MessageBox::RightAlign) {
        if (auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label")))
            label->setAlignment(Qt::AlignRight | Qt::AlignAbsolute | Qt::AlignVCenter);
    }
    // Qt places the box before the window manager has framed it.
    QTimer::singleShot(0, &box, [&box] { keepOnScreen(&box); });
    box.exec();
}
} // namespace

namespace MessageBox {

void show(QWidget* parent, const QString& text, int flags, const QString& title)
{
    if (recording) {
        recorded.append({text, title, flags});
        return;
    }
    exec(parent, text, flags, title, {}, 0);
}

QString listingText(const QList<Listing>& listings, const QString& more, int most)
{
    // Every listing gets its share in turn, so a short one is never crowded out by a long one.
    QList<qsizetype> shown(listings.size(), 0);
    for (bool gave = true; gave && most > 0;) {
        gave = false;
        for (qsizetype i = 0; i < listings.size() && most > 0; ++i) {
            if (shown[i] < listings.at(i).entries.size()) {
                ++shown[i];
                --most;
                gave = true;
            }
        }
    }
    QStringList lines;
    for (qsizetype i = 0; i < listings.size(); ++i) {
        const Listing& l = listings.at(i);
        if (l.entries.isEmpty())
            continue;
        if (!lines.isEmpty())
            lines << QString();
        lines << l.heading;
        for (qsizetype j = 0; j < shown[i]; ++j)
            lines << oneLine(l.entries.at(j));
        if (const qsizetype left = l.entries.size() - shown[i]; left > 0)
            lines << more.arg(left);
    }
    return lines.join(QStringLiteral("\r\n"));
}

void showListing(QWidget* parent, const QList<Listing>& listings, const QString& more, int flags, const QString& title,
                 int most)
{
    const auto textFor = [=](int n) { return listingText(listings, more, n); };
    if (recording) {
        recorded.append({textFor(most), title, flags});
        return;
    }
    exec(parent, textFor(most), flags, title, textFor, most);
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
