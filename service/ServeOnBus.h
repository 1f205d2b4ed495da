// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

class QDBusConnection;
class QObject;

// Puts the messenger object (its adaptors) and the messenger's name on the bus. False, with
// the reason said on standard error, when either cannot be had; rival names whoever holds the
// name already ("another messenger").
bool serveOnBus(QDBusConnection& bus, QObject* messenger, const QString& rival);

// The event loop ends when the bus does: without it no one can reach the messenger any more,
// and it must not linger as an orphan.
void quitWithBus(QDBusConnection& bus);
