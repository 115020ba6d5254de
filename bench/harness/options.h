// The driver's command line.
//
//   launcher-bench [--reps N] [--big-reps N] [--smoke] [--out FILE] [--json FILE]
//
// A wrong call (an unknown option, a count that is not a whole number of at
// least 1) prints why with the usage and exits with status 2.
#pragma once

#include <QString>
#include <QStringList>

namespace Bench {

struct Options
{
    int reps = 20; // repetitions of each figure
    int bigReps = 10; // of the 16 MiB body, whose rounds take longest
    // Every figure once: whether it runs and reports, never what it reports.
    bool smoke = false;
    QString markdownFile;
    QString jsonFile;

    // The repetitions of a body of `size` bytes.
    int repsFor(qsizetype size) const { return size >= (16 << 20) ? bigReps : reps; }
};

Options parseOptions(const QStringList &arguments);

} // namespace Bench
