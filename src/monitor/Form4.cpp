// SPDX-License-Identifier: GPL-3.0-or-later
#include "Form4.h"

#include "Accessibility.h"
#include "AlertSound.h"
#include "FitLabel.h"
#include "Language.h"
#include "Twips.h"

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QTimer>

namespace {

// Every popup object still in existence, oldest first, ended ones included until deleted.
QList<Form4*>& instances()
{
    static QList<Form4*> popups;
    return popups;
}

QLabel* label(QWidget* parent, const char* name, int left, int top, int width, int height)
{
    auto* l = new FitLabel(parent);
    l->setObjectName(QLatin1String(name));
    l->setGeometry(Twips::rect(left, top, width, height));
    // Names and addresses come from other people: never markup, never a link.
    l->setTextFormat(Qt::PlainText);
    l->setTextInteractionFlags(Qt::NoTextInteraction);
    // The popup is never mirrored: an Arabic text starts at the left like any other.
    l->setAlignment(Qt::AlignLeft | Qt::AlignAbsolute | Qt::AlignTop);
    return l;
}

QTimer* timer(QObject* parent, const char* name, int interval)
{
    auto* t = new QTimer(parent);
    t->setObjectName(QLatin1String(name));
    t->setInterval(interval);
    return t;
}

// The face is 148 x 120 pixels at 96 dpi and grows with the text that lies on it.
QPixmap background()
{
    const QSize size = Twips::scaled(QSize(148, 120));
    QPixmap p(QStringLiteral(":/images/popup.png"));
    if (p.isNull()) {
        p = QPixmap(size);
        p.fill(QColor(230, 238, 250));
    } else if (p.size() != size) {
        p = p.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    return p;
}

QCursor handCursor()
{
    const QPixmap p(QStringLiteral(":/images/hand.png"));
    return p.isNull() ? QCursor(Qt::PointingHandCursor) : QCursor(p, 5, 1);
}

void setTextColour(QLabel* l, const QColor& c)
{
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, c);
    l->setPalette(pal);
}

// The work area of the primary screen: the desktop minus panels and docks.
QRect workArea()
{
    QScreen* s = QGuiApplication::primaryScreen();
    return s ? s->availableGeometry() : QRect(0, 0, 1024, 768);
}

} // namespace

Form4::Form4()
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus
                           | Qt::NoDropShadowWindowHint),
      Picture1(new QLabel(this)),
      Image1(new QLabel(Picture1)),
      lblState(label(Picture1, "lblState", 480, 170, 1410, 195)),
      lblNickname(label(Picture1, "lblNickname", 120, 480, 1815, 585)),
      lblEmail(label(Picture1, "lblEmail", 120, 1220, 1995, 255)),
      Timer1(timer(this, "Timer1", 30)),
      Timer2(timer(this, "Timer2", 7000)),
      Timer3(timer(this, "Timer3", 30))
{
    setObjectName(QStringLiteral("Form4"));
    // A screen reader lists the popup as a notification under the program's name.
    Accessibility::setRole("Form4", QAccessible::Notification);
    setWindowTitle(resText(101));
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_X11DoNotAcceptFocus);
    setFocusPolicy(Qt::NoFocus);

    Picture1->setObjectName(QStringLiteral("Picture1"));
    Picture1->setPixmap(background());
    Picture1->move(0, 0);
    Picture1->adjustSize();
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setGeometry(Twips::rect(120, 120, 240, 240));
    // The face is a fixed picture, so every text on it has a fixed colour too: a desktop's dark
    // palette would otherwise put its light text on the light body.
    setTextColour(lblState, Qt::white);
    setTextColour(lblNickname, QColor(0, 0, 255));
    setTextColour(lblEmail, QColor(0, 0, 0));
    lblNickname->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    lblNickname->setWordWrap(true);
    lblNickname->setCursor(handCursor());
    // The three texts stay empty until the monitor fills them, which it does before the popup shows.

    connect(Timer1, &QTimer::timeout, this, &Form4::Timer1_Timer);
    connect(Timer2, &QTimer::timeout, this, &Form4::Timer2_Timer);
    connect(Timer3, &QTimer::timeout, this, &Form4::Timer3_Timer);

    Form_Load();
    instances().append(this);
}

