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

// The median of sorted samples: the middle one, or the mean of the middle two for an even count.
inline double MedianOfSorted(const std::vector<double>& sorted)
{
    if (sorted.empty())
    {
        return 0.0;
    }
    const size_t middle = sorted.size() / 2;
    return sorted.size() % 2 == 1 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2.0;
}

inline Spread SpreadOf(std::vector<double> samples)
{
    if (samples.empty())
    {
        return {};
    }
    std::sort(samples.begin(), samples.end());
    return {samples.front(), MedianOfSorted(samples), samples.back()};
}

inline double Median(std::vector<double> samples)
{
    std::sort(samples.begin(), samples.end());
    return MedianOfSorted(samples);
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
