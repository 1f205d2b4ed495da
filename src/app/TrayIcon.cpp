// SPDX-License-Identifier: GPL-3.0-or-later
#include "TrayIcon.h"

#include "Language.h"
#include "ResourcePicture.h"

#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QTimer>

namespace {
// Drawn when the artwork is not in the resources: a disc whose ring widens frame by frame.
QPixmap placeholderFrame(int frame, int size)
{
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = size;
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x2d, 0x6c, 0xdf));
    p.drawEllipse(QRectF(s * 0.3, s * 0.3, s * 0.4, s * 0.4));
    QPen ring(QColor(0x2d, 0x6c, 0xdf, 220 - frame * 60));
    ring.setWidthF(qMax(1.0, s / 11));
    p.setPen(ring);
    p.setBrush(Qt::NoBrush);
    const qreal r = s * (0.22 + 0.09 * frame);
    p.drawEllipse(QPointF(s / 2, s / 2), r, r);
    return pm;
}

QIcon loadFrame(int frame)
{
    QIcon icon;
    const QString base = QStringLiteral(":/images/tray%1").arg(frame);
    for (const QString& suffix : {QStringLiteral("-16"), QString(), QStringLiteral("-32")}) {
        const QPixmap pm = ResourcePicture::pixmap(base + suffix + QStringLiteral(".png"));
        if (!pm.isNull())
            icon.addPixmap(pm);
    }
    if (icon.isNull()) {
        for (int size : {16, 22, 32})
            icon.addPixmap(placeholderFrame(frame, size));
    }
    return icon;
}
} // namespace

TrayIcon::Reaction TrayIcon::reactionFor(QSystemTrayIcon::ActivationReason reason, bool hostedOverDBus)
{
    switch (reason) {
    case QSystemTrayIcon::DoubleClick:
        return Reaction::Restore;
    case QSystemTrayIcon::Trigger:
        // On X11 this is the press of every click, the first of a double click included.
        return hostedOverDBus ? Reaction::Restore : Reaction::None;
    default:
        // A right click opens the context menu without us; opening it here too would show it twice.
        return Reaction::None;
    }
}

std::optional<bool> TrayIcon::availableOverride;

bool TrayIcon::available()
{
    return availableOverride.value_or(QSystemTrayIcon::isSystemTrayAvailable());
}

TrayIcon::TrayIcon(QObject* parent)
    : QObject(parent)
{
    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(1000);
    connect(Timer1, &QTimer::timeout, this, &TrayIcon::tick);
}

void TrayIcon::setContextMenu(QMenu* menu)
{
    m_menu = menu;
    if (m_icon)
        m_icon->setContextMenu(menu);
}

bool TrayIcon::hostedOverDBus() const
{
    const QMenu* menu = m_icon ? m_icon->contextMenu() : nullptr;
    return menu && const_cast<QMenu*>(menu)->platformMenu();
}

QSystemTrayIcon* TrayIcon::icon()
{
    // Made when first needed: finding out which notification area there is costs the start-up
    // calls on the bus, and most sessions never minimise at all.
    if (!m_icon) {
        m_icon = new QSystemTrayIcon(this);
        connect(m_icon, &QSystemTrayIcon::activated, this, &TrayIcon::onActivated);
        if (m_menu)
            m_icon->setContextMenu(m_menu);
        m_icon->setToolTip(toolTipText());
    }
    return m_icon;
}

void TrayIcon::add()
{
    QSystemTrayIcon* shown = icon();
    shown->setIcon(frame(0));
    shown->setToolTip(toolTipText());
    Timer1->start();
    shown->show();
    m_shown = true;
}

void TrayIcon::remove()
{
    Timer1->stop();
    if (m_icon)
        m_icon->hide();
    m_shown = false;
}

void TrayIcon::tick()
{
    // A tick that slipped in after the window came back must not animate its icon.
    if (!m_shown)
        return;
    const int shown = m_iconFrame;
    m_iconFrame = (m_iconFrame + 1) % frameCount;
    const QIcon picture = frame(shown);
    icon()->setIcon(picture);
    emit frameShown(shown, picture);
}

QIcon TrayIcon::frame(int i) const
{
    if (i < 0 || i >= frameCount)
        return QIcon();
    // Read when first shown, and kept: the window shows the same frame the icon does.
    if (m_frames[i].isNull())
        m_frames[i] = loadFrame(i);
    return m_frames[i];
}

QIcon TrayIcon::currentIcon() const
{
    return m_icon ? m_icon->icon() : QIcon();
}

QString TrayIcon::toolTip() const
{
    return m_icon ? m_icon->toolTip() : toolTipText();
}

void TrayIcon::setStanding(const QString& line)
{
    m_standing = line;
    if (m_icon)
        m_icon->setToolTip(toolTipText());
}

// Plain text whatever the line holds: a tool tip is taken for markup only when its first line
// looks like markup, and the first line is the program's name. The tool tip reads left to
// right, so an Arabic line is set apart to read right to left.
QString TrayIcon::toolTipText() const
{
    if (m_standing.isEmpty())
        return resText(101);
    return resText(101) + u'\n' + (isArabic() ? QChar(0x2067) + m_standing + QChar(0x2069) : m_standing);
}

void TrayIcon::onActivated(QSystemTrayIcon::ActivationReason reason)
{
    if (reactionFor(reason, hostedOverDBus()) == Reaction::Restore)
        emit restoreRequested();
}
