// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>

// Which text and picture a contact event is logged with. The text is a string id before the
// language offset is added, so the caller looks it up in the language of the moment.
struct LogEvent {
    int textId = 0;
    int imageIndex = 0;

    friend bool operator==(const LogEvent&, const LogEvent&) = default;
};

namespace LogEvents {

// Only a change to online looks at where the contact came from: from offline it is a sign-in.
// States the log has no words for give no row.
std::optional<LogEvent> stateChangeEntry(int newState, int prevState);

// A contact who shows as offline and still opens a conversation is one the user has blocked.
LogEvent sessionRequestEntry(int requesterState);

LogEvent userLeaveEntry();

// Logged whatever the outcome code says; the row shows the name the contact has now.
LogEvent nameChangeEntry();

} // namespace LogEvents
