// SPDX-License-Identifier: GPL-3.0-or-later
#include "MonitorTables.h"

#include "LogImages.h"

namespace MonitorTables {

const Group* groupForState(int state)
{
    for (const Group& g : groups) {
        if (g.state == state)
            return &g;
    }
    return nullptr;
}

QIcon picture(int index)
{
    // The same drawings as the main window's: a state looks alike in the log and the monitor.
    static constexpr int logPicture[] = {1, 4, 5, 9, 2};
    if (index < 1 || index > 5)
        return {};
    return LogImages::icon(logPicture[index - 1]);
}

int optionValue(const QString& stored)
{
    // Leading blanks and a sign belong to the number, as a classic numeric read takes them.
    qsizetype i = 0;
    while (i < stored.size() && (stored[i] == u' ' || stored[i] == u'\t'))
        ++i;
    bool negative = false;
    if (i < stored.size() && (stored[i] == u'+' || stored[i] == u'-'))
        negative = stored[i++] == u'-';
    qint64 value = 0;
    bool any = false;
    for (; i < stored.size() && stored[i] >= u'0' && stored[i] <= u'9'; ++i) {
        any = true;
        value = value * 10 + (stored[i].unicode() - u'0');
        if (value > 2)
            return 0;
    }
    if (!any || (negative && value != 0))
        return 0;
    return static_cast<int>(value);
}

} // namespace MonitorTables
