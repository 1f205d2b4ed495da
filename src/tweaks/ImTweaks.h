// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Registry.h"

#include <QObject>
#include <QString>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QWidget;

// The main window's two tweaks of the messenger: the warning line of its conversation windows
// ("IMWarning") and the colour of instant-message text ("IM Color"). Written, never read back.
class ImTweaks : public QObject {
    Q_OBJECT
public:
    static inline const QString& warningValue = Registry::imWarningValue;
    static inline const QString& colorValue = Registry::imColorValue;

    ImTweaks(QWidget* window, QPlainTextEdit* txtWarningMessage, QPushButton* Command3, QPushButton* cmdDefaultMessage,
             QPushButton* cmdColorChnager, QLabel* picPreView);

    // Writes Value as text at the full value path Folder; a refusal is explained to the user.
    bool CreateKey(const QString& Folder, const QString& Value);
    // The colour chosen, red + 256 x green + 65536 x blue, or -1 when cancelled.
    qint32 ShowColorDialog();

    // The text loading's share: a box holding anything besides blanks gets the default text of
    // the current language, which is applied at once.
    void LoadFormRes();

    void cmdDefaultMessage_Click();
    void Command3_Click();
    void cmdColorChnager_Click();

private:
    bool writeValue(const QString& path, const QVariant& value);

    QWidget* m_window;
    QPlainTextEdit* txtWarningMessage;
    QLabel* picPreView;
};
