// Row 4: peak resident memory (VmHWM) at rest, 300 ms after the window was
// mapped, of the launcher on its game page (host answering and refused)
// against the fair floor and, as context, the empty window; each round runs
// every program once. The target allows the fair floor plus the launcher's
// own parts: its form, measured step by step inside one process, and a
// process's first check, measured alone.
#include "harness/fail.h"
#include "harness/options.h"
#include "harness/report.h"
#include "harness/rounds.h"
#include "harness/runners.h"
#include "sections.h"

namespace Bench {

namespace {

constexpr int settleMs = 300;

struct Rounds
{
    Samples launcher, refused, fairFloor, empty, linked;
};

Rounds measureRounds(Server &server, int reps)
{
    Rounds r;
    inRounds(reps, 1, [&](int) {
        r.launcher.push_back(runMapped(Programs::launcher(), settleMs).hwmKb);
        r.fairFloor.push_back(runMapped(Programs::fairFloor(), settleMs).hwmKb);
        r.empty.push_back(runMapped(Programs::emptyWindow(), settleMs).hwmKb);
        r.linked.push_back(runMapped(Programs::emptyWindowLinkedToLibcurl(), settleMs).hwmKb);
        server.listen(false);
        r.refused.push_back(runMapped(Programs::launcher(), settleMs).hwmKb);
        server.listen(true);
    });
    return r;
}

} // namespace

void measureMemoryAtRest(const Options &options, Report &report)
{
    say(QStringLiteral("4. memory at rest"));
    Section &section = report.section(QStringLiteral("memory"));
    Server server;
    const Rounds r = measureRounds(server, options.reps);

    Figures steps, firstCheck;
    inRounds(options.reps, 1, [&](int) {
        appendAll(steps, runWorker({ QStringLiteral("startup") }, Screen::X));
        appendAll(firstCheck,
            runWorker({ QStringLiteral("libcurl"), QStringLiteral("1"), QStringLiteral("--only"),
                QStringLiteral("first"), QStringLiteral("--small-ca"), testCaPath() }));
    });
    const auto peakAfter = [&](const char *step) {
        return figure(steps, QString::fromLatin1(step) + QStringLiteral(".hwm_kb"));
    };
    const Samples formKb = difference(peakAfter("form_shown"), peakAfter("global_init"));
    const Samples checkKb = figure(firstCheck, QStringLiteral("first.peak_kb"));
    const Part form { QStringLiteral("form"), median(formKb) };
    const Part check { QStringLiteral("first check"), median(checkKb) };

    section.record(QStringLiteral("launcher_kb"), Unit::KiB, r.launcher);
    section.record(QStringLiteral("launcher.refused_kb"), Unit::KiB, r.refused);
    section.record(QStringLiteral("fair_floor_kb"), Unit::KiB, r.fairFloor);
    section.record(QStringLiteral("empty_window_kb"), Unit::KiB, r.empty);
    section.record(QStringLiteral("empty_window.libcurl_linked_kb"), Unit::KiB, r.linked);
    section.add(
        comparison(QStringLiteral("4. Memory at rest: peak RSS on the game page vs the fair floor"),
            r.launcher, r.fairFloor, Unit::KiB,
            Target::floorPlus(median(r.fairFloor), { form, check })));
    section.add(comparison(
        QStringLiteral("4. Memory at rest: peak RSS on the game page vs empty window (context)"),
        r.launcher, r.empty, Unit::KiB, Target::none()));
    section.add(comparison(QStringLiteral("4. Memory at rest, host unreachable vs the fair floor"),
        r.refused, r.fairFloor, Unit::KiB, Target::floorPlus(median(r.fairFloor), { form })));
    section.add(
        comparison(QStringLiteral("4. Memory at rest, host unreachable vs empty window (context)"),
            r.refused, r.empty, Unit::KiB, Target::none()));

    Table &table = section.table(QStringLiteral("Where memory at rest goes"),
        { QStringLiteral("Memory, by part"), QStringLiteral("Peak RSS at rest"),
            QStringLiteral("Note") });
    table.add({ QStringLiteral("Empty window"), mib(r.empty), QStringLiteral("context") });
    table.add({ QStringLiteral("Empty window linked with libcurl"), mib(r.linked),
        QStringLiteral("libcurl, OpenSSL and their libraries loaded") });
    table.add({ QStringLiteral("Fair floor: one label shown, libcurl initialised"),
        mib(r.fairFloor), QStringLiteral("fonts, libcurl and OpenSSL set up") });
    table.add({ QStringLiteral("Launcher, host unreachable"), mib(r.refused),
        QStringLiteral("its form and style sheets, a refused check") });
    table.add({ QStringLiteral("Launcher"), mib(r.launcher), QStringLiteral("row 4") });
    table.add({ QStringLiteral("Part: the form, built and shown after a label window"),
        QStringLiteral("+") + mib(formKb),
        QStringLiteral("peak after it − peak before, in one process") });
    table.add({ QStringLiteral("Part: a process's first check (one-certificate CA file)"),
        QStringLiteral("+") + mib(checkKb),
        QStringLiteral("its peak above the resident size before it") });
    const auto step = [&](const char *key, const QString &label, const QString &note) {
        table.add({ label,
            QStringLiteral("RSS after it: ")
                + mib(figure(steps, QString::fromLatin1(key) + QStringLiteral(".rss_kb"))),
            note });
    };
    step("start", QStringLiteral("In one process: before QApplication"),
        QStringLiteral("the process's own libraries loaded"));
    step("application", QStringLiteral("  then QApplication"),
        QStringLiteral("connects to the X server"));
    step("label_window_shown", QStringLiteral("  then a window with one label shown"),
        QStringLiteral("first widget: style, fonts"));
    step("global_init", QStringLiteral("  then curl_global_init"), QString());
    step("form_built", QStringLiteral("  then the launcher's form built (setupUi)"),
        QStringLiteral("widgets, texts, style sheets"));
    step("form_shown", QStringLiteral("  then the form shown"),
        QStringLiteral("polish with style sheets, layout"));
    step("mainwindow_built", QStringLiteral("  then a MainWindow built"),
        QStringLiteral("form again, first check"));
    step("check_again", QStringLiteral("  then one more check"), QString());
}

} // namespace Bench
