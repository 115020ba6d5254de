/*
 * Reduces a series to its median and extremes, and combines two series index by index up to the
 * end of the shorter one.
 */
#include "stats.h"

#include "fail.h"

#include <algorithm>

namespace Bench {

Summary summarise(Samples values)
{
    if (values.empty())
        fail(QStringLiteral("no measurement to summarise"));
    // Sorts the by-value copy, so the caller's series keeps the round order that sum() and
    // difference() pair on. For {4, 1, 3, 2} the median is (2 + 3) / 2 = 2.5.
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    const double median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    return { median, values.front(), values.back() };
}

double median(const Samples &values)
{
    return summarise(values).median;
}

Samples sum(const Samples &a, const Samples &b)
{
    Samples out;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
        out.push_back(a[i] + b[i]);
    return out;
}

Samples difference(const Samples &a, const Samples &b)
{
    Samples out;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
        out.push_back(a[i] - b[i]);
    return out;
}

Samples scaled(const Samples &values, double factor)
{
    Samples out;
    for (double v : values)
        out.push_back(v * factor);
    return out;
}

void append(Samples &to, const Samples &values)
{
    to.insert(to.end(), values.begin(), values.end());
}

} // namespace Bench
