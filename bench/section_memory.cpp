// Row 4: peak resident memory (VmHWM) at rest, 300 ms after the window was
// mapped, of the launcher on its game page (host answering and refused)
// against the fair floor and, as context, the empty window, read from
// start-up's runs (section_startup.cpp), where each round runs every program
// once. The target allows the fair floor plus the launcher's own parts: its
// form, from start-up's steps inside one process, and a process's first
// check, from the check's figure (section_check.cpp).
#include "check/startupsteps.h"
#include "harness/fail.h"
#include "harness/report.h"
#include "harness/runners.h"
#include "sections.h"

namespace Bench {

void reportMemoryAtRest(const StartUpRuns &runs, const CheckLimits &limits, Report &report)
{
    using namespace StartUpStep;
    Section &section = report.section(QStringLiteral("memory"));
    const auto stepKb = [&](const char *key, const char *field) -> const Samples & {
        return figure(runs.steps, QString::fromLatin1(key) + QString::fromLatin1(field));
    };
    // The form as the launcher holds it at rest: built, shown and painted.
    const Samples formKb = difference(stepKb(formPainted, hwmKb), stepKb(globalInit, hwmKb));
    const Samples &checkKb = limits.firstCheckPeakKb;
    const Part form { QStringLiteral("form"), median(formKb) };
    const Part check { QStringLiteral("first check"), median(checkKb) };

    section.record(QStringLiteral("launcher_kb"), Unit::KiB, runs.launcher.kb);
    section.record(QStringLiteral("launcher.refused_kb"), Unit::KiB, runs.refused.kb);
    section.record(QStringLiteral("fair_floor_kb"), Unit::KiB, runs.fairFloor.kb);
    section.record(QStringLiteral("empty_window_kb"), Unit::KiB, runs.empty.kb);
    section.record(QStringLiteral("empty_window.libcurl_linked_kb"), Unit::KiB, runs.linked.kb);
    section.add(
        comparison(QStringLiteral("4. Memory at rest: peak RSS on the game page vs the fair floor"),
            runs.launcher.kb, runs.fairFloor.kb, Unit::KiB,
            Target::floorPlus(median(runs.fairFloor.kb), { form, check })));
    section.add(comparison(
        QStringLiteral("4. Memory at rest: peak RSS on the game page vs empty window (context)"),
        runs.launcher.kb, runs.empty.kb, Unit::KiB, Target::none()));
    section.add(comparison(QStringLiteral("4. Memory at rest, host unreachable vs the fair floor"),
        runs.refused.kb, runs.fairFloor.kb, Unit::KiB,
        Target::floorPlus(median(runs.fairFloor.kb), { form })));
    section.add(
        comparison(QStringLiteral("4. Memory at rest, host unreachable vs empty window (context)"),
            runs.refused.kb, runs.empty.kb, Unit::KiB, Target::none()));

    Table &table = section.table(QStringLiteral("Where memory at rest goes"),
        { QStringLiteral("Memory, by part"), QStringLiteral("Peak RSS at rest"),
            QStringLiteral("Note") });
    table.add({ QStringLiteral("Empty window"), mib(runs.empty.kb), QStringLiteral("context") });
    table.add({ QStringLiteral("Empty window linked with libcurl"), mib(runs.linked.kb),
        QStringLiteral("libcurl, OpenSSL and their libraries loaded") });
    table.add({ QStringLiteral("Fair floor: one label shown, libcurl initialised"),
        mib(runs.fairFloor.kb), QStringLiteral("fonts, libcurl and OpenSSL set up") });
    table.add({ QStringLiteral("Launcher, host unreachable"), mib(runs.refused.kb),
        QStringLiteral("its form and style sheets, a refused check") });
    table.add({ QStringLiteral("Launcher"), mib(runs.launcher.kb), QStringLiteral("row 4") });
    table.add({ QStringLiteral("Part: the form, built and shown after a label window"),
        QStringLiteral("+") + mib(formKb),
        QStringLiteral("peak after it − peak before, in one process") });
    table.add({ QStringLiteral("Part: a process's first check (one-certificate CA file)"),
        QStringLiteral("+") + mib(checkKb),
        QStringLiteral("its peak above the resident size before it") });
    table.add({ QStringLiteral("In one process: before QApplication"),
        QStringLiteral("RSS after it: ") + mib(stepKb(start, rssKb)),
        QStringLiteral("the process's own libraries loaded") });
    for (const Step &step : steps)
        table.add({ QStringLiteral("  then ") + QString::fromUtf8(step.label),
            QStringLiteral("RSS after it: ") + mib(stepKb(step.key, rssKb)),
            QString::fromUtf8(step.memoryNote) });
}

} // namespace Bench
