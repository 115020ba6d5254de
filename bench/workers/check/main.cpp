// bench-check and bench-check-library: the status check measured in
// process, built against the benchmark server; each mode below is a file of
// its own beside this one (worker.h lists them). bench-check has the modes
// that build a window (repeat, body, startup) and links the launcher's window;
// bench-check-library has the others and links the status check's library
// alone, with no Qt Widgets or Gui, as the studio's tool does. The driver
// (launcher-bench) runs them in one of these modes and reads the report, one
// JSON object on the last line of standard output: {"figures": {name:
// [values]}} (times in ms, memory in KiB for names ending "_kb"), or
// {"error": why} with exit status 1.
//
//   repeat N [--log drop|default]   a MainWindow, then N timed GetStatus()
//   body [--log drop|default]       a MainWindow, then "ready"; after a line
//                                   on standard input, one timed GetStatus()
//                                   and its peak memory above the resident
//                                   size before it
//   libcurl N [--small-ca FILE] [--only as_designed|limit|first]
//                                   the check's libcurl calls alone, after the
//                                   process's first check, and variants that
//                                   leave out one cost each; limit: only the
//                                   calls with FILE as the CA file; first:
//                                   only that first check and its peak memory
//                                   (FILE as the CA file when given)
//   parts N --size BYTES            the launcher's steps after the transfer
//                                   alone, on a body of BYTES: WriteCallback's
//                                   appends, LogBody, ParseBody, VersionText
//   studio N [--address ADDRESS]    N timed checks of the host by the studio's
//                                   orlenna-manifest, in process, as its
//                                   `check` makes them, after one untimed:
//                                   at every address of the host, or at
//                                   ADDRESS alone; and how many were checked
//   startup                         the steps of a start-up one after the
//                                   other in one process: application, a
//                                   window with one label shown,
//                                   curl_global_init, the form built and
//                                   shown, a MainWindow built, one more
//                                   check; each step's time and the resident
//                                   size and its peak after it
//
// --log drop installs a message handler that discards every line; --log
// default keeps Qt's own handler (the driver sends standard error to
// /dev/null), so formatting and writing the log line count.
#include "worker.h"

using namespace Worker;

int main(int argc, char *argv[])
{
    const Call call = parseCall(argc, argv);
    const bool counted = call.count > 0;
#ifdef BENCH_CHECK_WINDOW
    if (call.mode == QLatin1String("repeat") && counted)
        return repeatChecks(argc, argv, call);
    if (call.mode == QLatin1String("body"))
        return oneBodyCheck(argc, argv, call);
    if (call.mode == QLatin1String("startup"))
        return startupSteps(argc, argv);
    fail("usage: bench-check repeat N [--log drop|default] | body [--log drop|default] | startup");
#else
    if (call.mode == QLatin1String("libcurl") && counted)
        return libcurlVariants(call);
    if (call.mode == QLatin1String("studio") && counted)
        return studioChecks(argc, argv, call);
    if (call.mode == QLatin1String("parts") && counted && call.size > 0)
        return launcherSteps(argc, argv, call);
    fail("usage: bench-check-library libcurl N [--small-ca FILE] [--only as_designed|limit|first] "
         "| parts N --size BYTES | studio N [--address ADDRESS]");
#endif
}
