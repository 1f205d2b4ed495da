// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "MessengerError.h"

// The number of the messenger failure the call raised, 0 when it went through.
template <typename F>
int errorNumberOf(F&& f)
{
    try {
        f();
    } catch (const MessengerError& e) {
        return e.number();
    }
    return 0;
}
