// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <memory>

class MessengerLinkPrivate;

// The messenger's user-interface object: opens its own windows.
class MessengerUi {
public:
    MessengerUi(); // throws MessengerError when the messenger is not running
    void ShowInbox() const;

private:
    std::shared_ptr<MessengerLinkPrivate> d;
};
