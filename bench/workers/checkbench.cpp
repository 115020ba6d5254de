// bench-check: the status check measured in process, with a launcher core
// built against the benchmark server. The driver (launcher-bench) runs it in
// one of these modes and reads the figures it prints on standard output, one
// "key value..." line per figure (times in ns, memory in KiB):
//
//   repeat <N> [--log drop|default]   a MainWindow, then N timed GetStatus()
//   body [--log drop|default]         a MainWindow, then "ready"; after a line
//                                     on standard input, one timed GetStatus()
//                                     and its peak memory above the baseline
//   libcurl <N> [--small-ca FILE] [--only as_designed|limit|first]
//                                     the check's libcurl calls alone, after
//                                     the process's first check, and variants
//                                     that leave out one cost each; limit: only
//                                     the calls with FILE as the CA file;
//                                     first: only that first check (with FILE
//                                     as the CA file when given)
//   parts <N> <size>                  the check's Qt steps alone on a body of
//                                     <size> bytes: log line, copy, JSON parse
//   studio <N>                        N timed checks of the host by the studio's
//                                     orlenna-manifest, in process, as its
//                                     `check` makes them (global set-up and
//                                     clean-up included), after one untimed
//   startup                           the steps of a start-up, one after the
//                                     other in one process: application, an
//                                     empty window shown, the form built and
//                                     shown, a MainWindow built, one more check;
//                                     each step's time and the resident size
//                                     after it
//
// --log drop installs a message handler that discards every line; --log
// default keeps Qt's own handler (the driver sends standard error to
// /dev/null), so formatting and writing the log line count.
#include "mainwindow.h"
#include "mainwindowform.h"
#include "manifestbody.h"
#include "manifestcheck.h"
#include "processresources.h"
#include "statustransfer.h"

#include <QApplication>
#include <QByteArray>
#include <QCoreApplication>
#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMainWindow>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

const char *const statusUrl = StatusTransfer::manifestUrl;

long long nsSince(Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count();
}

void print(const char *key, const std::vector<long long> &values)
{
    std::printf("%s", key);
    for (long long v : values)
        std::printf(" %lld", v);
    std::printf("\n");
    std::fflush(stdout);
}

[[noreturn]] void fail(const std::string &why)
{
    std::printf("error %s\n", why.c_str());
    std::fflush(stdout);
    std::exit(1);
}

long procStatusKb(const char *field)
{
    return long(ProcessResources::statusKiB(field));
}

// Hands the heap's free pages back to the system, then sets the peak (VmHWM)
// back to the present resident size: the next peak read is then the peak of
// what runs in between, whatever memory earlier steps left free in the heap.
// Returns the resident size.
long resetPeakKb()
{
    ProcessResources::returnFreeHeap();
    if (!ProcessResources::resetPeak())
        fail("cannot reset the peak resident size through /proc/self/clear_refs");
    return procStatusKb("VmRSS");
}

void dropMessage(QtMsgType, const QMessageLogContext &, const QString &) { }

void useLog(const std::string &mode)
{
    if (mode == "drop")
        qInstallMessageHandler(dropMessage);
    else if (mode != "default")
        fail("unknown log mode " + mode);
}

std::string option(int argc, char *argv[], const std::string &name, const std::string &fallback)
{
    for (int i = 1; i + 1 < argc; ++i)
        if (argv[i] == name)
            return argv[i + 1];
    return fallback;
}

std::vector<long long> timeRuns(int count, const std::function<void()> &run)
{
    std::vector<long long> times;
    for (int i = 0; i < count; ++i) {
        const Clock::time_point start = Clock::now();
        run();
        times.push_back(nsSince(start));
    }
    return times;
}

// --- the whole check, through MainWindow ------------------------------------

int repeatChecks(int argc, char *argv[], int count)
{
    QApplication app(argc, argv);
    useLog(option(argc, argv, "--log", "drop"));
    MainWindow window; // its constructor runs the start-up check
    print("check", timeRuns(count, [&] { window.GetStatus(); }));
    return 0;
}

int oneBodyCheck(int argc, char *argv[])
{
    QApplication app(argc, argv);
    useLog(option(argc, argv, "--log", "drop"));
    MainWindow window;
    std::printf("ready\n");
    std::fflush(stdout);
    std::string go;
    if (!std::getline(std::cin, go))
        return 1;
    const long baseline = resetPeakKb();
    const Clock::time_point start = Clock::now();
    window.GetStatus();
    const long long elapsed = nsSince(start);
    const long peak = procStatusKb("VmHWM");
    print("check", { elapsed });
    print("baseline_kb", { baseline });
    print("peak_kb", { peak });
    return 0;
}

