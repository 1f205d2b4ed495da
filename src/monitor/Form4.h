// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>

class QLabel;
class QTimer;

// The notification popup: a borderless, top-most tool window that takes no focus. It places
// itself at the bottom right of the work area, or above the newest popup still on screen,
// starts its sound, slides up, holds, slides down and deletes itself. Places are kept in twips,
// like the window's design, and turned into pixels only when applied.
class Form4 : public QWidget {
    Q_OBJECT
public:
    // The load steps run here: placed, sound started, slide-in running, nothing visible yet.
    Form4();
    ~Form4() override;

    // Shows the popup; it stays unmapped while it has no height yet.
    void setVisible(bool visible) override;

    // The popups created and not yet ended, oldest first.
    static QList<Form4*> livePopups();
    // Ends every popup at once (the program is ending): no timer or window stays behind.
    static void discardAll();

    // Place and size in twips; the bottom edge never moves while the popup lives.
    int topTwips() const { return m_top; }
    int heightTwips() const { return m_height; }
    int leftTwips() const { return m_left; }
    int widthTwips() const { return m_width; }
    // The outer rectangle in pixels, as it is (or would be) on screen.
    QRect placedRect() const;

    // Timer ticks, public so that a life can be stepped without waiting for the clock.
    void Timer1_Timer();
    void Timer2_Timer();
    void Timer3_Timer();

    QLabel* const Picture1;
    QLabel* const Image1;
    QLabel* const lblState;
    QLabel* const lblNickname;
    QLabel* const lblEmail;
    QTimer* const Timer1;
    QTimer* const Timer2;
    QTimer* const Timer3;

private:
    void Form_Load();
    void apply();
    void unload();

    int m_left = 0;
    int m_top = 0;
    int m_width = 0;
    int m_height = 0;
    bool m_wanted = false;
    bool m_ended = false;
};