Form4::~Form4()
{
    instances().removeAll(this);
}

QList<Form4*> Form4::livePopups()
{
    QList<Form4*> out;
    for (Form4* p : instances()) {
        if (!p->m_ended)
            out.append(p);
    }
    return out;
}

void Form4::discardAll()
{
    const QList<Form4*> all = instances();
    for (Form4* p : all)
        delete p;
}

void Form4::Form_Load()
{
    m_width = Twips::fromPixels(Picture1->width());
    m_height = 0;
    const int pictureHeight = Twips::fromPixels(Picture1->height());
    const QRect area = workArea();
    const int areaRight = area.x() + area.width();
    const int areaBottom = area.y() + area.height();

    // The newest popup still on screen; its bottom never moves, so the new one rises from one
    // picture height above it. One whose bottom is out of reach near the top of the screen
    // leaves the new popup to start over at the bottom of the work area.
    const QList<Form4*> onScreen = livePopups();
    const Form4* newest = onScreen.isEmpty() ? nullptr : onScreen.constLast();
    const int newestBottom = newest ? newest->placedRect().bottom() + 1 : 0;
    if (newestBottom != 0 && newestBottom > 225)
        m_top = Twips::fromPixels(newestBottom) - pictureHeight;
    else
        m_top = Twips::fromPixels(areaBottom) - m_height;
    m_left = Twips::fromPixels(areaRight) - m_width - 250;
    apply();

    const QString file = AlertSound::soundFile();
    // Asynchronous, and silent when it cannot play: a missing sound device never holds the popup,
    // nor does something else in the sound file's place, which is not played at all.
    if (AlertSound::LoadDataIntoFile(AlertSound::resourceId, file))
        AlertSound::play(file);

    Timer1->start();
}

QRect Form4::placedRect() const
{
    const int top = Twips::toPixels(m_top);
    const int bottom = Twips::toPixels(m_top + m_height);
    return QRect(Twips::toPixels(m_left), top, Twips::toPixels(m_width), bottom - top);
}

void Form4::setVisible(bool visible)
{
    if (visible) {
        // Filled by now: what the popup says, in one line.
        const QString summary = lblNickname->text() + QStringLiteral(" ") + lblEmail->text() + QStringLiteral(": ")
                                + lblState->text();
        setAccessibleName(summary);
        Picture1->setAccessibleName(summary);
        Image1->setAccessibleName(lblState->text());
    }
    m_wanted = visible;
    QWidget::setVisible(visible && !m_ended && placedRect().height() > 0);
}

void Form4::apply()
{
    const QRect r = placedRect();
    if (r.height() > 0)
        setGeometry(r);
    const bool show = m_wanted && !m_ended && r.height() > 0;
    if (show != isVisible())
        QWidget::setVisible(show);
}

void Form4::Timer1_Timer()
{
    if (m_height >= Twips::fromPixels(Picture1->height())) {
        Timer1->stop();
        Timer2->start();
        return;
    }
    m_height += 100;
    m_top -= 100;
    apply();
}

void Form4::Timer2_Timer()
{
    Timer3->start();
    Timer2->stop();
}

void Form4::Timer3_Timer()
{
    if (m_height > 0) {
        m_height -= 100;
        m_top += 100;
        apply();
        return;
    }
    AlertSound::removeSoundFile();
    Timer3->stop();
    unload();
}

void Form4::unload()
{
    if (m_ended)
        return;
    m_ended = true;
    Timer1->stop();
    Timer2->stop();
    Timer3->stop();
    QWidget::setVisible(false);
    deleteLater();
}
