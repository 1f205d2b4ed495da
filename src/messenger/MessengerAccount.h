// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "MessengerPending.h"

#include <QMetaType>
#include <QString>

#include <memory>

class MessengerLinkPrivate;

// The signed-in account; its name is asked of the messenger on every read.
class MessengerAccount {
public:
    MessengerAccount() = default;
    MessengerAccount(std::shared_ptr<MessengerLinkPrivate> link, const QString& signinName);

    QString FriendlyName() const;
    // FriendlyName() sent at once, answered when taken.
    MessengerPending<QString> askFriendlyName() const;
    void SetFriendlyName(const QString& name) const;
    QString SigninName() const { return m_signinName; }

private:
    MessengerLinkPrivate& link() const;
    std::shared_ptr<MessengerLinkPrivate> m_link;
    QString m_signinName;
};

Q_DECLARE_METATYPE(MessengerAccount)
