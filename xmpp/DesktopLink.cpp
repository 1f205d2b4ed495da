// SPDX-License-Identifier: GPL-3.0-or-later
#include "DesktopLink.h"

#include <QProcess>

namespace {
// A bus call waits on this; the desktop's answer comes in well under it.
constexpr int queryMs = 1500;
}

DesktopLink::Outcome DesktopLink::open(const QString& link, const QString& mimeType)
{
    QProcess query;
    query.start(QStringLiteral("xdg-mime"), {QStringLiteral("query"), QStringLiteral("default"), mimeType});
    if (query.waitForFinished(queryMs) && query.exitStatus() == QProcess::NormalExit && query.exitCode() == 0
        && query.readAllStandardOutput().trimmed().isEmpty())
        return Outcome::NoHandler;
    if (!QProcess::startDetached(QStringLiteral("xdg-open"), {link}))
        return Outcome::NoOpener;
    return Outcome::Opened;
}
