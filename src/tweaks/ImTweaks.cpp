// SPDX-License-Identifier: GPL-3.0-or-later
#include "ImTweaks.h"

#include "Blank.h"
#include "ColorDialog.h"
#include "ErrorBox.h"
#include "Language.h"
#include "MessageBox.h"
#include "Registry.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

// Connects the window's buttons to two registry writes, the warning text and the text colour. Both
// go through writeValue(), which tells the user about a refusal and returns false. The
// default-text button only fills the box; Command3 stores what the box holds. A colour is stored
// as soon as it is chosen.
ImTweaks::ImTweaks(QWidget* window, QPlainTextEdit* txtWarningMessage, QPushButton* Command3,
                   QPushButton* cmdDefaultMessage, QPushButton* cmdColorChnager, QLabel* picPreView)
    : QObject(window), m_window(window), txtWarningMessage(txtWarningMessage), picPreView(picPreView)
{
    // The preview colour is set as the palette's Window role, which a label paints only when it
    // fills its background.
    picPreView->setAutoFillBackground(true);
    connect(cmdDefaultMessage, &QPushButton::clicked, this, &ImTweaks::cmdDefaultMessage_Click);
    connect(Command3, &QPushButton::clicked, this, &ImTweaks::Command3_Click);
    connect(cmdColorChnager, &QPushButton::clicked, this, &ImTweaks::cmdColorChnager_Click);
}

bool ImTweaks::writeValue(const QString& path, const QVariant& value)
{
    const auto refusal = Registry::write(path, value);
    if (!refusal)
        return true;
    // Machine-wide values may be closed to this account; say which and why, and go on.
    QString why;
    switch (refusal->kind) {
    case Registry::Refusal::FolderNotCreated:
        why = fillIn(resText(444), isolated(refusal->where));
        break;
    case Registry::Refusal::FileNotWritten:
    case Registry::Refusal::UnknownHive:
        why = fillIn(resText(445), isolated(refusal->where));
        break;
    }
    // The language switch also runs from the tray's menu, with the window hidden.
    ShowProblemBox(m_window, fillIn(resText(443), isolated(path)) + QStringLiteral("\r\n") + why);
    return false;
}

bool ImTweaks::CreateKey(const QString& Folder, const QString& Value)
{
    return writeValue(Folder, Value);
}

qint32 ImTweaks::ShowColorDialog()
{
    return ColorDialog::choose(m_window);
}

void ImTweaks::LoadFormRes()
{
    // A blank box stays blank, and nothing is written to the registry.
    if (isBlank(txtWarningMessage->toPlainText()))
        return;
    // The box must be filled first, because Command3_Click() stores its current text. Whatever the
    // user had typed is replaced.
    cmdDefaultMessage_Click();
    Command3_Click();
}

void ImTweaks::cmdDefaultMessage_Click()
{
    txtWarningMessage->setPlainText(resText(132));
}

void ImTweaks::Command3_Click()
{
    CreateKey(warningValue, txtWarningMessage->toPlainText());
}

void ImTweaks::cmdColorChnager_Click()
{
    const qint32 colour = ShowColorDialog();
    // Colours run from 0 to 16777215, so -1 cannot be mistaken for one.
    if (colour == -1)
        return;
    // Kept so that the preview can go back to the earlier colour when the write is refused.
    const QPalette before = picPreView->palette();
    QPalette palette = before;
    palette.setColor(QPalette::Window, ColorDialog::fromValue(quint32(colour)));
    picPreView->setPalette(palette);
    // Stored as a number: pure red is 255, pure blue 255 x 65536 = 16711680.
    if (!writeValue(colorValue, quint32(colour))) {
        picPreView->setPalette(before);
        return;
    }
    MessageBox::show(m_window, resText(133), MessageBox::Information | (isArabic() ? MessageBox::RightToLeft : 0),
                     resText(134));
}
