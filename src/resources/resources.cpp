// SPDX-License-Identifier: GPL-3.0-or-later
// Anchor for the resource library; the data itself is compiled in by rcc.
