// Row 1, the studio's tool: orlenna-manifest's check of the same host, in
// process and through the tool's own code (ManifestCheck::checkHostWithGlobalSetUp, as
// its `check` command calls it), against one status check with the log
// dropped; and the same check at every address of the host, side by side,
// against the check of one address alone (Options::address, as `check
// --address` makes it). All three in interleaved blocks of the same rounds.
#include "harness/fail.h"
#include "harness/options.h"
#include "harness/report.h"
#include "harness/rounds.h"
#include "harness/runners.h"
#include "sections.h"

namespace Bench {

namespace {

// The address that the check of one address is pinned to: the first of the
// two that the server listens on and libcurl gives localhost.
const QString oneAddress = QStringLiteral("127.0.0.1");

QStringList studioCall(int count, const QString &address = {})
{
    QStringList call { QStringLiteral("studio"), QString::number(count) };
    if (!address.isEmpty())
        call << QStringLiteral("--address") << address;
    return call;
}

// How many addresses the worker's checks read, which the figure relies on.
int addressesChecked(const Figures &figures)
{
    const Samples &checked = figure(figures, QStringLiteral("addresses_checked"));
    return checked.empty() ? 0 : int(checked.front());
}

} // namespace

void measureStudioCheck(const Options &options, Report &report)
{
    say(QStringLiteral("1. the studio's check vs one status check, and at every address vs one"));
    Section &section = report.section(QStringLiteral("studio"));
    Server server;
    // One untimed run of each first: it warms the machine's caches and says how
    // many addresses each check reads.
    const int every = addressesChecked(runWorker(studioCall(1)));
    if (every < 2)
        fail(QStringLiteral("the studio's check of the bench's host checked %1 of its "
                            "addresses, not both that its server listens on")
                 .arg(every));
    const int alone = addressesChecked(runWorker(studioCall(1, oneAddress)));
    if (alone != 1)
        fail(QStringLiteral("the studio's check pinned to %1 read %2 addresses, not one")
                 .arg(oneAddress)
                 .arg(alone));

    Samples studio, pinned, dropped;
    inRounds(options.reps, blockPerRound, [&](int count) {
        append(studio, figure(runWorker(studioCall(count)), QStringLiteral("studio_check")));
        append(dropped, statusChecks(count, QStringLiteral("drop")));
        append(pinned,
            figure(runWorker(studioCall(count, oneAddress)), QStringLiteral("studio_check")));
    });
    section.record(QStringLiteral("studio_check"), Unit::Ms, studio);
    section.record(QStringLiteral("studio_check.one_address"), Unit::Ms, pinned);
    section.record(QStringLiteral("check.log_dropped"), Unit::Ms, dropped);
    section.add(comparison(QStringLiteral("1. The studio's `orlenna-manifest check` of the same "
                                          "host (in process) vs one status check (log dropped)"),
        studio, dropped, Unit::Ms, Target::ratio(1.50)));
    section.add(comparison(QStringLiteral("1. The studio's check of a host at its %1 addresses, "
                                          "side by side, vs the same check of one address (%2)")
                               .arg(every)
                               .arg(oneAddress),
        studio, pinned, Unit::Ms, Target::ratio(1.50)));
}

} // namespace Bench
