// bench-check: the status check measured in process, with a launcher core
// built against the benchmark server. The driver (launcher-bench) runs it in
// one of these modes and reads its report, one JSON object on the last line
// of standard output: {"figures": {name: [values]}} (times in ms, memory in
// KiB for names ending "_kb"), or {"error": why} with exit status 1.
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
//   studio N                        N timed checks of the host by the studio's
//                                   orlenna-manifest, in process, as its
//                                   `check` makes them, after one untimed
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
#include "mainwindow.h"
#include "mainwindowform.h"
#include "manifestbody.h"
#include "manifestcheck.h"
#include "processresources.h"
#include "statustransfer.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMainWindow>
#include <QWindow>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using Series = std::map<std::string, std::vector<double>>;

const char *const statusUrl = StatusTransfer::manifestUrl;

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void report(const QJsonObject &object)
{
    std::printf("%s\n", QJsonDocument(object).toJson(QJsonDocument::Compact).constData());
    std::fflush(stdout);
}

void report(const Series &series)
{
    QJsonObject figures;
    for (const auto &[key, values] : series) {
        QJsonArray array;
        for (double v : values)
            array.append(v);
        figures.insert(QString::fromStdString(key), array);
    }
    report(QJsonObject { { "figures", figures } });
}

[[noreturn]] void fail(const std::string &why)
{
    report(QJsonObject { { "error", QString::fromStdString(why) } });
    std::exit(1);
}

double statusKb(const char *field)
{
    return double(ProcessResources::statusKiB(field));
}

// Hands the heap's free pages back to the system, then sets the peak (VmHWM)
// back to the present resident size: the next peak read is then the peak of
// what runs in between, whatever memory earlier steps left free in the heap.
// Returns the resident size.
double resetPeakKb()
{
    ProcessResources::returnFreeHeap();
    if (!ProcessResources::resetPeak())
        fail("cannot reset the peak resident size through /proc/self/clear_refs");
    return statusKb("VmRSS");
}

// Peak memory (KiB above the resident size before) of one run of `step`.
double peakOf(const std::function<void()> &step)
{
    const double before = resetPeakKb();
    step();
    return statusKb("VmHWM") - before;
}

void dropMessage(QtMsgType, const QMessageLogContext &, const QString &) { }

void useLog(const QString &mode)
{
    if (mode == QLatin1String("drop"))
        qInstallMessageHandler(dropMessage);
    else if (mode != QLatin1String("default"))
        fail("unknown log mode " + mode.toStdString());
}

std::vector<double> timeRuns(int count, const std::function<void()> &run)
{
    std::vector<double> times;
    for (int i = 0; i < count; ++i) {
        const Clock::time_point start = Clock::now();
        run();
        times.push_back(msSince(start));
    }
    return times;
}

// The command line: a mode, its count when it takes one, and options.
struct Call
{
    QString mode;
    int count = 0;
    QString log;
    QString smallCa;
    QString only;
    qsizetype size = 0;
};

Call parseCall(int argc, char *argv[])
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    QCommandLineParser parser;
    const QCommandLineOption log(QStringLiteral("log"), QStringLiteral("drop or default"),
        QStringLiteral("mode"), QStringLiteral("drop"));
    const QCommandLineOption smallCa(QStringLiteral("small-ca"),
        QStringLiteral("a one-certificate CA file"), QStringLiteral("file"));
    const QCommandLineOption only(QStringLiteral("only"),
        QStringLiteral("as_designed, limit or first"), QStringLiteral("variant"));
    const QCommandLineOption size(
        QStringLiteral("size"), QStringLiteral("the body's size"), QStringLiteral("bytes"));
    parser.addOptions({ log, smallCa, only, size });
    if (!parser.parse(arguments))
        fail(parser.errorText().toStdString());
    const QStringList positional = parser.positionalArguments();
    Call call;
    call.mode = positional.value(0);
    if (positional.size() > 1) {
        bool isNumber = false;
        call.count = positional.at(1).toInt(&isNumber);
        if (!isNumber || call.count < 1)
            fail("the count must be a whole number of at least 1, not "
                + positional.at(1).toStdString());
    }
    call.log = parser.value(log);
    call.smallCa = parser.value(smallCa);
    call.only = parser.value(only);
    if (parser.isSet(size)) {
        bool isNumber = false;
        call.size = parser.value(size).toLongLong(&isNumber);
        if (!isNumber || call.size < 0)
            fail("--size takes a number of bytes");
    }
    return call;
}

// --- the whole check, through MainWindow ------------------------------------

