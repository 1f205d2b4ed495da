// SPDX-License-Identifier: GPL-3.0-or-later
#include "StandinWindows.h"

#include "Registry.h"

#include <QGuiApplication>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

namespace {
void bringForward(QWidget* w)
{
    w->show();
    // The offscreen platform has nothing to raise and says so on every call.
    if (QGuiApplication::platformName() == QLatin1String("offscreen"))
        return;
    w->raise();
    w->activateWindow();
}

// What the messenger shows while no one has set a warning of their own.
const QString defaultWarning =
    QStringLiteral("Never give out your password or credit card number in an instant message conversation.");

// A window title treats "[*]" as the modified-marker; doubled, it shows as typed.
QString plainTitle(const QString& text)
{
    QString t = text;
    return t.replace(QStringLiteral("[*]"), QStringLiteral("[*][*]"));
}
}

StandinWindows::StandinWindows(QObject* parent) : QObject(parent) {}

// The windows are made without a parent, so nothing else deletes them. A window that is already
// gone has left a null QPointer, and deleting null does nothing.
StandinWindows::~StandinWindows()
{
    for (const Window& w : std::as_const(m_conversations))
        delete w.widget;
    delete m_inbox.widget;
}

// Builds a window without showing it. The labels are children of the widget and die with it. For
// the inbox, warning stays null, so applyTweaks() must not be given that window.
StandinWindows::Window StandinWindows::make(const QString& objectName, bool conversation)
{
    Window w;
    w.widget = new QWidget;
    w.widget->setObjectName(objectName);
    w.widget->resize(320, 120);
    auto* layout = new QVBoxLayout(w.widget);
    if (conversation) {
        w.warning = new QLabel(w.widget);
        w.warning->setObjectName(QStringLiteral("warning"));
        w.warning->setTextFormat(Qt::PlainText);
        w.warning->setWordWrap(true);
        w.warning->setFrameStyle(QFrame::StyledPanel | QFrame::Plain);
        w.warning->setMargin(4);
        w.warning->setBackgroundRole(QPalette::ToolTipBase);
        w.warning->setForegroundRole(QPalette::ToolTipText);
        w.warning->setAutoFillBackground(true);
        layout->addWidget(w.warning);
    }
    w.text = new QLabel(w.widget);
    w.text->setObjectName(QStringLiteral("text"));
    w.text->setTextFormat(Qt::PlainText);
    w.text->setWordWrap(true);
    w.text->setAlignment(Qt::AlignCenter);
    // The stretch of 1 gives the spare height to the text, leaving the warning above it at its own
    // height.
    layout->addWidget(w.text, 1);
    return w;
}

void StandinWindows::applyTweaks(const Window& w)
{
    // An empty warning is the user's choice to see none; an absent one leaves the default.
    const auto warning = Registry::read(Registry::imWarningValue);
    const QString text = warning ? warning->toString() : defaultWarning;
    w.warning->setText(text);
    w.warning->setVisible(!text.isEmpty());

    // Starting from the window's own palette means that an absent or unusable colour puts the text
    // back to the normal one when a window is shown again.
    QPalette palette = w.widget->palette();
    bool ok = false;
    const auto color = Registry::read(Registry::imColorValue);
    const uint value = color ? color->toUInt(&ok) : 0;
    // Red is in the lowest byte: 0x3366CC gives red 0xCC, green 0x66 and blue 0x33. Above 0xffffff
    // the blue part would pass 255, so such a value is ignored.
    if (ok && value <= 0xffffff)
        palette.setColor(QPalette::WindowText, QColor(int(value & 0xff), int((value >> 8) & 0xff), int(value >> 16)));
    w.text->setPalette(palette);
}

void StandinWindows::fillConversation(const Window& w, const Person& contact)
{
    w.widget->setWindowTitle(plainTitle(contact.name));
    // Both values go in with one arg() call. Chained calls would replace a "%2" that stands in the
    // contact's name.
    w.text->setText(tr("Conversation with %1 <%2>").arg(contact.name, contact.address));
}

void StandinWindows::fillInbox(const Window& w, int unread)
{
    w.widget->setWindowTitle(tr("Inbox"));
    w.text->setText(tr("%n unread message(s) in the inbox", nullptr, unread));
}

void StandinWindows::showConversation(const Person& contact)
{
    // The address finds an existing window; for a new one the lookup inserts an empty entry, which
    // is filled through the reference. Text, warning and colour are set anew each time the window
    // is shown.
    Window& w = m_conversations[contact.address];
    if (!w.widget)
        w = make(QStringLiteral("conversation:") + contact.address, true);
    fillConversation(w, contact);
    applyTweaks(w);
    bringForward(w.widget);
}

void StandinWindows::showInbox(int unread)
{
    if (!m_inbox.widget)
        m_inbox = make(QStringLiteral("inbox"), false);
    fillInbox(m_inbox, unread);
    bringForward(m_inbox.widget);
}

// Refreshes a conversation window that exists, and neither creates nor raises one.
void StandinWindows::updatePerson(const Person& person)
{
    const auto it = m_conversations.constFind(person.address);
    if (it != m_conversations.constEnd() && it->widget)
        fillConversation(*it, person);
}

void StandinWindows::updateInbox(int folder, int unread)
{
    // Folder 0 is the one the inbox window counts; changes to others are ignored.
    if (folder == 0 && m_inbox.widget)
        fillInbox(m_inbox, unread);
}
