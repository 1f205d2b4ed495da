// SPDX-License-Identifier: GPL-3.0-or-later
#include "DisplayPlatform.h"

#include <QtGlobal>

namespace DisplayPlatform {

// Picks the Qt platform from four environment values, and choose() writes the pick back only when
// there is one.
QByteArray preferred(const QByteArray& chosen, const QByteArray& waylandDisplay, const QByteArray& sessionType,
                     const QByteArray& x11Display)
{
    if (!chosen.isEmpty() || x11Display.isEmpty())
        return {};
    // Either sign of Wayland is enough: session type "wayland" with an empty WAYLAND_DISPLAY still
    // gives "xcb;wayland".
    if (waylandDisplay.isEmpty() && sessionType != "wayland")
        return {};
    return QByteArrayLiteral("xcb;wayland");
}

void choose()
{
    const QByteArray p = preferred(qgetenv("QT_QPA_PLATFORM"), qgetenv("WAYLAND_DISPLAY"),
                                   qgetenv("XDG_SESSION_TYPE"), qgetenv("DISPLAY"));
    if (!p.isEmpty())
        qputenv("QT_QPA_PLATFORM", p);
}

} // namespace DisplayPlatform
