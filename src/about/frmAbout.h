// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDialog>

class QLabel;
class QScreen;
class QTimer;

// The about box: a borderless strip that unrolls about the vertical centre of its screen to the
// full height of the artwork, waits for a click on the picture and rolls up again. Modal; the
// caller shows it with exec() and gets control back once it has rolled up.
class frmAbout : public QDialog {
    Q_OBJECT
public:
    explicit frmAbout(QWidget* parent = nullptr);

    // The window's height, in whole twips (0 at load, the picture's height when fully open).
    int heightTwips() const { return m_height; }
    int pictureHeightTwips() const;

    // One step of the opening (Timer1) and of the closing (Timer2).
    void tickOpen();
    void tickClose();

    // A click on the picture: the opening ends where it is and the closing starts.
    void Picture1_Click();

    QLabel* Picture1 = nullptr;
    QTimer* Timer1 = nullptr;
    QTimer* Timer2 = nullptr;

    void done(int result) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QScreen* hostScreen() const;
    void applyHeight();
    void centreVertically();
    void centreHorizontally();

    int m_height = 0;
};
