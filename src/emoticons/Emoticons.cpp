// SPDX-License-Identifier: GPL-3.0-or-later
#include "Emoticons.h"

#include <array>

namespace Emoticons {

namespace {
// Letter case belongs to the code, and " (u)" starts with its space.
constexpr std::array<const char*, count> codes = {
    ":)",  ":s",  ":@",  "(h)", ":p",  ":o",  ";)",  ":d",  ":$",  ":(",  ":'(", ":|",  "(&)", "(@)", "(m)",
    " (u)", "(l)", "({)", "(})", "(a)", "(S)", "(*)", "(~)", "(i)", "(8)", "(p)", "(^)", "(g)", "(k)", "(o)",
    "(w)", "(f)", "(e)", "(c)", "(x)", "(z)", "(t)", "(d)", "(b)", "(%)", ":[",  "(6)", "(?)", "(y)", "(n)",
};
} // namespace

QString code(int k)
{
    return k >= 0 && k < count ? QString::fromLatin1(codes[size_t(k)]) : QString();
}

QPixmap picture(int k)
{
    return QPixmap(QStringLiteral(":/emoticons/emo%1.png").arg(k, 2, 10, QLatin1Char('0')));
}

} // namespace Emoticons
