// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

// The one-shot subcommands: each is a D-Bus client of the running stand-in, acting as the rest
// of the world. Exit codes: 0 done, 1 refused by the stand-in, 2 bad arguments, 3 not running.
namespace ControlCommand {

enum Exit : int { Done = 0, Refused = 1, BadArguments = 2, NotRunning = 3 };

QString overview();
int run(const QString& subcommand, const QStringList& args);

}
