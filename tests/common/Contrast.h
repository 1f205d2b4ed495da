// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QApplication>
#include <QColor>
#include <QImage>
#include <QPalette>
#include <QRect>
#include <QtMath>

#include <initializer_list>

namespace Contrast {

inline double luminance(const QColor& c)
{
    const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : qPow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

// The contrast ratio of two colours, 1 (none) to 21 (black on white).
inline double ratio(const QColor& a, const QColor& b)
{
    const double la = luminance(a), lb = luminance(b);
    return (qMax(la, lb) + 0.05) / (qMin(la, lb) + 0.05);
}

// A text's contrast as drawn, from two grabs of the same place, with the text and without it:
// the pixel the text changed the most stands for the text's colour, against what lay under it.
// 0 when the text left no mark in the area at all.
inline double ofText(const QImage& withText, const QImage& without, const QRect& area)
{
    double best = 0;
    const QRect r = area & withText.rect() & without.rect();
    for (int y = r.top(); y <= r.bottom(); ++y) {
        for (int x = r.left(); x <= r.right(); ++x) {
            const QColor ink = withText.pixelColor(x, y), under = without.pixelColor(x, y);
            if (ink != under)
                best = qMax(best, ratio(ink, under));
        }
    }
    return best;
}

// A dark desktop palette: qt6ct's "darker" colour scheme, light text on dark grounds.
inline QPalette darkPalette()
{
    const std::initializer_list<std::pair<QPalette::ColorRole, QRgb>> roles{
        {QPalette::WindowText, 0xffffff}, {QPalette::Button, 0x424245}, {QPalette::Light, 0x979797},
        {QPalette::Midlight, 0x5e5c5b},   {QPalette::Dark, 0x302f2e},   {QPalette::Mid, 0x4a4947},
        {QPalette::Text, 0xffffff},       {QPalette::BrightText, 0xffffff}, {QPalette::ButtonText, 0xffffff},
        {QPalette::Base, 0x3d3d3d},       {QPalette::Window, 0x222020}, {QPalette::Shadow, 0xe7e4e0},
        {QPalette::Highlight, 0x12608a},  {QPalette::HighlightedText, 0xf9f9f9}, {QPalette::Link, 0x0986d3},
        {QPalette::LinkVisited, 0xa70b06}, {QPalette::AlternateBase, 0x5c5b5a},
        {QPalette::ToolTipBase, 0x3f3f36}, {QPalette::ToolTipText, 0xffffff}};
    QPalette p;
    for (const auto& [role, rgb] : roles)
        p.setColor(role, QColor(rgb));
    return p;
}

// The dark palette (or the light one the test started with) for as long as it lives.
class PaletteScope {
public:
    explicit PaletteScope(bool dark) : m_before(QApplication::palette())
    {
        if (dark)
            QApplication::setPalette(darkPalette());
    }
    ~PaletteScope() { QApplication::setPalette(m_before); }
    PaletteScope(const PaletteScope&) = delete;
    PaletteScope& operator=(const PaletteScope&) = delete;

private:
    QPalette m_before;
};

} // namespace Contrast
