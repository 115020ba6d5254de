// Row 3: one check of a 1 KiB, 64 KiB, 1 MiB and 16 MiB manifest, each in a
// fresh process whose start-up check read the small manifest (bench-check
// body), with the log dropped and written: its time and its peak memory
// above the resident size before it, beside the curl command line fetching
// the same body in the same round. Then, per size, the steps whose time grows
// with the body: the transfer, and the launcher's own steps after it.
#include "harness/fail.h"
#include "harness/options.h"
#include "harness/report.h"
#include "harness/rounds.h"
#include "harness/runners.h"
#include "sections.h"

namespace Bench {

namespace {

// Finds how a check's time and memory grow with the manifest by sampling several body sizes and
// comparing them with one another. For each size, measureSize gathers samples round by round into
// a SizeFigures, then attributeBody times the separate steps and adds their table rows at once.
// The row builders run after the loop, because they set a size's medians against those of the size
// before it or of the smallest. Sizes and results are matched by index, so they must be filled in
// the same order. The body being served is shared state, which both measuring functions set before
// the fetches that depend on it.
struct SizeFigures
{
    Samples droppedMs, writtenMs, curlMs;
    // The launcher's two are peaks above the resident size before the check, while curlKb is the
    // curl process's whole peak. The two kinds are not comparable, so the rows print curl's figure
    // as text and form no ratio with it.
    Samples droppedKb, writtenKb, curlKb;
};

// Each call of the round's body adds one value to each of the six vectors: a fresh worker per log
// mode, then one curl run.
SizeFigures measureSize(Server &server, qsizetype size, int reps)
{
    SizeFigures s;
    inRounds(reps, 1, [&](int) {
        for (const bool written : { false, true }) {
            // The pass before left the sized body in place. Without this reset the next worker's
            // start-up check would read that body, and could raise the resident size from which
            // its peak is measured.
            server.serve(Server::smallManifest());
            // The callback swaps the body once the worker is ready, between its start-up check and
            // the measured one. A worker measures one check here, hence front() on its figures.
            const Figures f = runWorkerWhenReady(
                { QStringLiteral("body"), QStringLiteral("--log"),
                    written ? QStringLiteral("default") : QStringLiteral("drop") },
                [&] { server.serveSized(size); });
            (written ? s.writtenMs : s.droppedMs)
                .push_back(figure(f, QStringLiteral("check")).front());
            (written ? s.writtenKb : s.droppedKb)
                .push_back(figure(f, QStringLiteral("check.peak_kb")).front());
        }
        const CurlRun c = runCurl(); // still serving the sized body
        s.curlMs.push_back(c.ms);
        s.curlKb.push_back(c.maxRssKb);
    });
    return s;
}

// The time that grows with the body, log dropped and written: the body's
// transfer, the log line and the parse.
struct BodyDependent
{
    double dropped;
    double written;
};

// Adds up medians from two worker processes, so the result is a sum of medians and not the median
// of whole checks. With 10 ms of transfer, LogBody at 4 ms dropped or 9 ms written, and 5 ms of
// parsing, it returns 19 and 24 ms.
BodyDependent attributeBody(Server &server, Table &steps, qsizetype size, int reps)
{
    // Set here as well, although measureSize leaves this body in place, so that the transfer run
    // does not depend on the call before it.
    server.serveSized(size);
    const QString n = QString::number(reps);
    const Figures transfer = runWorker(
        { QStringLiteral("libcurl"), n, QStringLiteral("--only"), QStringLiteral("as_designed") });
    const Figures parts = runWorker(
        { QStringLiteral("parts"), n, QStringLiteral("--size"), QString::number(size) });
    const QString name = sizeName(size);
    // A null peakKey puts a dash in the memory column. The two libcurl rows need that: their times
    // come from the transfer run, while peaks are looked up in parts.
    const auto row = [&](const QString &label, double value, const char *peakKey,
                         const QString &note) {
        const QString peak = peakKey ? QStringLiteral("+")
                + valueText(figure(parts, QString::fromLatin1(peakKey)).front(), Unit::KiB)
                                     : QStringLiteral("—");
        steps.add(
            { QStringLiteral("%1: %2").arg(name, label), valueText(value, Unit::Ms), peak, note });
    };
    const auto partMs
        = [&](const char *key) { return median(figure(parts, QString::fromLatin1(key))); };
    const double body = median(figure(transfer, QStringLiteral("as_designed.timeline.body")));
    row(QStringLiteral("the check's libcurl calls"),
        median(figure(transfer, QStringLiteral("as_designed"))), nullptr,
        QStringLiteral("as GetStatus makes them"));
    row(QStringLiteral("  of which the body's transfer"), body, nullptr,
        QStringLiteral("libcurl's timeline; WriteCallback runs in it"));
    row(QStringLiteral("WriteCallback appends alone, 16 KiB pieces"), partMs("append"),
        "append.peak_kb", QStringLiteral("std::string growth"));
    row(QStringLiteral("LogBody, handler drops the line"), partMs("log_dropped"),
        "log_dropped.peak_kb", QStringLiteral("UTF-8 → UTF-16, control characters shown"));
    row(QStringLiteral("LogBody, Qt's handler writes the line"), partMs("log_written"),
        "log_written.peak_kb", QStringLiteral("+ formatting and writing (to /dev/null)"));
    row(QStringLiteral("ParseBody: QJsonDocument::fromJson and object()"), partMs("parse"),
        "parse.peak_kb", QStringLiteral("its copy of the body included"));
    row(QStringLiteral("VersionText"), partMs("version_text"), "version_text.peak_kb", QString());
    // The appends are left out because WriteCallback already runs inside the body's transfer, and
    // adding them would count them twice. VersionText has its own row but no share in the sum.
    return { body + partMs("log_dropped") + partMs("parse"),
        body + partMs("log_written") + partMs("parse") };
}

void growthRows(Table &steps, const std::vector<qsizetype> &sizes,
    const std::vector<BodyDependent> &bodyDependent)
{
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        const BodyDependent &d = bodyDependent[i];
        QString growth;
        // The smallest size has nothing to grow from. For the others the body's factor comes out
        // as 64, 16 and 16; the first arg() fills %1 and %2 together, and the second puts the
        // factor into the remaining %3.
        if (i > 0)
            growth = QStringLiteral("; ×%1 and ×%2 for %3× the body")
                         .arg(QString::number(d.dropped / bodyDependent[i - 1].dropped, 'f', 1),
                             QString::number(d.written / bodyDependent[i - 1].written, 'f', 1))
                         .arg(double(sizes[i]) / double(sizes[i - 1]));
        steps.add({ QStringLiteral("%1: time that grows with the body, log dropped / written")
                        .arg(sizeName(sizes[i])),
            QStringLiteral("%1 / %2 ms").arg(number(d.dropped), number(d.written)),
            QStringLiteral("—"),
            QStringLiteral("body's transfer + LogBody + ParseBody") + growth });
    }
}

// The comparisons with curl carry no target. Targets sit on the growth rows, which start at the
// second size and divide its median by that of the size before.
void timeRows(
    Section &section, const std::vector<qsizetype> &sizes, const std::vector<SizeFigures> &figures)
{
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        const SizeFigures &s = figures[i];
        const QString name = sizeName(sizes[i]);
        section.add(
            comparison(QStringLiteral("3. Check, %1 body, log dropped, vs curl CLI").arg(name),
                s.droppedMs, s.curlMs, Unit::Ms, Target::none()));
        section.add(
            comparison(QStringLiteral("3. Check, %1 body, log written, vs curl CLI").arg(name),
                s.writtenMs, s.curlMs, Unit::Ms, Target::none()));
    }
    for (std::size_t i = 1; i < sizes.size(); ++i) {
        const double factor = double(sizes[i]) / double(sizes[i - 1]);
        const QString step = QStringLiteral("%1 → %2 (%3× body)")
                                 .arg(sizeName(sizes[i - 1]), sizeName(sizes[i]))
                                 .arg(factor);
        for (const bool written : { false, true }) {
            const Samples &a = written ? figures[i - 1].writtenMs : figures[i - 1].droppedMs;
            const Samples &b = written ? figures[i].writtenMs : figures[i].droppedMs;
            const double curlGrowth = median(figures[i].curlMs) / median(figures[i - 1].curlMs);
            Row row;
            row.measure
                = QStringLiteral("3. Time growth %1, log %2")
                      .arg(step, written ? QStringLiteral("written") : QStringLiteral("dropped"));
            row.launcher = QStringLiteral("%1 → %2 ms").arg(number(median(a)), number(median(b)));
            row.floor = QStringLiteral("curl CLI: %1×").arg(QString::number(curlGrowth, 'f', 1));
            row.ratio = median(b) / median(a);
            row.ratioUnit = QStringLiteral("×");
            // Allows a quarter more than the body's own growth: 80 for the 64-fold step and 20 for
            // the 16-fold ones. Time that does not depend on the body is in both medians and pulls
            // the ratio down, most visibly between small sizes.
            row.target = Target::ratio(factor * 1.25);
            section.add(row);
        }
    }
}

