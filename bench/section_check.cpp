// Row 1: one status check in process (GetStatus in a MainWindow, bench-check
// repeat) against its limit (the same libcurl calls with a one-certificate CA
// file) and the curl command line, in interleaved blocks; then where one
// check's time goes, from its libcurl calls alone, the variants that each
// leave out one cost of the design, and a process's first check.
#include "harness/fail.h"
#include "harness/options.h"
#include "harness/report.h"
#include "harness/rounds.h"
#include "harness/runners.h"
#include "sections.h"
#include "systembundle.h"

namespace Bench {

namespace {

// Compares a status check with its floors, splits its time into steps, and hands the floors on to
// later sections. measureCheck first warms up, then takes the compared samples through
// interleaved, so that slow drift of the machine falls on all four series alike. Separate worker
// runs then feed a StepTable, where libcurlSteps turns differences between variants into the cost
// of single steps. First checks need a new process for each sample and so get rounds of their own.
// The returned CheckLimits goes to the start-up and memory sections, so this measurement has to
// run before them.
struct Rounds
{
    Samples dropped, written, curl, limit;
};

// Blocks of the launcher and its floors in turn, round after round.
Rounds interleaved(int reps)
{
    Rounds r;
    // The same count goes to all four blocks of a round, so each series gets an equal share of it.
    inRounds(reps, blockPerRound, [&](int count) {
        const QString n = QString::number(count);
        append(r.dropped, statusChecks(count, QStringLiteral("drop")));
        append(r.curl, curlTimes(count));
        // The restriction to the limit keeps the other variants out of the round. Its samples
        // still come back under the variant's full name, small_ca.as_designed.
        append(r.limit,
            figure(runWorker({ QStringLiteral("libcurl"), n, QStringLiteral("--small-ca"),
                       testCaPath(), QStringLiteral("--only"), QStringLiteral("limit") }),
                QStringLiteral("small_ca.as_designed")));
        append(r.written, statusChecks(count, QStringLiteral("default")));
    });
    return r;
}

// Writes rows of two kinds into one table: measured samples with their range, and values derived
// from medians, whose last column says how they were derived. It keeps a reference to the
// section's table, so it must not outlive the section.
class StepTable
{
public:
    explicit StepTable(Section &section)
        : table(section.table(QStringLiteral("Where one check's time goes"),
            { QStringLiteral("Step of one check (small manifest)"), QStringLiteral("Median"),
                QStringLiteral("Min–max") }))
    { }

    // A caller that has just a median passes it as a single sample; minimum and maximum then equal
    // it, so the range column shows that number twice and says nothing about spread.
    void step(const QString &label, const Samples &values)
    {
        const Summary s = summarise(values);
        table.add({ label, number(s.median) + QStringLiteral(" ms"),
            number(s.min) + QStringLiteral("–") + number(s.max) });
    }

    // The value is printed as it comes: when two variants lie closer together than their noise, it
    // can be negative.
    void difference(const QString &label, double value)
    {
        table.add({ label, number(value) + QStringLiteral(" ms"),
            QStringLiteral("difference of medians") });
    }

