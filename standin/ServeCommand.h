// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Profile.h"
#include "ProfileFile.h"

#include <QString>
#include <QStringList>

#include <optional>

// `corvello-standin serve`: the stand-in messenger itself.
namespace ServeCommand {

struct Options {
    QString profile;
    bool demo = false;
    bool simulate = false;
    int intervalMs = 3000;
};

// What is settled before any window system or bus is touched, so that a bad argument or a
// refused profile ends the start with nothing but its one line.
struct Prepared {
    Options options;
    ProfileFile file;
    Profile profile;
    bool seed = false; // write the demo profile once the bus name is ours
};

QString usage();
// args: what follows "serve". On failure the fault is printed and *exitCode set.
std::optional<Prepared> prepare(const QStringList& args, int* exitCode);
// Needs a QApplication. Returns the exit code.
int run(Prepared prepared);

}
