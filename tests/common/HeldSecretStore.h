// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QList>

// A secret store that is there but does not answer yet, as GNOME Keyring or KWallet are while
// they ask the person on the screen to unlock them: it holds the bus names of both kinds (the
// Secret Service, KWallet) on a connection of the test's, and keeps every call waiting until
// it is destroyed, when each is answered with an error.
class HeldSecretStore : public QDBusVirtualObject {
public:
    explicit HeldSecretStore(QDBusConnection bus) : m_bus(bus) {}
    ~HeldSecretStore() override
    {
        for (const QDBusMessage& call : std::as_const(m_held))
            m_bus.send(call.createErrorReply(QDBusError::AccessDenied, QStringLiteral("the test has ended")));
        m_bus.unregisterObject(QStringLiteral("/"), QDBusConnection::UnregisterTree);
        for (const QString& name : names())
            m_bus.unregisterService(name);
    }

    bool start()
    {
        if (!m_bus.registerVirtualObject(QStringLiteral("/"), this, QDBusConnection::SubPath))
            return false;
        for (const QString& name : names()) {
            if (!m_bus.registerService(name))
                return false;
        }
        return true;
    }
    // How many calls wait for an answer.
    int held() const { return int(m_held.size()); }

    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection&) override
    {
        message.setDelayedReply(true);
        m_held.append(message);
        return true;
    }

private:
    static QStringList names() { return {QStringLiteral("org.freedesktop.secrets"), QStringLiteral("org.kde.kwalletd5")}; }

    QDBusConnection m_bus;
    QList<QDBusMessage> m_held;
};
