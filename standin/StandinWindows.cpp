#include "StandinWindows.h"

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

// A window title treats "[*]" as the modified-marker; doubled, it shows as typed.
QString plainTitle(const QString& text)
{
    QString t = text;
    return t.replace(QStringLiteral("[*]"), QStringLiteral("[*][*]"));
}
}

StandinWindows::StandinWindows(QObject* parent) : QObject(parent) {}

StandinWindows::~StandinWindows()
{
    for (const Window& w : std::as_const(m_conversations))
        delete w.widget;
    delete m_inbox.widget;
}

StandinWindows::Window StandinWindows::make(const QString& objectName)
{
    Window w;
    w.widget = new QWidget;
    w.widget->setObjectName(objectName);
    w.widget->resize(320, 120);
    w.text = new QLabel(w.widget);
    w.text->setTextFormat(Qt::PlainText);
    w.text->setWordWrap(true);
    w.text->setAlignment(Qt::AlignCenter);
    auto* layout = new QVBoxLayout(w.widget);
    layout->addWidget(w.text);
    return w;
}

void StandinWindows::fillConversation(const Window& w, const Person& contact)
{
    w.widget->setWindowTitle(plainTitle(contact.name));
    w.text->setText(tr("Conversation with %1 <%2>").arg(contact.name, contact.address));
}

void StandinWindows::fillInbox(const Window& w, int unread)
{
    w.widget->setWindowTitle(tr("Inbox"));
    w.text->setText(tr("%n unread message(s) in the inbox", nullptr, unread));
}

void StandinWindows::showConversation(const Person& contact)
{
    Window& w = m_conversations[contact.address];
    if (!w.widget)
        w = make(QStringLiteral("conversation:") + contact.address);
    fillConversation(w, contact);
    bringForward(w.widget);
}

void StandinWindows::showInbox(int unread)
{
    if (!m_inbox.widget)
        m_inbox = make(QStringLiteral("inbox"));
    fillInbox(m_inbox, unread);
    bringForward(m_inbox.widget);
}

void StandinWindows::updatePerson(const Person& person)
{
    const auto it = m_conversations.constFind(person.address);
    if (it != m_conversations.constEnd() && it->widget)
        fillConversation(*it, person);
}

void StandinWindows::updateInbox(int folder, int unread)
{
    if (folder == 0 && m_inbox.widget)
        fillInbox(m_inbox, unread);
}