int repeatChecks(int argc, char *argv[], const Call &call)
{
    QApplication app(argc, argv);
    useLog(call.log);
    MainWindow window; // its constructor runs the start-up check
    report(Series { { "check", timeRuns(call.count, [&] { window.GetStatus(); }) } });
    return 0;
}

int oneBodyCheck(int argc, char *argv[], const Call &call)
{
    QApplication app(argc, argv);
    useLog(call.log);
    MainWindow window;
    std::printf("ready\n");
    std::fflush(stdout);
    std::string go;
    if (!std::getline(std::cin, go))
        fail("no word to go on");
    double elapsed = 0;
    const double peak = peakOf([&] {
        const Clock::time_point start = Clock::now();
        window.GetStatus();
        elapsed = msSince(start);
    });
    report(Series { { "check", { elapsed } }, { "check.peak_kb", { peak } } });
    return 0;
}

// --- the studio tool's check -------------------------------------------------

int studioChecks(int argc, char *argv[], const Call &call)
{
    QCoreApplication app(argc, argv);
    const QString url = QString::fromLatin1(statusUrl);
    const auto check = [&] {
        const ManifestCheck::Result result = ManifestCheck::checkHostOnce(url, {});
        if (result.level() != ManifestCheck::Level::Ok)
            fail("orlenna-manifest's check is not OK: " + result.report().toStdString());
    };
    check();
    report(Series { { "studio_check", timeRuns(call.count, check) } });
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

// A point of libcurl's timeline of the last transfer, in ms.
double timelineMs(CURL *handle, CURLINFO what)
{
    curl_off_t us = 0;
    curl_easy_getinfo(handle, what, &us);
    return double(us) / 1000;
}

// The check as GetStatus makes it: a new handle (whose creation sets the
// global state up again), the transfer, the handle's and the global clean-up.
// Records the whole under `key`, and each step's time and libcurl's own
// timeline of the transfer under keys that start with it.
void checkAsDesigned(int count, const std::string &cainfo, const std::string &key, Series &out)
{
    for (int i = 0; i < count; ++i) {
        std::string data;
        const Clock::time_point start = Clock::now();
        CURL *handle = curl_easy_init();
        out[key + ".easy_init"].push_back(msSince(start));
        if (!handle)
            fail("curl_easy_init");
        setCheckOptions(handle, &data, cainfo);
        Clock::time_point step = Clock::now();
        perform(handle);
        out[key + ".perform"].push_back(msSince(step));
        const double lookup = timelineMs(handle, CURLINFO_NAMELOOKUP_TIME_T);
        const double connect = timelineMs(handle, CURLINFO_CONNECT_TIME_T);
        const double tls = timelineMs(handle, CURLINFO_APPCONNECT_TIME_T);
        const double firstByte = timelineMs(handle, CURLINFO_STARTTRANSFER_TIME_T);
        out[key + ".timeline.name_lookup"].push_back(lookup);
        out[key + ".timeline.tcp_connect"].push_back(connect - lookup);
        out[key + ".timeline.tls_setup"].push_back(tls - connect);
        out[key + ".timeline.request_to_first_byte"].push_back(firstByte - tls);
        out[key + ".timeline.body"].push_back(
            timelineMs(handle, CURLINFO_TOTAL_TIME_T) - firstByte);
        step = Clock::now();
        curl_easy_cleanup(handle);
        out[key + ".easy_cleanup"].push_back(msSince(step));
        step = Clock::now();
        curl_global_cleanup();
        out[key + ".global_cleanup"].push_back(msSince(step));
        out[key].push_back(msSince(start));
    }
}

// A new handle per check, but the global state kept between checks.
std::vector<double> globalStateKept(int count, const std::string &cainfo)
{
    curl_global_init(CURL_GLOBAL_ALL);
    std::vector<double> times = timeRuns(count, [&] {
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
std::vector<double> handleReused(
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
    std::vector<double> times = timeRuns(count, [&] {
        data.clear();
        perform(handle);
    });
    curl_easy_cleanup(handle);
    curl_global_cleanup();
    return times;
}

void append(std::vector<double> &to, const std::vector<double> &values)
{
    to.insert(to.end(), values.begin(), values.end());
}

int libcurlVariants(const Call &call)
{
    Series out;
    // First, while this process has not touched libcurl yet: the global set-up
    // that the window's constructor makes once, then the pair that every
    // later check repeats.
    const Clock::time_point start = Clock::now();
    curl_global_init(CURL_GLOBAL_ALL);
    out["global_init.first"].push_back(msSince(start));
    curl_global_cleanup();
    out["global_init_cleanup"] = timeRuns(call.count, [] {
        curl_global_init(CURL_GLOBAL_ALL);
        curl_global_cleanup();
    });

    const std::string only = call.only.toStdString();
    const std::string smallCa = call.smallCa.toStdString();
    // The first check in the process, as the constructor's is: OpenSSL and
    // libcurl set up what later checks find ready. Between its own global
    // set-up and clean-up, as the constructor's check is too.
    curl_global_init(CURL_GLOBAL_ALL);
    const double firstPeak = peakOf(
        [&] { checkAsDesigned(1, only == "as_designed" ? std::string() : smallCa, "first", out); });
    if (only == "first") {
        out["first.peak_kb"].push_back(firstPeak);
        report(out);
        return 0;
    }
    // Every variant runs in short blocks, round after round, so that drift in
    // the machine's speed spreads over all of them alike.
    constexpr int block = 5;
    for (int done = 0; done < call.count; done += block) {
        const int n = std::min(block, call.count - done);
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
    report(out);
    return 0;
}

// --- the launcher's steps after the transfer, alone -------------------------

int launcherSteps(int argc, char *argv[], const Call &call)
{
    QCoreApplication app(argc, argv);
    const QByteArray manifest = ManifestBody::ofSize(call.size);

    // The response buffer as WriteCallback fills it, in libcurl's 16 KiB pieces.
    const auto appendBody = [&] {
        std::string pagedata;
        constexpr qsizetype piece = 16384;
        for (qsizetype at = 0; at < manifest.size(); at += piece) {
            const qsizetype n = qMin(piece, manifest.size() - at);
            WriteCallback(
                const_cast<char *>(manifest.constData() + at), 1, std::size_t(n), &pagedata);
        }
    };
    const std::string pagedata = manifest.toStdString();
    const QJsonObject parsed = MainWindow::ParseBody(pagedata);
    const auto logBody = [&] { MainWindow::LogBody(pagedata); };
    const auto parse = [&] { MainWindow::ParseBody(pagedata); };
    const auto versionText = [&] { MainWindow::VersionText(parsed); };

    Series out;
    const auto measure = [&](const std::string &key, const std::function<void()> &step) {
        out[key] = timeRuns(call.count, step);
        out[key + ".peak_kb"] = { peakOf(step) };
    };
    measure("append", appendBody);
    qInstallMessageHandler(dropMessage);
    measure("log_dropped", logBody);
    qInstallMessageHandler(nullptr);
    measure("log_written", logBody);
    measure("parse", parse);
    measure("version_text", versionText);
    report(out);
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
    Series out;
    // Each step's time, and the resident size and its peak once it is done.
    const auto step = [&](const std::string &key, const std::function<void()> &run) {
        const Clock::time_point start = Clock::now();
        run();
        out[key].push_back(msSince(start));
        out[key + ".rss_kb"].push_back(statusKb("VmRSS"));
        out[key + ".hwm_kb"].push_back(statusKb("VmHWM"));
    };
    out["start.rss_kb"].push_back(statusKb("VmRSS"));
    std::unique_ptr<QApplication> app;
    step("application", [&] { app = std::make_unique<QApplication>(argc, argv); });
    useLog(QStringLiteral("drop"));
    QLabel label(QStringLiteral("Orlenna Games"));
    step("label_window_shown", [&] {
        label.resize(800, 600);
        showAndPaint(label);
    });
    step("global_init", [] { curl_global_init(CURL_GLOBAL_ALL); });
    QMainWindow bare;
    MainWindowForm form;
    step("form_built", [&] { form.setupUi(&bare); });
    step("form_shown", [&] { showAndPaint(bare); });
    std::unique_ptr<MainWindow> window;
    step("mainwindow_built", [&] { window = std::make_unique<MainWindow>(); });
    step("check_again", [&] { window->GetStatus(); });
    report(out);
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    const Call call = parseCall(argc, argv);
    const bool counted = call.count > 0;
    if (call.mode == QLatin1String("repeat") && counted)
        return repeatChecks(argc, argv, call);
    if (call.mode == QLatin1String("body"))
        return oneBodyCheck(argc, argv, call);
    if (call.mode == QLatin1String("libcurl") && counted)
        return libcurlVariants(call);
    if (call.mode == QLatin1String("studio") && counted)
        return studioChecks(argc, argv, call);
    if (call.mode == QLatin1String("startup"))
        return startupSteps(argc, argv);
    if (call.mode == QLatin1String("parts") && counted && call.size > 0)
        return launcherSteps(argc, argv, call);
    fail("usage: bench-check repeat N [--log drop|default] | body [--log drop|default] | libcurl "
         "N [--small-ca FILE] [--only as_designed|limit|first] | parts N --size BYTES | studio N "
         "| startup");
}
