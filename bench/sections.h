// The figures of the report, one file each: section_<name>.cpp measures its
// rows of the Results table and its "where the time goes" tables, in a
// section of the report under <name>. A figure starts from nothing of
// another's (its own manifest server, its own processes); what it compares
// with from another figure, or reads of another's runs, is passed to it.
#pragma once

#include "harness/runners.h"

namespace Bench {

struct Options;
class Report;

// What the check's figure measures that later figures compare with.
struct CheckLimits
{
    // Row 1's limit: a later check's libcurl calls, as GetStatus makes them,
    // with a one-certificate CA file.
    double limitMs = 0;
    // A process's first check's libcurl calls with that CA file, which set
    // OpenSSL up; without the first curl_global_init, and with it.
    double firstCheckMs = 0;
    double firstCheckWithInitMs = 0;
    // That first check's peak memory above the resident size before it.
    Samples firstCheckPeakKb;
};

// One program's runs under mapwatch: its time to the map (ms) and its peak
// memory at rest (KiB), read in the same run.
struct Mapped
{
    Samples ms, kb;
};

// Start-up's runs, round after round, which the memory figure reads too:
// every program once with the host answering and once refusing (the floors
// then for their time alone), the curl command line, and the steps of a
// start-up in one process (workers/check/startupsteps.h).
struct StartUpRuns
{
    Mapped launcher, fairFloor, empty, linked, refused;
    Samples refusedFairFloorMs, refusedEmptyMs, curl;
    Figures steps;
};

// 1: one status check in process against its libcurl limit and the curl
// command line, and where its time goes.
CheckLimits measureCheck(const Options &options, Report &report);
// 1: the studio's orlenna-manifest check of the same host against one
// status check, and at every address of the host against one address alone.
void measureStudioCheck(const Options &options, Report &report);
// 2: start-up to the window mapped, answering and refused, against the fair
// floor and the empty window; the start-up check's share against `limits`.
StartUpRuns measureStartUp(const Options &options, const CheckLimits &limits, Report &report);
// 3: one check per body size, time and peak memory, and where they go.
void measureBodySizes(const Options &options, Report &report);
// 4: peak memory at rest against the fair floor and the empty window, read
// from start-up's runs; the first check's part from `limits`.
void reportMemoryAtRest(const StartUpRuns &runs, const CheckLimits &limits, Report &report);

} // namespace Bench
