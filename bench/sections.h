// The figures of the report, one file each: section_<name>.cpp measures its
// rows of the Results table and its "where the time goes" tables, in a
// section of the report under <name>. A figure starts from nothing of
// another's (its own manifest server, its own processes); what it compares
// with from another figure is passed to it.
#pragma once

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
};

// 1: one status check in process against its libcurl limit and the curl
// command line, and where its time goes.
CheckLimits measureCheck(const Options &options, Report &report);
// 1: the studio's orlenna-manifest check of the same host against one
// status check.
void measureStudioCheck(const Options &options, Report &report);
// 2: start-up to the window mapped, answering and refused, against the fair
// floor and the empty window; the start-up check's share against `limits`.
void measureStartUp(const Options &options, const CheckLimits &limits, Report &report);
// 3: one check per body size, time and peak memory, and where they go.
void measureBodySizes(const Options &options, Report &report);
// 4: peak memory at rest against the fair floor and the empty window.
void measureMemoryAtRest(const Options &options, Report &report);

} // namespace Bench
