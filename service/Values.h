// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QJsonValue>
#include <QString>

// The rules for the values that cross the messenger's boundary.
namespace Values {

// Non-empty, exactly one '@' with text on both sides, no white space, control, format or
// lone surrogate characters (those would let an address pass for another one on screen).
bool isWellFormedAddress(const QString& address);
// Whether an address may hold the character at all (white space, control, format and lone
// surrogate characters it may not).
bool mayBeInAddress(char32_t c);
// Empty when the text can cross the bus as it is; otherwise what is wrong with it. D-Bus
// carries UTF-8 without NUL, so a NUL or a lone surrogate would arrive changed.
QString textFault(const QString& text);
// Addresses are kept and compared in lower case, as messenger services do.
QString addressKey(const QString& address);

bool isStateCode(int state);
// "1, 2, 6, 10, 14, 34, 50, 66" for messages.
QString stateCodeList();

// A value as compact JSON: strings quoted and escaped, non-ASCII left as it is, as the
// operation record keeps it.
QString json(const QJsonValue& value);
// The same for messages: on one line, and cut to a short excerpt, so that a huge bad value
// still gives a short line.
QString shown(const QJsonValue& value);
inline QString quoted(const QString& text) { return shown(QJsonValue(text)); }

}
