// Summaries of repeated measurements, and the arithmetic that pairs two
// series round by round (the i-th value of one with the i-th of the other,
// both measured in the same round).
#pragma once

#include <cstddef>
#include <vector>

namespace Bench {

using Samples = std::vector<double>;

struct Summary
{
    double median = 0;
    double min = 0;
    double max = 0;
};

// Ends the run when there is nothing to summarise: a figure without a value
// is a fault of the benchmark, not a result.
Summary summarise(Samples values);
double median(const Samples &values);

Samples sum(const Samples &a, const Samples &b);
Samples difference(const Samples &a, const Samples &b);
Samples scaled(const Samples &values, double factor);
void append(Samples &to, const Samples &values);

} // namespace Bench
