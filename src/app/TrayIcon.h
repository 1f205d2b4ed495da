#pragma once

#include <optional>

#include <QIcon>
#include <QObject>
#include <QPoint>
#include <QSystemTrayIcon>

#include <array>

class QTimer;

// The main window's notification-area icon while the window is hidden: an animation of three
// frames, one a second, that goes on from where the last stay in the tray stopped. A double
// click asks for the window back, a right click for its menu; nothing else reacts.
class TrayIcon : public QObject {
    Q_OBJECT
public:
    enum class Reaction { None, Restore, OpenMenu };
    static Reaction reactionFor(QSystemTrayIcon::ActivationReason reason);

    // Without a notification area the window must stay reachable some other way.
    static bool available();
    // Lets a test stand in for a desktop with (or without) a notification area.
    static std::optional<bool> availableOverride;

    static constexpr int frameCount = 3;

    explicit TrayIcon(QObject* parent = nullptr);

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

    QTimer* Timer1 = nullptr;

signals:
    void restoreRequested();
    void menuRequested(QPoint globalPos);
    void frameShown(int frame, const QIcon& icon);

private:
    void onActivated(QSystemTrayIcon::ActivationReason reason);

    QSystemTrayIcon* m_icon = nullptr;
    std::array<QIcon, frameCount> m_frames;
    int m_iconFrame = 0;
    bool m_shown = false;
};
