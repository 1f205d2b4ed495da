#pragma once

#include <QIcon>

// The program's own icon, in every size the artwork has.
QIcon corvelloIcon();
