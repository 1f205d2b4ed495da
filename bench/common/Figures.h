// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtGlobal>

#include <algorithm>
#include <cstdio>
#include <vector>

// How the benchmarks turn their samples into the figures they print.
namespace Figures {

inline double perSecond(int events, qint64 ms)
{
    return ms > 0 ? events * 1000.0 / double(ms) : 0.0;
}

// The middle sample; with an even count, the upper of the two middle ones.
inline double median(std::vector<double> samples)
{
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2];
}

inline double minimum(const std::vector<double>& samples)
{
    return *std::min_element(samples.begin(), samples.end());
}

inline double maximum(const std::vector<double>& samples)
{
    return *std::max_element(samples.begin(), samples.end());
}

// a[i] / b[i]: each sample over its reference taken beside it, so that a machine whose speed
// drifts between pairs moves both alike.
inline std::vector<double> ratios(const std::vector<double>& a, const std::vector<double>& b)
{
    std::vector<double> out;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        out.push_back(b[i] > 0 ? a[i] / b[i] : 0.0);
    return out;
}

// "min / median / max" of the pairs' ratios, on one line after `what`.
inline void printRatios(const char* what, const std::vector<double>& r, const char* goal = "")
{
    std::printf("    %-38s: %6.2f / %6.2f / %6.2f  (min / median / max of %zu pairs)%s%s\n", what, minimum(r),
                median(r), maximum(r), r.size(), *goal ? "   " : "", goal);
}

} // namespace Figures