// --- the studio tool's check -------------------------------------------------

int studioChecks(int argc, char *argv[], int count)
{
    QCoreApplication app(argc, argv);
    const QString url = QString::fromLatin1(statusUrl);
    const auto check = [&] {
        curl_global_init(CURL_GLOBAL_ALL);
        const ManifestCheck::Result result = ManifestCheck::checkHost(url, {});
        curl_global_cleanup();
        if (result.level() != ManifestCheck::Level::Ok)
            fail("orlenna-manifest's check is not OK: " + result.report().toStdString());
    };
    check();
    print("studio_check", timeRuns(count, check));
    return 0;
}

// --- the check's libcurl calls, without Qt ----------------------------------

// The system's CA bundle, as libcurl was built to find it.
std::string systemBundle()
{
    const char *cainfo = curl_version_info(CURLVERSION_NOW)->cainfo;
    return cainfo ? cainfo : "";
}

// The options that MainWindow::GetStatus sets. A `cainfo` given makes that CA
// file the trust store, beside the CA directory.
void setCheckOptions(CURL *handle, std::string *body, const std::string &cainfo)
{
    StatusTransfer::setOptions(handle, body, statusUrl);
    if (!cainfo.empty())
        curl_easy_setopt(handle, CURLOPT_CAINFO, cainfo.c_str());
}

void perform(CURL *handle)
{
    const CURLcode result = curl_easy_perform(handle);
    if (result != CURLE_OK)
        fail(std::string("curl_easy_perform: ") + curl_easy_strerror(result));
}

long long infoUs(CURL *handle, CURLINFO what)
{
    curl_off_t value = 0;
    curl_easy_getinfo(handle, what, &value);
    return value;
}

using Series = std::map<std::string, std::vector<long long>>;

void append(std::vector<long long> &to, const std::vector<long long> &values)
{
    to.insert(to.end(), values.begin(), values.end());
}

// The check as GetStatus makes it: a new handle (whose creation sets the
// global state up again), the transfer, the handle's and the global clean-up.
// Records the whole under `key`, and each step's time and libcurl's own
// timeline of the transfer (in µs) under keys that start with it.
void checkAsDesigned(int count, const std::string &cainfo, const std::string &key, Series &out)
{
    std::vector<long long> &total = out[key];
    std::vector<long long> &init = out[key + ".easy_init"];
    std::vector<long long> &transfer = out[key + ".perform"];
    std::vector<long long> &cleanup = out[key + ".easy_cleanup"];
    std::vector<long long> &globalCleanup = out[key + ".global_cleanup"];
    std::vector<long long> &dns = out[key + ".us.name_lookup"];
    std::vector<long long> &tcp = out[key + ".us.tcp_connect"];
    std::vector<long long> &tls = out[key + ".us.tls_setup"];
    std::vector<long long> &firstByte = out[key + ".us.request_to_first_byte"];
    std::vector<long long> &body = out[key + ".us.body"];
    for (int i = 0; i < count; ++i) {
        std::string data;
        const Clock::time_point start = Clock::now();
        CURL *handle = curl_easy_init();
        init.push_back(nsSince(start));
        if (!handle)
            fail("curl_easy_init");
        setCheckOptions(handle, &data, cainfo);
        Clock::time_point step = Clock::now();
        perform(handle);
        transfer.push_back(nsSince(step));
        dns.push_back(infoUs(handle, CURLINFO_NAMELOOKUP_TIME_T));
        tcp.push_back(infoUs(handle, CURLINFO_CONNECT_TIME_T) - dns.back());
        tls.push_back(infoUs(handle, CURLINFO_APPCONNECT_TIME_T) - dns.back() - tcp.back());
        firstByte.push_back(infoUs(handle, CURLINFO_STARTTRANSFER_TIME_T)
            - infoUs(handle, CURLINFO_APPCONNECT_TIME_T));
        body.push_back(
            infoUs(handle, CURLINFO_TOTAL_TIME_T) - infoUs(handle, CURLINFO_STARTTRANSFER_TIME_T));
        step = Clock::now();
        curl_easy_cleanup(handle);
        cleanup.push_back(nsSince(step));
        step = Clock::now();
        curl_global_cleanup();
        globalCleanup.push_back(nsSince(step));
        total.push_back(nsSince(start));
    }
}