// The smallest body's check gives the fixed memory of a check (handle, TLS,
// CA store); the larger ones are measured against it.
void memoryRows(
    Section &section, const std::vector<qsizetype> &sizes, const std::vector<SizeFigures> &figures)
{
    for (const bool written : { false, true }) {
        // The return type is spelled out so that the lambda hands back a reference into figures; a
        // deduced type would copy the samples at each call.
        const auto peaks = [&](std::size_t i) -> const Samples & {
            return written ? figures[i].writtenKb : figures[i].droppedKb;
        };
        const QString log = written ? QStringLiteral("written") : QStringLiteral("dropped");
        // The first size has to stay the smallest, since its median is taken off the peak of each
        // larger one below.
        const double fixedKb = median(peaks(0));
        Row fixed;
        fixed.measure = QStringLiteral("3. Check's peak memory over the process before it, %1 "
                                       "body, log %2: a check's fixed cost")
                            .arg(sizeName(sizes[0]), log);
        fixed.launcher = QStringLiteral("+") + mib(peaks(0));
        fixed.floor = QStringLiteral("curl CLI peak RSS %1").arg(mib(figures[0].curlKb));
        fixed.unit = Unit::KiB;
        section.add(fixed);
        for (std::size_t i = 1; i < sizes.size(); ++i) {
            const double bodyKb = double(sizes[i]) / 1024;
            Row row;
            row.measure = QStringLiteral("3. Check's peak memory, %1 body, log %2 (ratio: above "
                                         "the fixed cost, ÷ body)")
                              .arg(sizeName(sizes[i]), log);
            // This factor compares whole peaks, fixed cost included, so it differs from row.ratio,
            // which takes the fixed cost off first.
            row.launcher = QStringLiteral("+%1, ×%2 from %3")
                               .arg(mib(peaks(i)),
                                   QString::number(median(peaks(i)) / median(peaks(i - 1)), 'f', 1),
                                   sizeName(sizes[i - 1]));
            row.floor
                = QStringLiteral("+%1 MiB fixed + body %2; curl CLI peak RSS %3")
                      .arg(number(fixedKb / 1024), sizeName(sizes[i]), mib(figures[i].curlKb));
            // With 2048 KiB fixed and a peak of 4608 KiB for the 1 MiB body, this is (4608 − 2048)
            // / 1024 = 2.5, within the target of 3. For 16 MiB the target leaves 48 MiB above the
            // fixed cost. Spread between runs can push a small body's ratio to zero or below.
            row.ratio = (median(peaks(i)) - fixedKb) / bodyKb;
            row.ratioUnit = QStringLiteral("×");
            row.unit = Unit::KiB;
            row.target = Target::ratio(3);
            section.add(row);
        }
    }
}

} // namespace

