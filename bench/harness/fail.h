// The end of a run that cannot measure what it set out to: the reason on
// standard error and exit status 1. A benchmark fails on nothing else.
#pragma once

#include <QString>

#include <cstdio>
#include <cstdlib>

namespace Bench {

[[noreturn]] inline void fail(const QString &why)
{
    std::fprintf(stderr, "launcher-bench: %s\n", qPrintable(why));
    std::exit(1);
}

// Progress on standard error, one line per step of the run.
inline void say(const QString &what)
{
    std::fprintf(stderr, "==> %s\n", qPrintable(what));
}

} // namespace Bench