// A new handle per check, but the global state kept between checks.
std::vector<long long> globalStateKept(int count, const std::string &cainfo)
{
    curl_global_init(CURL_GLOBAL_ALL);
    std::vector<long long> times = timeRuns(count, [&] {
        std::string data;
        CURL *handle = curl_easy_init();
        setCheckOptions(handle, &data, cainfo);
        perform(handle);
        curl_easy_cleanup(handle);
    });
    curl_global_cleanup();
    return times;
}

// One handle for every check. libcurl then keeps the TLS session between
// transfers, unless told not to, and the loaded CA store, which it does only
// for a store read from a CA file alone: the CA directory that this libcurl
// also uses by default is switched off (the file holds every CA needed).
std::vector<long long> handleReused(
    int count, const std::string &cainfo, bool sessionCache, bool caCache)
{
    curl_global_init(CURL_GLOBAL_ALL);
    std::string data;
    CURL *handle = curl_easy_init();
    setCheckOptions(handle, &data, cainfo);
    curl_easy_setopt(handle, CURLOPT_CAPATH, nullptr);
    curl_easy_setopt(handle, CURLOPT_SSL_SESSIONID_CACHE, sessionCache ? 1L : 0L);
    if (!caCache)
        curl_easy_setopt(handle, CURLOPT_CA_CACHE_TIMEOUT, 0L);
    perform(handle); // fills the caches that the variant keeps
    std::vector<long long> times = timeRuns(count, [&] {
        data.clear();
        perform(handle);
    });
    curl_easy_cleanup(handle);
    curl_global_cleanup();
    return times;
}

int libcurlVariants(int argc, char *argv[], int count)
{
    // First, while this process has not touched libcurl yet: the global set-up
    // that the window's constructor makes once, then the pair that every
    // later check repeats.
    Clock::time_point start = Clock::now();
    curl_global_init(CURL_GLOBAL_ALL);
    const long long firstInit = nsSince(start);
    curl_global_cleanup();
    print("global_init.first", { firstInit });
    print("global_init_cleanup", timeRuns(count, [] {
        curl_global_init(CURL_GLOBAL_ALL);
        curl_global_cleanup();
    }));

    const std::string only = option(argc, argv, "--only", "");
    const std::string smallCa = option(argc, argv, "--small-ca", "");
    // The first check in the process, as the constructor's is: OpenSSL and
    // libcurl set up what later checks find ready.
    Series out;
    checkAsDesigned(1, only == "as_designed" ? std::string() : smallCa, "first", out);
    if (only == "first") {
        print("first", out["first"]);
        print("first.us.tls_setup", out["first.us.tls_setup"]);
        return 0;
    }
    // Every variant runs in short blocks, round after round, so that drift in
    // the machine's speed spreads over all of them alike.
    constexpr int block = 5;
    for (int done = 0; done < count; done += block) {
        const int n = std::min(block, count - done);
        if (only == "limit") {
            // The floor of a check: the same calls with a one-certificate CA
            // file, whose load costs next to nothing.
            checkAsDesigned(n, smallCa, "small_ca.as_designed", out);
            continue;
        }
        checkAsDesigned(n, {}, "as_designed", out);
        if (only == "as_designed")
            continue;
        // The same check with the whole system bundle as its CA file, which
        // OpenSSL parses in full for every new handle.
        checkAsDesigned(n, systemBundle(), "bundle", out);
        if (smallCa.empty())
            continue;
        // The smaller costs, with a one-certificate CA file, so that the time
        // of loading a large bundle, which varies, does not hide them.
        checkAsDesigned(n, smallCa, "small_ca.as_designed", out);
        append(out["small_ca.global_kept"], globalStateKept(n, smallCa));
        append(
            out["small_ca.reused.no_session.no_ca_cache"], handleReused(n, smallCa, false, false));
        append(out["small_ca.reused.no_session"], handleReused(n, smallCa, false, true));
        append(out["small_ca.reused"], handleReused(n, smallCa, true, true));
    }
    for (const auto &[key, values] : out)
        print(key.c_str(), values);
    return 0;
}

// --- the check's Qt steps alone ----------------------------------------------

