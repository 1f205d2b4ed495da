// SPDX-License-Identifier: GPL-3.0-or-later
#include "LogEvents.h"

namespace {
// Picks the text id and picture index for each kind of contact event from the state numbers alone,
// keeping nothing between calls.
enum State : int {
    Offline = 1,
    Online = 2,
    Busy = 10,
    BeRightBack = 14,
    Away = 34,
    OnThePhone = 50,
    OutToLunch = 66,
};
}

namespace LogEvents {

std::optional<LogEvent> stateChangeEntry(int newState, int prevState)
{
    switch (newState) {
    case Offline:
        return LogEvent{136, 2};
    case Online:
        // From 1 to 2 gives text 135, from 10 to 2 gives 124, both with picture 1.
        return prevState == Offline ? LogEvent{135, 1} : LogEvent{124, 1};
    case Busy:
        return LogEvent{125, 4};
    case BeRightBack:
        return LogEvent{126, 5};
    case Away:
        return LogEvent{127, 5};
    case OnThePhone:
        return LogEvent{128, 9};
    case OutToLunch:
        return LogEvent{129, 5};
    default:
        return std::nullopt;
    }
}

LogEvent sessionRequestEntry(int requesterState)
{
    // Every state but 1 gives text 138, even one that stateChangeEntry has no entry for.
    return requesterState == Offline ? LogEvent{137, 3} : LogEvent{138, 6};
}

LogEvent userLeaveEntry()
{
    return {140, 7};
}

LogEvent nameChangeEntry()
{
    return {139, 10};
}

} // namespace LogEvents
