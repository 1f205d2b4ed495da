// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "StandinProcess.h"

// The stand-in with a small account: the user is away, has three unread mails and two contacts.
class StandinFixture : public StandinProcess {
public:
    static inline const QString ownAddress = QStringLiteral("me@example.com");
    static inline const QString ownName = QStringLiteral("Me Myself");

    bool startDemoAccount();
};
