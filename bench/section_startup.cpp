// Row 2: start-up, from the launcher program's spawn until its window is
// mapped on the X server (mapwatch), with the host answering and refusing,
// against the fair floor (a window showing one label, libcurl loaded and
// initialised) and, as context, the empty window. Each round runs every
// program once, and a start-up step by step inside one process, which names
// the parts that the target allows. The start-up check's share is each
// round's difference between answering and refused. The same runs give each
// program's peak memory at rest, which row 4 reports (section_memory.cpp).
#include "check/startupsteps.h"
#include "harness/fail.h"
#include "harness/options.h"
#include "harness/report.h"
#include "harness/rounds.h"
#include "harness/runners.h"
#include "sections.h"

namespace Bench {

namespace {

// The peak memory is read this long after the map, at rest; the time to the
// map is taken before the pause.
constexpr int settleMs = 300;

void run(Mapped &into, const QString &program)
{
    const MapRun run = runMapped(program, settleMs);
    into.ms.push_back(run.ms);
    into.kb.push_back(run.hwmKb);
}

// A program whose memory no figure reads: no settling.
double msToMap(const QString &program)
{
    return runMapped(program, 0).ms;
}

StartUpRuns measureRounds(Server &server, int reps)
{
    StartUpRuns r;
    inRounds(reps, 1, [&](int) {
        run(r.launcher, Programs::launcher());
        run(r.fairFloor, Programs::fairFloor());
        run(r.empty, Programs::emptyWindow());
        run(r.linked, Programs::emptyWindowLinkedToLibcurl());
        r.curl.push_back(runCurl().ms);
        appendAll(r.steps, runWorker({ QStringLiteral("startup") }, Screen::X));
        // The same with the host refusing, in the same round, so that the
        // difference is the start-up check's own share.
        server.listen(false);
        run(r.refused, Programs::launcher());
        r.refusedFairFloorMs.push_back(msToMap(Programs::fairFloor()));
        r.refusedEmptyMs.push_back(msToMap(Programs::emptyWindow()));
        server.listen(true);
    });
    return r;
}

const Samples &stepMs(const StartUpRuns &r, const char *key)
{
    return figure(r.steps, QString::fromLatin1(key));
}

void byPart(Section &section, const StartUpRuns &r)
{
    Table &table = section.table(QStringLiteral("Where start-up time goes"),
        { QStringLiteral("Start-up, by part"), QStringLiteral("Time to map"),
            QStringLiteral("Note") });
    table.add({ QStringLiteral("Empty window"), ms(r.empty.ms), QStringLiteral("context") });
    table.add({ QStringLiteral("Empty window linked with libcurl"), ms(r.linked.ms),
        QStringLiteral("loads libcurl, OpenSSL and their libraries; calls nothing") });
    table.add(
        { QStringLiteral("Fair floor: one label shown, libcurl initialised"), ms(r.fairFloor.ms),
            QStringLiteral("libcurl and OpenSSL set up; its label's fonts only after the map") });
    table.add({ QStringLiteral("Launcher, host unreachable"), ms(r.refused.ms),
        QStringLiteral("fonts, its form and style sheets, a refused check") });
    table.add({ QStringLiteral("Launcher"), ms(r.launcher.ms), QStringLiteral("row 2") });
    QString in = QStringLiteral("In one process: ");
    for (const StartUpStep::Step &step : StartUpStep::steps) {
        table.add({ in + QString::fromUtf8(step.label), ms(stepMs(r, step.key)),
            QString::fromUtf8(step.timeNote) });
        in = QStringLiteral("  then ");
    }
}

// Each round's difference, whose median is steadier than the difference of
// two medians when the machine's speed drifts, against a check alone.
Row checkShare(const QString &measure, const Samples &share, double checkMs, const Target &target)
{
    Row row;
    row.measure = measure;
    row.launcher = ms(share);
    row.floor = valueText(checkMs, Unit::Ms);
    row.ratio = median(share) / checkMs;
    row.target = target;
    return row;
}

} // namespace

StartUpRuns measureStartUp(const Options &options, const CheckLimits &limits, Report &report)
{
    using namespace StartUpStep;
    say(QStringLiteral("2. start-up to window mapped, and 4. memory at rest"));
    Section &section = report.section(QStringLiteral("startup"));
    Server server;
    msToMap(Programs::launcher()); // warm-up: the program files in the page cache
    msToMap(Programs::fairFloor());
    msToMap(Programs::emptyWindow());
    runCurl();

    const StartUpRuns r = measureRounds(server, options.reps);
    // What the launcher pays before its window is mapped and the fair floor
    // does not: the fonts, which the floor's label sets up when it is first
    // painted, after the map; the form built and shown; the check.
    const Part fonts { QStringLiteral("fonts"), median(stepMs(r, fontsSetUp)) };
    const Part form { QStringLiteral("form"),
        median(stepMs(r, formBuilt)) + median(stepMs(r, formShown)) };
    const Part check { QStringLiteral("first check"), limits.firstCheckMs };

    section.record(QStringLiteral("launcher"), Unit::Ms, r.launcher.ms);
    section.record(QStringLiteral("launcher.refused"), Unit::Ms, r.refused.ms);
    section.record(QStringLiteral("fair_floor"), Unit::Ms, r.fairFloor.ms);
    section.record(QStringLiteral("empty_window"), Unit::Ms, r.empty.ms);
    section.record(QStringLiteral("empty_window.libcurl_linked"), Unit::Ms, r.linked.ms);
    section.record(QStringLiteral("curl_cli"), Unit::Ms, r.curl);

    section.add(comparison(QStringLiteral("2. Start-up to window mapped vs the fair floor (one "
                                          "label shown, libcurl initialised)"),
        r.launcher.ms, r.fairFloor.ms, Unit::Ms,
        Target::floorPlus(median(r.fairFloor.ms), { fonts, form, check })));
    section.add(comparison(
        QStringLiteral("2. Start-up to window mapped vs empty window + one curl fetch (context)"),
        r.launcher.ms, sum(r.empty.ms, r.curl), Unit::Ms, Target::none()));

    const Samples share = difference(r.launcher.ms, r.refused.ms);
    section.record(QStringLiteral("check_share"), Unit::Ms, share);
    section.add(checkShare(QStringLiteral("2. The check's share of start-up (answering − "
                                          "refused, per round) vs row 1's limit"),
        share, limits.limitMs, Target::ratio(2.00)));
    section.add(checkShare(QStringLiteral("2. The same share vs a process's first check with a "
                                          "one-certificate CA file, curl_global_init included"),
        share, limits.firstCheckWithInitMs, Target::none()));

    section.add(
        comparison(QStringLiteral("2. Start-up, host unreachable (refused) vs the fair floor"),
            r.refused.ms, r.refusedFairFloorMs, Unit::Ms,
            Target::floorPlus(median(r.refusedFairFloorMs), { fonts, form })));
    section.add(comparison(
        QStringLiteral("2. Start-up, host unreachable (refused) vs empty window (context)"),
        r.refused.ms, r.refusedEmptyMs, Unit::Ms, Target::none()));
    byPart(section, r);
    return r;
}

} // namespace Bench
