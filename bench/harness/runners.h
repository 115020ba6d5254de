// Running the processes that a figure measures: the bench-check worker, a
// program under mapwatch, the curl command line; and the HTTPS manifest
// server that they all fetch from.
#pragma once

#include "stats.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>

class ManifestServer;

namespace Bench {

// A worker's figures by name: times in ms, memory in KiB (names ending "_kb").
using Figures = std::map<QString, Samples>;

// The figures of several runs of a worker, series by series.
void appendAll(Figures &into, const Figures &from);
const Samples &figure(const Figures &figures, const QString &name);

// The programs that the figures start, built beside the driver.
namespace Programs {
QString launcher(); // src/main.cpp against the bench server
QString emptyWindow(); // an empty 800 x 600 window
QString emptyWindowLinkedToLibcurl(); // the same, libcurl loaded but never called
QString fairFloor(); // one label shown, libcurl loaded and initialised
} // namespace Programs

QString statusUrl();
QString testCaPath(); // the one-certificate CA file: the test CA alone
// How many certificates a CA bundle holds, as "145 certificates".
QString certificateCount(const QString &bundle);

// The curl command line fetching the status URL, timed from just before its
// spawn to its exit, and its own peak resident memory (workers/childpeak.cpp);
// `caFile` replaces its trust store.
struct CurlRun
{
    double ms;
    double maxRssKb;
};
CurlRun runCurl(const QByteArray &caFile = {});
Samples curlTimes(int count, const QByteArray &caFile = {});

enum class Screen { Offscreen, X };

// bench-check in one of its modes (see workers/check/main.cpp); its standard
// error (the launcher's log, when written) goes to /dev/null.
Figures runWorker(const QStringList &arguments, Screen screen = Screen::Offscreen);
// The same for a mode that says it is ready and waits: `whenReady` runs
// then, before the worker is told to go on.
Figures runWorkerWhenReady(const QStringList &arguments, const std::function<void()> &whenReady);
// `count` timed GetStatus() of one MainWindow (bench-check repeat), the log
// dropped ("drop") or written by Qt's own handler ("default").
Samples statusChecks(int count, const QString &log);

// A program started under mapwatch: time from its spawn to its window's map,
// and its peak resident memory `settleMs` after the map.
struct MapRun
{
    double ms;
    double hwmKb;
};
MapRun runMapped(const QString &program, int settleMs);

// The suite's manifest server (testing/manifest_server.py), started afresh
// for the figure that makes it and serving the small manifest.
class Server
{
public:
    Server();
    ~Server();
    Server(const Server &) = delete;
    Server &operator=(const Server &) = delete;

    static QByteArray smallManifest();

    void serve(const QByteArray &body);
    // The padded manifest of `size` bytes (workers/manifestbody.h).
    void serveSized(qsizetype size);
    // Opens or closes the listening socket: closed, a check is refused.
    void listen(bool on);

private:
    std::unique_ptr<ManifestServer> server;
};

} // namespace Bench
