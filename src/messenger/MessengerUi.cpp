// SPDX-License-Identifier: GPL-3.0-or-later
#include "MessengerUi.h"

#include "MessengerLinkPrivate.h"

// Each call blocks until the messenger replies, and throws MessengerError on failure.
MessengerUi::MessengerUi() : d(MessengerLinkPrivate::connect()) {}

void MessengerUi::ShowInbox() const
{
    d->wait(d->bus().ShowInbox());
}
