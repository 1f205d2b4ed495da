// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtGlobal>

// How many bytes the kernel has received on this TCP socket so far; 0 when it cannot say.
quint64 socketBytesReceived(int fd);
