// Row 1, the studio's tool: orlenna-manifest's check of the same host, in
// process and through the tool's own code (ManifestCheck::checkHostOnce, as
// its `check` command calls it), against one status check with the log
// dropped, in interleaved blocks.
#include "harness/fail.h"
#include "harness/options.h"
#include "harness/report.h"
#include "harness/rounds.h"
#include "harness/runners.h"
#include "sections.h"

namespace Bench {

void measureStudioCheck(const Options &options, Report &report)
{
    say(QStringLiteral("1. the studio's check vs one status check"));
    Section &section = report.section(QStringLiteral("studio"));
    Server server;
    runWorker({ QStringLiteral("studio"), QStringLiteral("1") });

    Samples studio, dropped;
    inRounds(options.reps, blockPerRound, [&](int count) {
        append(studio,
            figure(runWorker({ QStringLiteral("studio"), QString::number(count) }),
                QStringLiteral("studio_check")));
        append(dropped, statusChecks(count, QStringLiteral("drop")));
    });
    section.record(QStringLiteral("studio_check"), Unit::Ms, studio);
    section.record(QStringLiteral("check.log_dropped"), Unit::Ms, dropped);
    section.add(comparison(QStringLiteral("1. The studio's `orlenna-manifest check` of the same "
                                          "host (in process) vs one status check (log dropped)"),
        studio, dropped, Unit::Ms, Target::ratio(1.50)));
}

} // namespace Bench
