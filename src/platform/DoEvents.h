// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QCoreApplication>
#include <QPointer>

// Lets pending input and events run in the middle of a long loop. Returns false when the
// window went away meanwhile, so the loop stops instead of touching a destroyed window.
template <typename W>
bool DoEvents(const QPointer<W>& window)
{
    QCoreApplication::processEvents();
    return !window.isNull();
}