// Peak memory (KiB above the resident size before) of one run of `step`.
long long peakOf(const std::function<void()> &step)
{
    const long before = resetPeakKb();
    step();
    return procStatusKb("VmHWM") - before;
}

int qtParts(int argc, char *argv[], int count, qsizetype size)
{
    QCoreApplication app(argc, argv);
    const QByteArray manifest = ManifestBody::ofSize(size);

    // The response buffer as WriteCallback fills it, in libcurl's 16 KiB pieces.
    const auto append = [&] {
        std::string pagedata;
        constexpr qsizetype piece = 16384;
        for (qsizetype at = 0; at < manifest.size(); at += piece) {
            const qsizetype n = qMin(piece, manifest.size() - at);
            WriteCallback(
                const_cast<char *>(manifest.constData() + at), 1, std::size_t(n), &pagedata);
        }
    };
    const std::string pagedata = manifest.toStdString();
    const auto logLine = [&] { qInfo() << pagedata.c_str(); };
    const auto copy = [&] { QByteArray bytes(pagedata.c_str(), -1); };
    const auto parse = [&] {
        QJsonDocument doc = QJsonDocument::fromJson(QByteArray(pagedata.c_str(), -1), nullptr);
        QJsonObject obj = doc.object();
    };

    print("append", timeRuns(count, append));
    print("append.peak_kb", { peakOf(append) });
    qInstallMessageHandler(dropMessage);
    print("log_dropped", timeRuns(count, logLine));
    print("log_dropped.peak_kb", { peakOf(logLine) });
    qInstallMessageHandler(nullptr);
    print("log_written", timeRuns(count, logLine));
    print("log_written.peak_kb", { peakOf(logLine) });
    print("copy", timeRuns(count, copy));
    print("copy.peak_kb", { peakOf(copy) });
    print("parse", timeRuns(count, parse));
    print("parse.peak_kb", { peakOf(parse) });
    return 0;
}

// --- the steps of a start-up ---------------------------------------------------

// Shows the window, waits until the X server has exposed it and paints it
// at once, so that the step includes what drawing it costs.
void showAndPaint(QWidget &widget)
{
    widget.show();
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(10);
    while (
        !(widget.windowHandle() && widget.windowHandle()->isExposed()) && Clock::now() < deadline)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    widget.repaint();
}

int startupSteps(int argc, char *argv[])
{
    // Each step's time, and the resident size once it is done.
    const auto step = [](const char *key, const std::function<void()> &run) {
        const Clock::time_point start = Clock::now();
        run();
        print(key, { nsSince(start) });
        print((std::string(key) + ".rss_kb").c_str(), { procStatusKb("VmRSS") });
    };
    print("start.rss_kb", { procStatusKb("VmRSS") });
    std::unique_ptr<QApplication> app;
    step("application", [&] { app = std::make_unique<QApplication>(argc, argv); });
    useLog("drop");
    QWidget empty;
    step("empty_window_shown", [&] {
        empty.resize(800, 600);
        showAndPaint(empty);
    });
    QMainWindow bare;
    MainWindowForm form;
    step("form_built", [&] { form.setupUi(&bare); });
    step("form_shown", [&] { showAndPaint(bare); });
    std::unique_ptr<MainWindow> window;
    step("mainwindow_built", [&] { window = std::make_unique<MainWindow>(); });
    step("check_again", [&] { window->GetStatus(); });
    return 0;
}

int usage()
{
    std::fputs("usage: bench-check repeat <N> [--log drop|default] | body [--log drop|default]"
               " | libcurl <N> [--small-ca FILE] [--only as_designed|limit|first]"
               " | parts <N> <size> | studio <N>"
               " | startup\n",
        stderr);
    return 2;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc < 2)
        return usage();
    const std::string mode = argv[1];
    const int count = argc > 2 ? std::atoi(argv[2]) : 0;
    if (mode == "repeat" && count > 0)
        return repeatChecks(argc, argv, count);
    if (mode == "body")
        return oneBodyCheck(argc, argv);
    if (mode == "libcurl" && count > 0)
        return libcurlVariants(argc, argv, count);
    if (mode == "studio" && count > 0)
        return studioChecks(argc, argv, count);
    if (mode == "startup")
        return startupSteps(argc, argv);
    if (mode == "parts" && count > 0 && argc > 3)
        return qtParts(argc, argv, count, std::atoll(argv[3]));
    return usage();
}
