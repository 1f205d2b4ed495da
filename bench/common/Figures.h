// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtGlobal>

#include <algorithm>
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

} // namespace Figures
