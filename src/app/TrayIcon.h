// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>

#include <QIcon>
#include <QObject>
#include <QPointer>
#include <QSystemTrayIcon>

#include <array>

class QMenu;
class QTimer;

// The main window's notification-area icon while the window is hidden: an animation of three
// frames, one a second, that goes on from where the last stay in the tray stopped. The window
// menu is its context menu. On an X11 tray a double click asks for the window back and a single
// click does nothing; where the desktop's own notification area hosts the icon over D-Bus, a
// click comes as a plain activation, never as a double click, so that one asks for the window.
class TrayIcon : public QObject {
    Q_OBJECT
public:
    enum class Reaction { None, Restore };
    static Reaction reactionFor(QSystemTrayIcon::ActivationReason reason, bool hostedOverDBus);

    // Without a notification area the window must stay reachable some other way.
    static bool available();
    // Lets a test stand in for a desktop with (or without) a notification area.
    static std::optional<bool> availableOverride;

    static constexpr int frameCount = 3;

    explicit TrayIcon(QObject* parent = nullptr);

    // Shown by Qt itself on a right click, or by the desktop's host from the exported copy.
    void setContextMenu(QMenu* menu);
    // True once Qt has handed the context menu to the platform's tray, which it does exactly
    // when the icon goes to a host over D-Bus rather than to an X11 tray.
    bool hostedOverDBus() const;

    void add();
    void remove();
    bool isShown() const { return m_shown; }

    // The frame the next tick shows; 0 at start and never reset.
    int iconFrame() const { return m_iconFrame; }
    void tick();

    // A null icon for an index outside 0..2.
    QIcon frame(int i) const;
    QIcon currentIcon() const;
    QString toolTip() const;
    // A line under the program's name in the tool tip, such as why the account is signed out;
    // empty for none.
    void setStanding(const QString& line);

    QTimer* Timer1 = nullptr;

signals:
    void restoreRequested();
    void frameShown(int frame, const QIcon& icon);

private:
    void onActivated(QSystemTrayIcon::ActivationReason reason);
    QString toolTipText() const;
    QSystemTrayIcon* icon();

    QSystemTrayIcon* m_icon = nullptr;
    QPointer<QMenu> m_menu;
    mutable std::array<QIcon, frameCount> m_frames;
    int m_iconFrame = 0;
    bool m_shown = false;
    QString m_standing;
};
