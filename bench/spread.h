// Min / median / max of a benchmark's paired samples, printed after the run as one line.
#pragma once

#include <algorithm>
#include <cstdio>
#include <vector>

struct Spread
{
    double min = 0.0;
    double median = 0.0;
    double max = 0.0;
};

inline Spread SpreadOf(std::vector<double> samples)
{
    if (samples.empty())
    {
        return {};
    }
    std::sort(samples.begin(), samples.end());
    const size_t middle = samples.size() / 2;
    const double median =
        samples.size() % 2 == 1 ? samples[middle] : (samples[middle - 1] + samples[middle]) / 2.0;
    return {samples.front(), median, samples.back()};
}

inline void PrintSpread(const char* what, const std::vector<double>& samples)
{
    const Spread spread = SpreadOf(samples);
    std::printf("%-48s min %10.4f  median %10.4f  max %10.4f  (%zu samples)\n", what, spread.min,
                spread.median, spread.max, samples.size());
}

// The same with a unit in place of the count, for figures of a few runs each.
inline void PrintSpread(const char* what, const std::vector<double>& samples, const char* unit)
{
    const Spread spread = SpreadOf(samples);
    std::printf("  %-42s min %9.3f  median %9.3f  max %9.3f %s\n", what, spread.min, spread.median,
                spread.max, unit);
}
