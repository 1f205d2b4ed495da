// SPDX-License-Identifier: GPL-3.0-or-later
#include "MessengerApp.h"

#include "MessengerLinkPrivate.h"

// Opens conversations with a blocking call over the link that connect() returns or refuses by
// throwing.
MessengerApp::MessengerApp() : d(MessengerLinkPrivate::connect()) {}

void MessengerApp::LaunchConversation(const QString& address) const
{
    d->wait(d->bus().LaunchConversation(address));
}