void measureBodySizes(const Options &options, Report &report)
{
    say(QStringLiteral("3. body sizes"));
    Section &section = report.section(QStringLiteral("bodysizes"));
    Server server;
    Table &steps = section.table(QStringLiteral("Where a large body's time and memory go"),
        { QStringLiteral("Step, by body size"), QStringLiteral("Time, median"),
            QStringLiteral("Peak memory"), QStringLiteral("Note") });
    // In bytes and ascending. The numbers also become part of the recorded names, such as
    // check.65536.log_dropped, so changing a size renames its figures.
    const std::vector<qsizetype> sizes { 1 << 10, 64 << 10, 1 << 20, 16 << 20 };
    std::vector<SizeFigures> figures;
    std::vector<BodyDependent> bodyDependent;
    for (qsizetype size : sizes) {
        say(QStringLiteral("   body of %1").arg(sizeName(size)));
        // The count can differ by size, which is why the rows compare medians and do not pair
        // samples across sizes.
        const int reps = options.repsFor(size);
        figures.push_back(measureSize(server, size, reps));
        bodyDependent.push_back(attributeBody(server, steps, size, reps));
        const QString key = QStringLiteral("check.") + QString::number(size);
        section.record(key + QStringLiteral(".log_dropped"), Unit::Ms, figures.back().droppedMs);
        section.record(key + QStringLiteral(".log_written"), Unit::Ms, figures.back().writtenMs);
        section.record(
            key + QStringLiteral(".log_dropped.peak_kb"), Unit::KiB, figures.back().droppedKb);
        section.record(
            key + QStringLiteral(".log_written.peak_kb"), Unit::KiB, figures.back().writtenKb);
        section.record(
            QStringLiteral("curl_cli.") + QString::number(size), Unit::Ms, figures.back().curlMs);
    }
    growthRows(steps, sizes, bodyDependent);
    timeRows(section, sizes, figures);
    memoryRows(section, sizes, figures);
}

} // namespace Bench
