// The checks of orlenna-manifest.
//
// A check reads a manifest as a player's launcher does, through the
// launcher's own code (the steps of statuscheck.h and StatusTransfer's
// options), and returns what it found (checkdata.h); checkreport.h writes
// that as the monitoring plugin's output, and checkmetrics.h as Prometheus
// metrics.
#pragma once

#include "checkdata.h"

#include "statustransfer.h"

#include <QByteArray>
#include <QString>

#include <functional>

namespace ManifestCheck {

// Every request of one check (at every address, and those that explain a
// failure) ends within this: the launcher's own bounds, added.
constexpr long checkBudgetMs = StatusTransfer::connectTimeoutMs + StatusTransfer::transferTimeoutMs;
// Between two checks of a wait.
constexpr long roundPauseMs = 2000;
// The longest wait: a day. A longer one is cut to it, so that a wrong
// number in a deploy script does not hold its pipeline for ever.
constexpr int longestWaitSeconds = 86400;
// Under --expect, each address is read this many times in one check, side by
// side, each on a connection of its own: a load balancer in front of several
// caches sends each connection to the next, and one read would see one
// cache. Every read must give the version.
constexpr int readsPerAddress = 3;

// Finds the addresses of `url`'s host as the launcher's libcurl does (or
// takes options.address alone), fetches the manifest at each of them with
// the launcher's transfer, side by side, and judges each address, its answer
// and the host as a whole.
Result checkHost(const QString &url, const Options &options);
// The same as the only check of a program: libcurl's global set-up before
// it, and its clean-up after it.
Result checkHostWithGlobalSetUp(const QString &url, const Options &options);
// Checks again, every roundPauseMs after a check ends, until every address
// serves options.expect or `waitSeconds` have passed; `progress` gets each
// check's result as it ends. With libcurl's global set-up and clean-up.
Result checkHostUntil(const QString &url, const Options &options, int waitSeconds,
    const std::function<void(const Result &)> &progress);
// Whether players' launchers read `version` at every address checked.
bool everyAddressServes(const Result &result, const QString &version);
// Judges a manifest's bytes as the launcher reads a body it received.
Result checkBody(const QByteArray &body, const QString &subject);
// The verdict of a check that cannot run at all.
Result unknown(const QString &subject, const QString &why);
// A check whose metrics file cannot be written is UNKNOWN: a service that
// reads only the file would otherwise go on reading stale figures. Its own
// verdict stays in the long output.
void metricsNotWritten(Result &result, const QString &why);

} // namespace ManifestCheck
