// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>

// The windowing platform Corvello asks Qt for. On a Wayland session a program cannot place its
// own top-level windows, so the alert popups could not stand at the bottom right of the work
// area; where the session also runs an X server (XWayland), Corvello runs on it instead, with
// Wayland as the fall-back. A platform the user chose is kept as it is.
namespace DisplayPlatform {

// The value for QT_QPA_PLATFORM, or empty to leave it as it is.
QByteArray preferred(const QByteArray& chosen, const QByteArray& waylandDisplay, const QByteArray& sessionType,
                     const QByteArray& x11Display);

// Applies preferred() to this process's environment; must run before the application object.
void choose();

} // namespace DisplayPlatform
