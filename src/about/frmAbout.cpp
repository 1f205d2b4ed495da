// SPDX-License-Identifier: GPL-3.0-or-later
#include "frmAbout.h"

#include "CorvelloVersion.h"
#include "Language.h"
#include "Twips.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTimer>

namespace {
// 400 x 400 pixels of artwork inside a 2-pixel frame at 96 dpi (6060 twips a side); the artwork
// grows with the rest of the program's windows.
constexpr int artPixels = 400;
constexpr int frameLine = 2;

constexpr int openStep = 100;
constexpr int closeStep = 60;

// Stands in while the real artwork is missing from the resources, so the box still opens.
QPixmap placeholderArt(int side)
{
    QPixmap pm(side, side);
    QPainter p(&pm);
    QLinearGradient g(0, 0, 0, side);
    g.setColorAt(0, QColor(0x1f, 0x3a, 0x5f));
    g.setColorAt(1, QColor(0x4a, 0x7f, 0xb5));
    p.fillRect(pm.rect(), g);
    p.setPen(Qt::white);
    QFont f = p.font();
    f.setPixelSize(qMax(1, side * 44 / artPixels));
    f.setBold(true);
    p.setFont(f);
    const QString name = resText(101).isEmpty() ? QStringLiteral("Corvello") : resText(101);
    p.drawText(pm.rect(), Qt::AlignCenter, name);
    return pm;
}

QPixmap aboutArt(int side)
{
    QPixmap pm(QStringLiteral(":/images/about.png"));
    if (pm.isNull())
        return placeholderArt(side);
    if (pm.size() != QSize(side, side))
        pm = pm.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return pm;
}
} // namespace

frmAbout::frmAbout(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("frmAbout"));
    setModal(true);
    // The artwork carries no words: the title is where the name and version are found.
    setWindowTitle(fillIn(resText(500), QStringLiteral(CORVELLO_VERSION)));

    Picture1 = new QLabel(this);
    Picture1->setObjectName(QStringLiteral("Picture1"));
    Picture1->setFrameStyle(QFrame::Box | QFrame::Plain);
    Picture1->setLineWidth(frameLine);
    Picture1->setAlignment(Qt::AlignCenter);
    const int art = Twips::scaled(artPixels);
    Picture1->setPixmap(aboutArt(art));
    Picture1->setFixedSize(art + 2 * frameLine, art + 2 * frameLine);
    Picture1->move(0, 0);
    Picture1->installEventFilter(this);
    // The picture is the box's one control: it has the focus, and a click's keys.
    Picture1->setFocusPolicy(Qt::StrongFocus);
    Picture1->setAccessibleName(windowTitle());
    Picture1->setAccessibleDescription(resText(538));
    setFocusProxy(Picture1);

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(50);
    connect(Timer1, &QTimer::timeout, this, &frmAbout::tickOpen);

    Timer2 = new QTimer(this);
    Timer2->setObjectName(QStringLiteral("Timer2"));
    Timer2->setInterval(10);
    connect(Timer2, &QTimer::timeout, this, &frmAbout::tickClose);

    m_height = 0;
    applyHeight();
    centreHorizontally();
    centreVertically();
    Timer1->start();
}

int frmAbout::pictureHeightTwips() const
{
    return Twips::fromPixels(Picture1->height());
}

void frmAbout::tickOpen()
{
    const int p = pictureHeightTwips();
    if (p - m_height > openStep) {
        m_height += openStep;
        centreVertically();
    } else {
        // The last step leaves the top where it was: the open box stands a little low.
        m_height = p;
        Timer1->stop();
    }
    applyHeight();
}

void frmAbout::tickClose()
{
    if (m_height <= 0) {
        Timer2->stop();
        accept();
        return;
    }
    m_height = qMax(0, m_height - closeStep);
    centreVertically();
    applyHeight();
}

void frmAbout::Picture1_Click()
{
    Timer1->stop();
    Timer2->start();
}

void frmAbout::done(int result)
{
    // However the box goes away, nothing may go on moving a window that is no longer shown.
    Timer1->stop();
    Timer2->stop();
    QDialog::done(result);
}

bool frmAbout::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == Picture1 && event->type() == QEvent::MouseButtonRelease) {
        auto* me = static_cast<QMouseEvent*>(event);
        if (me->button() == Qt::LeftButton && Picture1->rect().contains(me->position().toPoint()))
            Picture1_Click();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void frmAbout::keyPressEvent(QKeyEvent* event)
{
    // From the keyboard the picture's click is Enter or Space, and Escape, since the box has no
    // close button: each starts the roll-up, which is the only way the box ends.
    switch (event->key()) {
    case Qt::Key_Escape:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        if (!event->isAutoRepeat())
            Picture1_Click();
        event->accept();
        return;
    default:
        QDialog::keyPressEvent(event);
    }
}

void frmAbout::showEvent(QShowEvent* event)
{
    // The box may have landed on another screen than the one it was built for.
    centreHorizontally();
    QDialog::showEvent(event);
}

QScreen* frmAbout::hostScreen() const
{
    if (!isVisible() && parentWidget() && parentWidget()->screen())
        return parentWidget()->screen();
    if (QScreen* s = screen())
        return s;
    return QGuiApplication::primaryScreen();
}

void frmAbout::applyHeight()
{
    // A window of no height is never mapped, and an unmapped box would not yet block its
    // parent: the strip keeps one pixel.
    resize(Picture1->width(), qMax(1, Twips::toPixels(m_height)));
}

void frmAbout::centreVertically()
{
    const QScreen* s = hostScreen();
    if (!s)
        return;
    const QRect g = s->geometry();
    const int screenTwips = Twips::fromPixels(g.height());
    int top = g.top() + Twips::toPixels((screenTwips - m_height) / 2.0);
    // A box taller than the work area (a high scale factor) grows down from the area's top.
    const QRect area = s->availableGeometry();
    if (Picture1->height() > area.height())
        top = qMax(top, area.top());
    move(x(), top);
}

void frmAbout::centreHorizontally()
{
    const QScreen* s = hostScreen();
    if (!s)
        return;
    const QRect g = s->geometry();
    int left = g.left() + (g.width() - Picture1->width()) / 2;
    const QRect area = s->availableGeometry();
    if (Picture1->width() > area.width())
        left = qMax(left, area.left());
    move(left, y());
}
