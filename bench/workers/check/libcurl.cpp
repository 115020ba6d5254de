// bench-check-library libcurl: the check's libcurl calls alone, with the options that
// GetStatus sets (StatusTransfer::setOptions), libcurl's timeline of each
// transfer, and variants that each leave out one cost of the design.
#include "worker.h"

#include "harness/rounds.h"
#include "harness/stats.h"
#include "statustransfer.h"
#include "systembundle.h"

#include <curl/curl.h>

namespace Worker {

namespace {

using Bench::append;

// The options that MainWindow::GetStatus sets. A `cainfo` given makes that CA
// file the trust store, beside the CA directory.
void setCheckOptions(CURL *handle, std::string *body, const std::string &cainfo)
{
    StatusTransfer::setOptions(handle, body, StatusTransfer::manifestUrl);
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

} // namespace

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
    const std::string bundle = systemBundle().toStdString();
    if (only.empty() && bundle.empty())
        fail("this libcurl has no CA bundle to load");
    // Every variant runs in short blocks, round after round, so that drift in
    // the machine's speed spreads over all of them alike.
    Bench::inRounds(call.count, Bench::blockPerRound, [&](int n) {
        if (only == "limit") {
            // The floor of a check: the same calls with a one-certificate CA
            // file, whose load costs next to nothing.
            checkAsDesigned(n, smallCa, "small_ca.as_designed", out);
            return;
        }
        checkAsDesigned(n, {}, "as_designed", out);
        if (only == "as_designed")
            return;
        // The same check with the whole system bundle as its CA file, which
        // OpenSSL parses in full for every new handle.
        checkAsDesigned(n, bundle, "bundle", out);
        if (smallCa.empty())
            return;
        // The smaller costs, with a one-certificate CA file, so that the time
        // of loading a large bundle, which varies, does not hide them.
        checkAsDesigned(n, smallCa, "small_ca.as_designed", out);
        append(out["small_ca.global_kept"], globalStateKept(n, smallCa));
        append(
            out["small_ca.reused.no_session.no_ca_cache"], handleReused(n, smallCa, false, false));
        append(out["small_ca.reused.no_session"], handleReused(n, smallCa, false, true));
        append(out["small_ca.reused"], handleReused(n, smallCa, true, true));
    });
    report(out);
    return 0;
}

} // namespace Worker
