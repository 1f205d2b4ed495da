// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QWidget>

// A window's control by its name; a test that asks for one the window lacks cannot go on.
template <typename T>
T* control(QWidget* form, const QString& name)
{
    T* c = form->findChild<T*>(name);
    if (!c)
        qFatal("no control %s", qPrintable(name));
    return c;
}
