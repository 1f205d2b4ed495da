// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <memory>

class MessengerLinkPrivate;

// The messenger application object: opens conversation windows.
class MessengerApp {
public:
    MessengerApp(); // throws MessengerError when the messenger is not running
    void LaunchConversation(const QString& address) const;

private:
    std::shared_ptr<MessengerLinkPrivate> d;
};
