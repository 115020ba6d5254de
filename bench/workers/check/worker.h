// What every mode of bench-check shares: the report on standard output
// (one JSON object, {"figures": {name: [values]}} with times in ms and memory
// in KiB for names ending "_kb", or {"error": why} with exit status 1), the
// clock, the process's memory, the log's handler and the command line.
#pragma once

#include <QString>

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace Worker {

using Clock = std::chrono::steady_clock;
using Series = std::map<std::string, std::vector<double>>;

double msSince(Clock::time_point start);
std::vector<double> timeRuns(int count, const std::function<void()> &run);

void report(const Series &series);
[[noreturn]] void fail(const std::string &why);

// A field of /proc/self/status (VmRSS, VmHWM) in KiB.
double statusKb(const char *field);
// Peak memory (KiB above the resident size before) of one run of `step`.
double peakOf(const std::function<void()> &step);

// "drop" installs a message handler that discards every line; "default"
// keeps Qt's own.
void useLog(const QString &mode);
void dropMessages();
void keepQtHandler();

// The command line: a mode, its count when it takes one, and options.
struct Call
{
    QString mode;
    int count = 0;
    QString log;
    QString smallCa;
    QString only;
    QString address;
    qsizetype size = 0;
};

Call parseCall(int argc, char *argv[]);

// The modes, one file each.
int repeatChecks(int argc, char *argv[], const Call &call); // window.cpp
int oneBodyCheck(int argc, char *argv[], const Call &call); // window.cpp
int studioChecks(int argc, char *argv[], const Call &call); // studio.cpp
int libcurlVariants(const Call &call); // libcurl.cpp
int launcherSteps(int argc, char *argv[], const Call &call); // steps.cpp
int startupSteps(int argc, char *argv[]); // startup.cpp

} // namespace Worker
