// Row 2: start-up, from the launcher program's spawn until its window is
// mapped on the X server (mapwatch), with the host answering and refusing,
// against the fair floor (a window showing one label, libcurl loaded and
// initialised) and, as context, the empty window; each round runs every
// program once. The start-up check's share is each round's difference
// between answering and refused. Then the same start-up step by step inside
// one process, which names the parts that the target allows.
#include "harness/fail.h"
#include "harness/options.h"
#include "harness/report.h"
#include "harness/rounds.h"
#include "harness/runners.h"
#include "sections.h"

namespace Bench {

namespace {

// No settling: the time to the map is all that is read here.
constexpr int settleMs = 0;

struct Rounds
{
    Samples launcher, fairFloor, empty, linked, curl;
    Samples refused, refusedFairFloor, refusedEmpty;
};

Rounds measureRounds(Server &server, int reps)
{
    Rounds r;
    inRounds(reps, 1, [&](int) {
        r.launcher.push_back(runMapped(Programs::launcher(), settleMs).ms);
        r.fairFloor.push_back(runMapped(Programs::fairFloor(), settleMs).ms);
        r.empty.push_back(runMapped(Programs::emptyWindow(), settleMs).ms);
        r.linked.push_back(runMapped(Programs::emptyWindowLinkedToLibcurl(), settleMs).ms);
        r.curl.push_back(runCurl().ms);
        // The same with the host refusing, in the same round, so that the
        // difference is the start-up check's own share.
        server.listen(false);
        r.refused.push_back(runMapped(Programs::launcher(), settleMs).ms);
        r.refusedFairFloor.push_back(runMapped(Programs::fairFloor(), settleMs).ms);
        r.refusedEmpty.push_back(runMapped(Programs::emptyWindow(), settleMs).ms);
        server.listen(true);
    });
    return r;
}

// The steps of a start-up one after the other in one process (bench-check
// startup on the X server), run after run.
Figures inProcessSteps(int reps)
{
    Figures steps;
    for (int i = 0; i < reps; ++i)
        appendAll(steps, runWorker({ QStringLiteral("startup") }, Screen::X));
    return steps;
}

void byPart(Section &section, const Rounds &r, const Figures &steps)
{
    Table &table = section.table(QStringLiteral("Where start-up time goes"),
        { QStringLiteral("Start-up, by part"), QStringLiteral("Time to map"),
            QStringLiteral("Note") });
    table.add({ QStringLiteral("Empty window"), ms(r.empty), QStringLiteral("context") });
    table.add({ QStringLiteral("Empty window linked with libcurl"), ms(r.linked),
        QStringLiteral("loads libcurl, OpenSSL and their libraries; calls nothing") });
    table.add({ QStringLiteral("Fair floor: one label shown, libcurl initialised"), ms(r.fairFloor),
        QStringLiteral("fonts and text layout, libcurl and OpenSSL set up") });
    table.add({ QStringLiteral("Launcher, host unreachable"), ms(r.refused),
        QStringLiteral("its form and style sheets, a refused check") });
    table.add({ QStringLiteral("Launcher"), ms(r.launcher), QStringLiteral("row 2") });
    const auto step = [&](const char *key, const QString &label, const QString &note) {
        table.add({ label, ms(figure(steps, QString::fromLatin1(key))), note });
    };
    step("application", QStringLiteral("In one process: QApplication"),
        QStringLiteral("connects to the X server"));
    step("label_window_shown", QStringLiteral("  then a window with one label shown"),
        QStringLiteral("first widget: style, fonts, text layout"));
    step("global_init", QStringLiteral("  then curl_global_init"),
        QStringLiteral("OpenSSL's configuration"));
    step("form_built", QStringLiteral("  then the launcher's form built (setupUi)"),
        QStringLiteral("widgets, texts, style sheets"));
    step("form_shown", QStringLiteral("  then the form shown"),
        QStringLiteral("polish with style sheets, layout, paint"));
    step("mainwindow_built", QStringLiteral("  then a MainWindow built"),
        QStringLiteral("form again, first check"));
    step("check_again", QStringLiteral("  then one more check"),
        QStringLiteral("≈ a later check's own share"));
}

} // namespace

void measureStartUp(const Options &options, const CheckLimits &limits, Report &report)
{
    say(QStringLiteral("2. start-up to window mapped"));
    Section &section = report.section(QStringLiteral("startup"));
    Server server;
    runMapped(Programs::launcher(), settleMs); // warm-up: the program files in the page cache
    runMapped(Programs::fairFloor(), settleMs);
    runMapped(Programs::emptyWindow(), settleMs);
    runCurl();

    const Rounds r = measureRounds(server, options.reps);
    const Figures steps = inProcessSteps(options.reps);
    const double formMs = median(figure(steps, QStringLiteral("form_built")))
        + median(figure(steps, QStringLiteral("form_shown")));
    const Part form { QStringLiteral("form"), formMs };
    const Part check { QStringLiteral("first check"), limits.firstCheckMs };

    section.record(QStringLiteral("launcher"), Unit::Ms, r.launcher);
    section.record(QStringLiteral("launcher.refused"), Unit::Ms, r.refused);
    section.record(QStringLiteral("fair_floor"), Unit::Ms, r.fairFloor);
    section.record(QStringLiteral("empty_window"), Unit::Ms, r.empty);
    section.record(QStringLiteral("empty_window.libcurl_linked"), Unit::Ms, r.linked);
    section.record(QStringLiteral("curl_cli"), Unit::Ms, r.curl);

    section.add(comparison(QStringLiteral("2. Start-up to window mapped vs the fair floor (one "
                                          "label shown, libcurl initialised)"),
        r.launcher, r.fairFloor, Unit::Ms,
        Target::floorPlus(median(r.fairFloor), { form, check })));
    section.add(comparison(
        QStringLiteral("2. Start-up to window mapped vs empty window + one curl fetch (context)"),
        r.launcher, sum(r.empty, r.curl), Unit::Ms, Target::none()));

    // Each round's difference, whose median is steadier than the difference
    // of two medians when the machine's speed drifts.
    const Samples share = difference(r.launcher, r.refused);
    section.record(QStringLiteral("check_share"), Unit::Ms, share);
    Row vsLimit;
    vsLimit.measure = QStringLiteral(
        "2. The check's share of start-up (answering − refused, per round) vs row 1's limit");
    vsLimit.launcher = ms(share);
    vsLimit.floor = valueText(limits.limitMs, Unit::Ms);
    vsLimit.ratio = median(share) / limits.limitMs;
    vsLimit.target = Target::ratio(2.00);
    section.add(vsLimit);
    Row vsFirst = vsLimit;
    vsFirst.measure = QStringLiteral("2. The same share vs a process's first check with a "
                                     "one-certificate CA file, curl_global_init included");
    vsFirst.floor = valueText(limits.firstCheckWithInitMs, Unit::Ms);
    vsFirst.ratio = median(share) / limits.firstCheckWithInitMs;
    vsFirst.target = Target::none();
    section.add(vsFirst);

    section.add(comparison(
        QStringLiteral("2. Start-up, host unreachable (refused) vs the fair floor"), r.refused,
        r.refusedFairFloor, Unit::Ms, Target::floorPlus(median(r.refusedFairFloor), { form })));
    section.add(comparison(
        QStringLiteral("2. Start-up, host unreachable (refused) vs empty window (context)"),
        r.refused, r.refusedEmpty, Unit::Ms, Target::none()));
    byPart(section, r, steps);
}

} // namespace Bench