    void ratio(const QString &label, double value)
    {
        table.add({ label, QString::number(value, 'f', 2), QStringLiteral("ratio of medians") });
    }

private:
    Table &table;
};

// The check's libcurl calls alone and the variants that each leave out one
// cost: the global state kept, one handle reused, the CA store kept, a
// resumed TLS session.
void libcurlSteps(StepTable &steps, const Figures &f, double checkMs)
{
    const auto at = [&](const char *key) { return figure(f, QString::fromLatin1(key)); };
    const QString systemCas = certificateCount(systemBundle());
    const Samples designed = at("as_designed");
    // This median comes from the interleaved rounds and the rows below from a later worker run, so
    // the gap between them also holds whatever changed on the machine in between.
    steps.step(QStringLiteral("GetStatus() in a MainWindow, log dropped (row 1)"), { checkMs });
    steps.step(QStringLiteral("Its libcurl calls alone, as GetStatus makes them (CA directory, "
                              "%1)")
                   .arg(systemCas),
        designed);
    // curl_easy_init sets up libcurl's global state itself when that has not been done. As each
    // check ends with curl_global_cleanup, the next one pays for the set-up here.
    steps.step(QStringLiteral("  curl_easy_init (sets the global state up again)"),
        at("as_designed.easy_init"));
    steps.step(QStringLiteral("  curl_easy_perform"), at("as_designed.perform"));
    // The five timeline rows break down curl_easy_perform above them; they are parts of it and
    // must not be added to it.
    steps.step(QStringLiteral("    name lookup (libcurl's timeline)"),
        at("as_designed.timeline.name_lookup"));
    steps.step(QStringLiteral("    TCP connect"), at("as_designed.timeline.tcp_connect"));
    steps.step(QStringLiteral("    TLS set-up: CA store load and handshake"),
        at("as_designed.timeline.tls_setup"));
    steps.step(QStringLiteral("    request to first byte (the server)"),
        at("as_designed.timeline.request_to_first_byte"));
    steps.step(QStringLiteral("    body"), at("as_designed.timeline.body"));
    steps.step(QStringLiteral("  curl_easy_cleanup"), at("as_designed.easy_cleanup"));
    steps.step(QStringLiteral("  curl_global_cleanup"), at("as_designed.global_cleanup"));

    const Samples bundle = at("bundle");
    steps.step(
        QStringLiteral("Before: the same calls with the bundle (%1) as CA file, parsed whole")
            .arg(systemCas),
        bundle);
    steps.difference(QStringLiteral("→ saved per check by looking issuers up in the directory"),
        median(bundle) - median(designed));

    // The five variants form a chain, each dropping one more cost than the one before, so the
    // order of subtraction matters. With medians of 12, 10, 9, 7 and 3 ms the differences are 2,
    // 1, 2 and 4 ms, which add up to the whole step from 12 to 3. A variant put in between would
    // need its neighbours' differences changed too.
    const Samples small = at("small_ca.as_designed");
    const Samples kept = at("small_ca.global_kept");
    const Samples reloaded = at("small_ca.reused.no_session.no_ca_cache");
    const Samples cached = at("small_ca.reused.no_session");
    const Samples resumed = at("small_ca.reused");
    steps.step(QStringLiteral("As designed, CA file = the test CA alone (1 certificate)"), small);
    steps.step(QStringLiteral("  Variant: global state kept between checks"), kept);
    steps.difference(
        QStringLiteral("  → global set-up and clean-up per check"), median(small) - median(kept));
    steps.step(QStringLiteral("  Variant: one handle reused, CA store reloaded, full handshake"),
        reloaded);
    steps.difference(QStringLiteral("  → a new handle per check"), median(kept) - median(reloaded));
    steps.step(
        QStringLiteral("  Variant: one handle reused, CA store kept, full handshake"), cached);
    steps.difference(QStringLiteral("  → loading a one-certificate CA store"),
        median(reloaded) - median(cached));
    steps.step(QStringLiteral("  Variant: one handle reused, CA store kept, TLS session resumed"),
        resumed);
    steps.difference(QStringLiteral("  → full TLS handshake instead of a resumed one"),
        median(cached) - median(resumed));
    // Measured directly and outside the chain, so it can be held against the first difference
    // above.
    steps.step(
        QStringLiteral("curl_global_init + curl_global_cleanup alone"), at("global_init_cleanup"));
    steps.step(QStringLiteral("curl_global_init, first in a process (the constructor's)"),
        at("global_init.first"));
}

} // namespace

CheckLimits measureCheck(const Options &options, Report &report)
{
    say(QStringLiteral("1. one status check in process vs its limit and curl"));
    Section &section = report.section(QStringLiteral("check"));
    Server server;
    curlTimes(3); // warm-up: the program files in the page cache
    runWorker({ QStringLiteral("repeat"), QStringLiteral("3") });

    const Rounds r = interleaved(options.reps);
    section.record(QStringLiteral("check.log_dropped"), Unit::Ms, r.dropped);
    section.record(QStringLiteral("check.log_written"), Unit::Ms, r.written);
    section.record(QStringLiteral("limit"), Unit::Ms, r.limit);
    section.record(QStringLiteral("curl_cli"), Unit::Ms, r.curl);
    // The limit gets the wider target and curl the tighter one: with medians of 10 ms, 1.50 stands
    // for 15 ms and 1.10 for 11 ms. Both log modes are held to the same pair.
    section.add(comparison(QStringLiteral("1. One status check (in process, log dropped) vs its "
                                          "libcurl calls with a one-certificate CA file"),
        r.dropped, r.limit, Unit::Ms, Target::ratio(1.50)));
    section.add(comparison(
        QStringLiteral("1. One status check (log written to /dev/null) vs the same limit"),
        r.written, r.limit, Unit::Ms, Target::ratio(1.50)));
    section.add(
        comparison(QStringLiteral("1. One status check (in process, log dropped) vs curl CLI"),
            r.dropped, r.curl, Unit::Ms, Target::ratio(1.10)));
    section.add(
        comparison(QStringLiteral("1. One status check (log written to /dev/null) vs curl CLI"),
            r.written, r.curl, Unit::Ms, Target::ratio(1.10)));

    say(QStringLiteral("   where one check's time goes"));
    StepTable steps(section);
    const QString reps = QString::number(options.reps);
    // Without a restriction to one variant, this single run supplies the figures libcurlSteps
    // looks up, including the whole chain of variants.
    const Figures libcurl = runWorker(
        { QStringLiteral("libcurl"), reps, QStringLiteral("--small-ca"), testCaPath() });
    libcurlSteps(steps, libcurl, median(r.dropped));
    // The size is that of the small manifest, so these steps handle as many bytes as the check in
    // row 1. The three are added before step() summarises them, which makes the range that of
    // their total.
    const Figures qtSteps = runWorker({ QStringLiteral("parts"), reps, QStringLiteral("--size"),
        QString::number(Server::smallManifest().size()) });
    steps.step(QStringLiteral("Its steps after the transfer: LogBody (dropped), ParseBody, "
                              "VersionText"),
        sum(sum(figure(qtSteps, QStringLiteral("log_dropped")),
                figure(qtSteps, QStringLiteral("parse"))),
            figure(qtSteps, QStringLiteral("version_text"))));

    // One first check per process, as the launcher makes it and with a
    // one-certificate CA file, round after round.
    Figures first, firstSmall;
    const QStringList firstCheck { QStringLiteral("libcurl"), QStringLiteral("1"),
        QStringLiteral("--only"), QStringLiteral("first") };
    // A process has one first check, so repeating inside a worker would measure something else.
    // Each round starts two workers, one per CA set-up, and appendAll gathers their figures across
    // processes.
    inRounds(options.reps, 1, [&](int) {
        appendAll(first, runWorker(firstCheck));
        appendAll(firstSmall,
            runWorker(firstCheck + QStringList { QStringLiteral("--small-ca"), testCaPath() }));
    });
    const Samples firstSmallCheck = figure(firstSmall, QStringLiteral("first"));
    // The first check's figure leaves out curl_global_init, which is timed apart. With 4 ms for it
    // and 20 ms for the check, the sum is 24 ms.
    const Samples firstSmallWithInit
        = sum(firstSmallCheck, figure(firstSmall, QStringLiteral("global_init.first")));
    steps.step(QStringLiteral("The first check's libcurl calls in a process, after it"),
        figure(first, QStringLiteral("first")));
    steps.step(QStringLiteral("  of which the TLS set-up"),
        figure(first, QStringLiteral("first.timeline.tls_setup")));
    steps.step(QStringLiteral("  The same with a one-certificate CA file (start-up's check part)"),
        firstSmallCheck);
    steps.step(QStringLiteral("  The same, curl_global_init included (row 2's own floor)"),
        firstSmallWithInit);
    section.record(QStringLiteral("first_check.small_ca"), Unit::Ms, firstSmallCheck);
    section.record(
        QStringLiteral("first_check.small_ca.with_global_init"), Unit::Ms, firstSmallWithInit);

    const QString systemCas = certificateCount(systemBundle());
    steps.step(
        QStringLiteral("curl CLI fetch (row 1's floor, %1)").arg(systemCas), { median(r.curl) });
    // Taken in one go after the rounds, and used for the table alone; row 1's comparison keeps the
    // interleaved curl samples, which use the system's store.
    const Samples curlSmall = curlTimes(options.reps, testCaPath().toLocal8Bit());
    steps.step(QStringLiteral("curl CLI fetch, --cacert the test CA alone"), curlSmall);
    // With one certificate on both sides, the size of the CA store drops out of the comparison.
    // Below 1 the calls in process are faster: 6 ms against 12 ms gives 0.50.
    steps.ratio(QStringLiteral("→ libcurl calls ÷ curl CLI, both with 1 certificate"),
        median(figure(libcurl, QStringLiteral("small_ca.as_designed"))) / median(curlSmall));

    // Three medians in milliseconds, then the first check's peak memory as samples, not yet
    // summarised. The values are matched by position, so the order must follow CheckLimits;
    // swapping two of the times would still compile.
    return { median(r.limit), median(firstSmallCheck), median(firstSmallWithInit),
        figure(firstSmall, QStringLiteral("first.peak_kb")) };
}

} // namespace Bench
