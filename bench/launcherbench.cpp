// launcher-bench: runs every benchmark of the launcher against the local HTTPS
// manifest server and prints the results as Markdown tables. ./bench.sh
// builds it and runs it inside the test sandbox (so the launcher and the curl
// command line trust the test CA through the system bundle) and under Xvfb.
//
//   launcher-bench [--reps N] [--big-reps N] [--out FILE]
//
// Each launcher figure is measured side by side with its floor in the same run,
// repetitions interleaved, and summarised as the median with min and max:
//   1. one status check in process (bench-check) vs the curl command line;
//      the studio tool's check of the same host vs the launcher's;
//   2. start-up to window mapped (the launcher program, mapwatch) vs an empty
//      800 x 600 Qt window plus one curl fetch; and with the host unreachable;
//   3. one check per body size (fresh process each), time and peak memory;
//   4. peak memory at rest on the game page vs the empty window.
// A second part attributes the check's time to its steps (figures only).
#include "fixtureprocess.h"
#include "manifestbody.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTextStream>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <map>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vector>

// POSIX leaves it to the program to declare this variable. runCurl() passes it on, so that curl
// starts with the driver's own environment, as the QProcess children do.
extern char **environ;

namespace {

using Clock = std::chrono::steady_clock;
using Figures = std::map<QString, std::vector<double>>;

const QString statusUrl = QStringLiteral(BENCH_STATUS_URL);
const QString systemBundle = QStringLiteral("/etc/ssl/certs/ca-certificates.crt");
const QString testCaPath = QStringLiteral(TEST_CERT_DIR "/test-ca.pem");
// 32 bytes long. statusCheck() hands this size to bench-check's "parts" mode, so the Qt steps are
// timed on a body as long as the one that the server answers with.
const QByteArray smallManifest = R"({"Launcher":{"Version":"1.4.2"}})";

// Ends the program with status 1 from any depth, so callers need no branch for what follows.
// std::exit does not unwind the stack: destructors of local objects, main()'s Bench among them, do
// not run.
[[noreturn]] void fatal(const QString &why)
{
    std::fprintf(stderr, "launcher-bench: %s\n", qPrintable(why));
    std::exit(1);
}

// --- statistics and formatting ----------------------------------------------

struct Summary
{
    double median = 0;
    double min = 0;
    double max = 0;
};

// Takes the series by value and sorts that copy. The caller's order has to survive, because sum()
// and difference() pair values by their index, that is by round.
Summary summarise(std::vector<double> values)
{
    if (values.empty())
        fatal(QStringLiteral("no measurement to summarise"));
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    // With an even count the two middle values are averaged: {1, 2, 3, 4} has n = 4, takes indices
    // 1 and 2 and gives 2.5. With an odd count, {1, 2, 9} gives the value at index 1, which is 2.
    const double median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    return { median, values.front(), values.back() };
}

// Sorts a fresh copy on each call and, through summarise(), ends the benchmark on an empty series.
// A ratio of two medians therefore has a measured value on both sides.
double median(const std::vector<double> &values)
{
    return summarise(values).median;
}

// Keeps about three significant digits: 123.4 gives "123", 12.34 gives "12.3" and 1.234 gives
// "1.23". The band is chosen before rounding, so 99.96 prints as "100.0". Negative values, which a
// difference can have, fall through to two decimals.
QString number(double value)
{
    if (value >= 100)
        return QString::number(value, 'f', 0);
    if (value >= 10)
        return QString::number(value, 'f', 1);
    return QString::number(value, 'f', 2);
}

// Writes, for example, "6.12 ms (5.90–7.41)". Each of the three numbers picks its own precision in
// number(), so a median of 9.87 may stand beside a maximum of 10.4.
QString withRange(const Summary &s, const QString &unit)
{
    return QStringLiteral("%1 %2 (%3–%4)")
        .arg(number(s.median), unit, number(s.min), number(s.max));
}

QString ms(const std::vector<double> &values)
{
    return withRange(summarise(values), QStringLiteral("ms"));
}

// The input is in KiB, as the memory figures arrive from the kernel and the workers; 61440 is
// shown as "60.0 MiB".
QString mib(const std::vector<double> &kib)
{
    std::vector<double> values;
    for (double v : kib)
        values.push_back(v / 1024);
    return withRange(summarise(values), QStringLiteral("MiB"));
}

// The shifts drop any remainder, which costs nothing for the powers of two measured here: 65536
// gives "64 KiB" and 1048576 gives "1 MiB". The shift in the condition binds tighter than the
// comparison.
QString sizeName(qsizetype bytes)
{
    return bytes >= 1 << 20 ? QStringLiteral("%1 MiB").arg(bytes >> 20)
                            : QStringLiteral("%1 KiB").arg(bytes >> 10);
}

// Adds round by round, so {80, 90} and {15, 10} give {95, 100}. The result stops at the shorter
// series, and both must have been filled in the same order for a pair to mean one round.
std::vector<double> sum(const std::vector<double> &a, const std::vector<double> &b)
{
    std::vector<double> out;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
        out.push_back(a[i] + b[i]);
    return out;
}

// Subtracts the second series from the first, round by round. The order of the arguments sets the
// sign, and noise between two close series can make single values negative.
std::vector<double> difference(const std::vector<double> &a, const std::vector<double> &b)
{
    std::vector<double> out;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
        out.push_back(a[i] - b[i]);
    return out;
}

std::vector<double> scaled(const std::vector<double> &values, double factor)
{
    std::vector<double> out;
    for (double v : values)
        out.push_back(v * factor);
    return out;
}

// A Markdown table whose columns are padded so that it also reads as text.
class Table
{
public:
    // The header becomes row 0, so the list of rows is never empty. render() relies on this when
    // it takes the number of columns from the first row.
    explicit Table(QStringList header)
        : rows { std::move(header) }
    { }

    // A row may have fewer cells than the header but not more, because render() sizes its list of
    // widths from the header and indexes it by cell.
    void add(QStringList row) { rows.push_back(std::move(row)); }

    // Works in two passes, since a column's width is known only after its longest cell has been
    // seen. Nothing is cached, so rows added later appear in the next call.
    QString render() const
    {
        // Starting from 3 gives even a column with an empty heading, like the last one of the
        // results table, a rule of at least three dashes.
        std::vector<int> widths(rows.front().size(), 3);
        // Widths count UTF-16 units rather than bytes, so signs such as "–", "→" and "≤" take one
        // column each and the text stays aligned.
        for (const QStringList &row : rows)
            for (int i = 0; i < row.size(); ++i)
                widths[i] = std::max(widths[i], int(row[i].size()));
        QString out;
        for (std::size_t r = 0; r < rows.size(); ++r) {
            out += line(rows[r], widths);
            // Markdown takes the first row as a heading only if a row of dashes follows it. The
            // rule goes through line() as well, so it gets the same padding as the cells.
            if (r == 0) {
                QStringList rule;
                for (int w : widths)
                    rule << QString(w, QLatin1Char('-'));
                out += line(rule, widths);
            }
        }
        return out;
    }

private:
    // Pads each cell on the right to its column's width: cells "a" and "bc" with widths 3 and 5
    // give "| a   | bc    |". Cells are not escaped, so a "|" inside one would start a new column.
    static QString line(const QStringList &cells, const std::vector<int> &widths)
    {
        QString out = QStringLiteral("|");
        for (int i = 0; i < cells.size(); ++i)
            out += QLatin1Char(' ') + cells[i].leftJustified(widths[i]) + QStringLiteral(" |");
        return out + QLatin1Char('\n');
    }

    std::vector<QStringList> rows;
};

// A row of the results table: the launcher's figure, its floor, the ratio of
// their medians and whether it is within its target (none: "—").
void addComparison(Table &table, const QString &label, const QString &launcher,
    const QString &floor, double ratio, double target, const QString &unit = QString())
{
    // A target of 0 marks a row that is there for information: the ratio is still printed, the
    // target becomes a dash and the verdict stays empty.
    const QString targetText = target > 0
        ? QStringLiteral("≤ %1%2").arg(QString::number(target, 'f', 2), unit)
        : QStringLiteral("—");
    // Compares the unrounded ratio, while the table shows two decimals. A ratio of 1.104 against a
    // target of 1.10 is thus printed as 1.10 and still counts as missed; a ratio equal to the
    // target is met.
    const QString verdict = target > 0
        ? (ratio <= target ? QStringLiteral("met") : QStringLiteral("**missed**"))
        : QString();
    table.add(
        { label, launcher, floor, QString::number(ratio, 'f', 2) + unit, targetText, verdict });
}

// A file that cannot be opened gives the same empty array as an empty file. main() turns that into
// an error for the test CA, and certificateCount() into "0 certificates".
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Counts the opening lines of PEM blocks without parsing them, which is enough for a heading. A
// certificate that is present twice counts twice.
QString certificateCount(const QString &bundle)
{
    const qsizetype n = readFile(bundle).count("-----BEGIN CERTIFICATE-----");
    return n == 1 ? QStringLiteral("1 certificate") : QStringLiteral("%1 certificates").arg(n);
}

// --- processes ----------------------------------------------------------------

struct CurlRun
{
    // Wall-clock time, so it includes loading curl and its libraries and its exit, not just the
    // transfer.
    double ms;
    // The kernel's peak for the process, which Linux reports in KiB. It is an absolute figure,
    // unlike the growth over a baseline that measureSize() computes for the launcher's check.
    double maxRssKb;
};

// The floor of a fetch: the curl command line, spawned directly and timed from
// just before the spawn to its exit.
CurlRun runCurl(const QByteArray &caFile = {})
{
    // argv holds bare pointers into this array and into caFile, so both must stay alive and
    // unchanged until the spawn.
    const QByteArray url = statusUrl.toUtf8();
    // "-q" has to be curl's first argument to keep it from reading a curlrc, whose settings could
    // change what is measured. The body is thrown away and the progress meter is off, so neither
    // adds output work.
    std::vector<const char *> argv { "curl", "-q", "-s", "-o", "/dev/null" };
    if (!caFile.isEmpty())
        argv.insert(argv.end(), { "--cacert", caFile.constData() });
    // The argument list must end with a null pointer, so these two go in last, after the optional
    // "--cacert" pair.
    argv.insert(argv.end(), { url.constData(), nullptr });
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Opened in the child only, before curl is executed; the driver's own stdout, which carries
    // the report, is left alone.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    // Taken after the arguments and file actions are ready, so that preparing them is not charged
    // to curl.
    const Clock::time_point start = Clock::now();
    // Searches PATH for curl. The function returns an error number instead of setting errno, so 0
    // is the only success. The cast only satisfies the C signature.
    const int spawned
        = posix_spawnp(&pid, "curl", &actions, nullptr, const_cast<char **>(argv.data()), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        fatal(QStringLiteral("cannot start curl"));
    // wait4 reaps this one child and reports its usage. Asking getrusage for all children would
    // give the largest of them so far, so a heavy earlier run would hide the peak of this one.
    int status = 0;
    rusage usage {};
    wait4(pid, &status, 0, &usage);
    const double elapsed = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        fatal(QStringLiteral("curl %1 failed with exit status %2").arg(statusUrl).arg(status));
    return { elapsed, double(usage.ru_maxrss) };
}

// Runs one after the other, so the fetches do not compete with each other. Callers that ignore the
// result use it to warm up; a failed fetch ends the benchmark instead of leaving a gap in the
// series.
std::vector<double> curlTimes(int count, const QByteArray &caFile = {})
{
    std::vector<double> times;
    for (int i = 0; i < count; ++i)
        times.push_back(runCurl(caFile).ms);
    return times;
}

// Reads "key value..." lines; an "error ..." line ends the benchmark.
void parseFigures(const QByteArray &output, Figures &figures, const QString &tool)
{
    // A line such as "check 1200000 1100000" appends 1200000 and 1100000 to the series "check". A
    // key that comes again extends its series. The empty piece after the last newline and the
    // handshake word "ready" are skipped.
    for (const QByteArray &line : output.split('\n')) {
        const QList<QByteArray> words = line.simplified().split(' ');
        if (words.isEmpty() || words.first().isEmpty() || words.first() == "ready")
            continue;
        if (words.first() == "error")
            fatal(tool + QStringLiteral(": ") + QString::fromUtf8(line));
        std::vector<double> &values = figures[QString::fromLatin1(words.first())];
        for (int i = 1; i < words.size(); ++i)
            values.push_back(words[i].toDouble());
    }
}

// Starts the helper programs and tells the manifest server what to answer. Its only state is two
// environments built once, so the measuring methods are const and one object serves all sections.
class Tools
{
public:
    Tools()
    {
        // Both start as full copies of the driver's environment and differ in one variable, the Qt
        // platform plugin. The helpers therefore see the same PATH, display and certificate
        // settings as the driver.
        offscreen = QProcessEnvironment::systemEnvironment();
        offscreen.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        onX = QProcessEnvironment::systemEnvironment();
        onX.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    }

    // bench-check in one of its modes, offscreen or on the X server; its
    // standard error (the launcher's log when it is written) goes to /dev/null.
    Figures check(const QStringList &arguments, bool onXServer = false) const
    {
        // Runs the worker to its end and only then reads its output. While it waits, QProcess
        // keeps draining stdout into its buffer, so a worker that prints a lot does not block on a
        // full pipe.
        QProcess process;
        process.setProcessEnvironment(onXServer ? onX : offscreen);
        process.setStandardErrorFile(QProcess::nullDevice());
        process.start(QStringLiteral(BENCH_CHECK_PATH), arguments);
        // Waits up to ten minutes. The result is kept, not tested at once, so that an "error" line
        // from the worker is reported by parseFigures() before the general message below; it is
        // also false when the program could not be started.
        const bool finished = process.waitForFinished(600000);
        Figures figures; // an "error" line it printed ends the benchmark here
        parseFigures(process.readAllStandardOutput(), figures, QStringLiteral("bench-check"));
        if (!finished || process.exitCode() != 0)
            fatal(QStringLiteral("bench-check %1 failed").arg(arguments.join(QLatin1Char(' '))));
        return figures;
    }

    // One check of a body of `size` bytes in a fresh process whose start-up
    // check read the small manifest.
    Figures bodyCheck(ManifestServer &server, qsizetype size, const QString &log) const
    {
        // The steps must keep their order: serve the small manifest, start the worker, wait for
        // "ready", switch the body, say "go". This puts the small body into the start-up check and
        // the sized one into the measured check.
        QProcess process;
        process.setProcessEnvironment(offscreen);
        process.setStandardErrorFile(QProcess::nullDevice());
        // The call before this one left a sized body on the server, so the small manifest has to
        // be put back before the new process makes its first check.
        serve(server, smallManifest);
        process.start(QStringLiteral(BENCH_CHECK_PATH),
            { QStringLiteral("body"), QStringLiteral("--log"), log });
        QByteArray output;
        // A pipe may deliver "ready\n" in pieces, so the pieces are gathered and the whole text is
        // searched again each time. The 60 seconds bound each wait for new output, not the loop as
        // a whole.
        while (!output.contains("ready\n")) {
            if (!process.waitForReadyRead(60000))
                fatal(QStringLiteral("bench-check body did not get ready"));
            output += process.readAllStandardOutput();
        }
        // Switched only once the worker reports ready. Any earlier, its start-up check could read
        // the large body and raise the process's peak memory before the baseline.
        serveSized(server, size);
        // QProcess buffers this; the text reaches the worker while waitForFinished() below runs.
        process.write("go\n");
        if (!process.waitForFinished(600000) || process.exitCode() != 0)
            fatal(QStringLiteral("bench-check body failed: ")
                + QString::fromUtf8(output + process.readAllStandardOutput()));
        Figures figures;
        // Each read returns only what came since the last one, so the part already taken during
        // the handshake is joined to the rest. The "ready" line in it does no harm, as
        // parseFigures() skips it.
        parseFigures(
            output + process.readAllStandardOutput(), figures, QStringLiteral("bench-check"));
        return figures;
    }

    // Holds one run, not a series; startUp() spreads the two values over parallel series, one
    // entry per round.
    struct MapRun
    {
        double ms;
        double hwmKb;
    };

    // A program started under mapwatch: time to its window's map, and its
    // peak resident memory once the window has settled.
    MapRun mapped(const char *program) const
    {
        // Uses the X environment, because a window is mapped only on a real X server; the
        // offscreen platform would give mapwatch nothing to see.
        QProcess process;
        process.setProcessEnvironment(onX);
        // The program's path follows "--", which separates it from mapwatch's own options. Memory
        // is read after a pause of 300 ms, and the process limit of 60 seconds covers start, pause
        // and exit.
        process.start(QStringLiteral(BENCH_MAPWATCH_PATH),
            { QStringLiteral("--settle-ms"), QStringLiteral("300"), QStringLiteral("--quiet-child"),
                QStringLiteral("--"), QString::fromLatin1(program) });
        if (!process.waitForFinished(60000) || process.exitCode() != 0)
            fatal(QStringLiteral("mapwatch %1: %2")
                      .arg(QString::fromLatin1(program),
                          QString::fromUtf8(process.readAllStandardError())));
        const QString out = QString::fromLatin1(process.readAllStandardOutput());
        // From "map_us=152300 hwm_kb=61440" it takes 152300 / 1000 = 152.3 ms and 61440 KiB. The
        // text may stand anywhere in the output, but both figures must be there in this order.
        const QRegularExpressionMatch m
            = QRegularExpression(QStringLiteral("map_us=(\\d+) hwm_kb=(\\d+)")).match(out);
        if (!m.hasMatch())
            fatal(QStringLiteral("mapwatch said: ") + out);
        return { m.captured(1).toDouble() / 1000, m.captured(2).toDouble() };
    }

    // The body travels inside a JSON command, and Base64 lets it hold any bytes. The answer stays
    // in force for later requests, which measureSize() uses to let curl fetch the same body as the
    // launcher.
    static void serve(ManifestServer &server, const QByteArray &body)
    {
        expectOk(server.behave(answer(QJsonValue(QString::fromLatin1(body.toBase64())))));
    }

    // The padded manifest of `size` bytes, described to the server in parts.
    static void serveSized(ManifestServer &server, qsizetype size)
    {
        // Only the head, the tail and a repeat count are sent, so that describing a 16 MiB body
        // costs a few bytes on the control connection. The count is a double because JSON numbers
        // are doubles in Qt; these sizes are exact in one.
        const QJsonArray parts {
            QString::fromLatin1(ManifestBody::head().toBase64()),
            QJsonObject { { "repeat", QStringLiteral("eA==") }, // "x"
                { "count", double(ManifestBody::paddingFor(size)) } },
            QString::fromLatin1(ManifestBody::tail().toBase64()),
        };
        expectOk(server.behave(answer(parts)));
    }

private:
    // A complete answer framed by Content-Length, as a static web host gives.
    static QJsonObject answer(const QJsonValue &body)
    {
        // The body is either one Base64 string, from serve(), or an array of parts, from
        // serveSized().
        return QJsonObject { { "name", "answer" }, { "body", body } };
    }

    // A reply without "ok", or with one that is not a boolean, counts as a refusal too. Measuring
    // on after a refused command would time the previous body under the new one's name.
    static void expectOk(const QJsonObject &reply)
    {
        if (!reply.value(QLatin1String("ok")).toBool())
            fatal(QStringLiteral("manifest server: ")
                + reply.value(QLatin1String("error")).toString());
    }

    QProcessEnvironment offscreen;
    QProcessEnvironment onX;
};

// The workers report durations in nanoseconds: 2500000 becomes 2.5 ms. Series with ".us." in their
// name are in microseconds and must be scaled by 1e-3 instead.
std::vector<double> toMs(const std::vector<double> &ns)
{
    return scaled(ns, 1e-6);
}

// --- the benchmark ------------------------------------------------------------

struct Settings
{
    // Repetitions per figure. bigReps replaces it for bodies of 16 MiB and more, where a single
    // run takes longest.
    int reps = 20;
    int bigReps = 10;
    QString out;
};

// Runs the three sections one after the other and collects rows in four tables, which report()
// renders at the end. The medians at the bottom of the class carry results from one section to the
// next, so the sections are not independent.
class Bench
{
public:
    explicit Bench(const Settings &settings)
        : settings(settings)
        , results({ QStringLiteral("Measure"), QStringLiteral("Launcher"), QStringLiteral("Floor"),
              QStringLiteral("Ratio"), QStringLiteral("Target"), QStringLiteral("") })
        , checkSteps({ QStringLiteral("Step of one check (small manifest)"),
              QStringLiteral("Median"), QStringLiteral("Min–max") })
        , startSteps({ QStringLiteral("Start-up, by part"), QStringLiteral("Time to map, median"),
              QStringLiteral("Peak memory at rest"), QStringLiteral("Note") })
        , bodySteps({ QStringLiteral("Step, by body size"), QStringLiteral("Time, median"),
              QStringLiteral("Peak memory"), QStringLiteral("Note") })
    { }

    void run()
    {
        // Has to come first: it sets limitMs and, through attributeCheck(), firstLimitMs.
        // startUp() divides by both, and before this call they are 0.
        statusCheck();
        startUp();
        bodySizes();
    }

    // Only formats what run() has gathered, so called before it, it gives four tables with
    // headings alone. The results table mixes rows from all sections; the other three belong to
    // one section each.
    QString report() const
    {
        return QStringLiteral(
                   "### Results\n\nTrust store at the system path: %1 (the test CA among "
                   "them), as the bundle and as the hashed directory.\n\n")
                   .arg(certificateCount(systemBundle))
            + results.render() + QStringLiteral("\n### Where one check's time goes\n\n")
            + checkSteps.render() + QStringLiteral("\n### Where start-up time and memory go\n\n")
            + startSteps.render()
            + QStringLiteral("\n### Where a large body's time and memory go\n\n")
            + bodySteps.render();
    }

private:
    // Each section gets a fresh server, well within the server's lifetime bound.
    void startServer()
    {
        // Stopping first makes the method usable both for the first section and for later ones,
        // which still have the server of the section before. start() returns an empty string on
        // success and the reason otherwise.
        server.stop();
        const QString why = server.start();
        if (!why.isEmpty())
            fatal(QStringLiteral("cannot start the manifest server: ") + why);
        // A new server has been told nothing yet, so the body that the sections expect by default
        // is set here.
        Tools::serve(server, smallManifest);
    }

    // Progress goes to stderr, which keeps stdout free for the Markdown report, so that it can be
    // redirected by itself.
    void say(const QString &what) const { std::fprintf(stderr, "==> %s\n", qPrintable(what)); }

    void statusCheck()
    {
        say(QStringLiteral("one status check in process vs curl"));
        startServer();
        const QString reps = QString::number(settings.reps);
        // These fetches and the three checks below are thrown away. They load programs, libraries
        // and certificates into the page cache, so that the first measured block does not pay for
        // reading them from disk.
        curlTimes(3);
        tools.check({ QStringLiteral("repeat"), QStringLiteral("3") });

        std::vector<double> dropped, written, curl, limit, studio;
        // Alternate short blocks of the launcher and the floor, so that drift
        // in the machine's speed hits both alike.
        const int blockSize = qMin(5, settings.reps);
        // Rounds up, so at least the requested count is measured: 20 repetitions make 4 blocks of
        // 5, while 12 make 3 blocks and 15 values. With fewer than 5 there is a single block of
        // that many.
        const int blocks = (settings.reps + blockSize - 1) / blockSize;
        const QString perBlock = QString::number(blockSize);
        for (int b = 0; b < blocks; ++b) {
            // One worker per variant and block: a new process builds its window, and "check" then
            // holds one value for each of the block's repetitions.
            const Figures d = tools.check({ QStringLiteral("repeat"), perBlock,
                QStringLiteral("--log"), QStringLiteral("drop") });
            const std::vector<double> c = curlTimes(perBlock.toInt());
            // Restricted to the one series that row 1 is judged by; the full set of libcurl
            // variants is measured once, further down, by attributeCheck()'s run.
            const Figures l
                = tools.check({ QStringLiteral("libcurl"), perBlock, QStringLiteral("--small-ca"),
                    testCaPath, QStringLiteral("--only"), QStringLiteral("limit") });
            const Figures w = tools.check({ QStringLiteral("repeat"), perBlock,
                QStringLiteral("--log"), QStringLiteral("default") });
            const Figures st = tools.check({ QStringLiteral("studio"), perBlock });
            // at() throws for a series that the worker did not print, where operator[] would
            // quietly add an empty one.
            const std::vector<double> sm = toMs(st.at(QStringLiteral("studio_check")));
            studio.insert(studio.end(), sm.begin(), sm.end());
            const std::vector<double> dm = toMs(d.at(QStringLiteral("check")));
            const std::vector<double> wm = toMs(w.at(QStringLiteral("check")));
            dropped.insert(dropped.end(), dm.begin(), dm.end());
            written.insert(written.end(), wm.begin(), wm.end());
            curl.insert(curl.end(), c.begin(), c.end());
            const std::vector<double> lm = toMs(l.at(QStringLiteral("small_ca.as_designed")));
            limit.insert(limit.end(), lm.begin(), lm.end());
        }
        // The ratio is taken between medians of whole series, not per block. With medians of 6.0
        // ms and 4.0 ms it is 1.50, which is just within this target.
        addComparison(results,
            QStringLiteral("1. One status check (in process, log dropped) vs its libcurl calls "
                           "with a one-certificate CA file"),
            ms(dropped), ms(limit), median(dropped) / median(limit), 1.50);
        addComparison(results,
            QStringLiteral("1. One status check (log written to /dev/null) vs the same limit"),
            ms(written), ms(limit), median(written) / median(limit), 1.50);
        addComparison(results,
            QStringLiteral("1. One status check (in process, log dropped) vs curl CLI"),
            ms(dropped), ms(curl), median(dropped) / median(curl), 1.10);
        addComparison(results,
            QStringLiteral("1. One status check (log written to /dev/null) vs curl CLI"),
            ms(written), ms(curl), median(written) / median(curl), 1.10);
        // Here the columns change roles: the studio's check stands under "Launcher", and the
        // launcher's own check is the floor that it is divided by.
        addComparison(results,
            QStringLiteral("1. The studio's `orlenna-manifest check` of the same host (in "
                           "process) vs one status check (log dropped)"),
            ms(studio), ms(dropped), median(studio) / median(dropped), 1.50);
        // Kept for later: attributeCheck() shows the first two again as rows of the step table,
        // and startUp() uses the third as a divisor.
        checkDropped = median(dropped);
        curlSmall = median(curl);
        limitMs = median(limit);

        say(QStringLiteral("attributing the check's time"));
        // Without "--only" the worker measures its whole set of variants in one process, which
        // gives attributeCheck() series taken under the same conditions.
        const Figures libcurl = tools.check(
            { QStringLiteral("libcurl"), reps, QStringLiteral("--small-ca"), testCaPath });
        const Figures qtSteps
            = tools.check({ QStringLiteral("parts"), reps, QString::number(smallManifest.size()) });
        attributeCheck(libcurl, qtSteps);
    }

    // Also used with a single number in braces, such as a median kept from row 1. Minimum and
    // maximum then equal the median, as in "6.10–6.10", and say nothing about the spread.
    void stepRow(const QString &label, const std::vector<double> &ms)
    {
        const Summary s = summarise(ms);
        checkSteps.add({ label, number(s.median) + QStringLiteral(" ms"),
            number(s.min) + QStringLiteral("–") + number(s.max) });
    }

    // Takes a finished difference of two medians, so there is no range to show. Noise can make it
    // negative when the two variants cost nearly the same.
    void differenceRow(const QString &label, double difference)
    {
        checkSteps.add({ label, number(difference) + QStringLiteral(" ms"),
            QStringLiteral("difference of medians") });
    }

    void attributeCheck(const Figures &f, const Figures &qtSteps)
    {
        // Two unit conversions that must match the key: plain series are in nanoseconds, while
        // those with ".us." come from libcurl's timeline in microseconds. Through atUs, 850
        // becomes 0.85 ms.
        const auto at = [&](const char *key) { return toMs(f.at(QString::fromLatin1(key))); };
        const auto atUs
            = [&](const char *key) { return scaled(f.at(QString::fromLatin1(key)), 1e-3); };
        const QString systemCas = certificateCount(systemBundle);
        const std::vector<double> designed = at("as_designed");
        stepRow(
            QStringLiteral("GetStatus() in a MainWindow, log dropped (row 1)"), { checkDropped });
        stepRow(QStringLiteral("Its libcurl calls alone, as GetStatus makes them (CA directory, "
                               "%1)")
                    .arg(systemCas),
            designed);
        stepRow(QStringLiteral("  curl_easy_init (sets the global state up again)"),
            at("as_designed.easy_init"));
        stepRow(QStringLiteral("  curl_easy_perform"), at("as_designed.perform"));
        stepRow(QStringLiteral("    name lookup (libcurl's timeline)"),
            atUs("as_designed.us.name_lookup"));
        stepRow(QStringLiteral("    TCP connect"), atUs("as_designed.us.tcp_connect"));
        stepRow(QStringLiteral("    TLS set-up: CA store load and handshake"),
            atUs("as_designed.us.tls_setup"));
        stepRow(QStringLiteral("    request to first byte (the server)"),
            atUs("as_designed.us.request_to_first_byte"));
        stepRow(QStringLiteral("    body"), atUs("as_designed.us.body"));
        stepRow(QStringLiteral("  curl_easy_cleanup"), at("as_designed.easy_cleanup"));
        stepRow(QStringLiteral("  curl_global_cleanup"), at("as_designed.global_cleanup"));
        // Both series come from one run of "parts", so they can be added repetition by repetition;
        // the row then shows the range of the sums instead of the sum of two ranges.
        stepRow(QStringLiteral("Its Qt steps alone: log line (dropped), JSON parse"),
            sum(toMs(qtSteps.at(QStringLiteral("log_dropped"))),
                toMs(qtSteps.at(QStringLiteral("parse")))));
        const std::vector<double> bundle = at("bundle");
        stepRow(QStringLiteral("Before: the same calls with the bundle (%1) as CA file, parsed "
                               "whole")
                    .arg(systemCas),
            bundle);
        differenceRow(QStringLiteral("→ saved per check by looking issuers up in the directory"),
            median(bundle) - median(designed));

        // Each variant leaves out one more cost than the one before, so the difference of
        // neighbours prices that cost. With medians 5.0, 4.4, 4.1, 3.6 and 2.0 ms the steps are
        // 0.6, 0.3, 0.5 and 1.6, which add up to the 3.0 ms between the first and the last.
        // Changing the order of the variants would break this chain.
        const std::vector<double> small = at("small_ca.as_designed");
        const std::vector<double> kept = at("small_ca.global_kept");
        const std::vector<double> reloaded = at("small_ca.reused.no_session.no_ca_cache");
        const std::vector<double> cached = at("small_ca.reused.no_session");
        const std::vector<double> resumed = at("small_ca.reused");
        stepRow(QStringLiteral("As designed, CA file = the test CA alone (1 certificate)"), small);
        stepRow(QStringLiteral("  Variant: global state kept between checks"), kept);
        differenceRow(QStringLiteral("  → global set-up and clean-up per check"),
            median(small) - median(kept));
        stepRow(QStringLiteral("  Variant: one handle reused, CA store reloaded, full handshake"),
            reloaded);
        differenceRow(
            QStringLiteral("  → a new handle per check"), median(kept) - median(reloaded));
        stepRow(
            QStringLiteral("  Variant: one handle reused, CA store kept, full handshake"), cached);
        differenceRow(QStringLiteral("  → loading a one-certificate CA store"),
            median(reloaded) - median(cached));
        stepRow(QStringLiteral("  Variant: one handle reused, CA store kept, TLS session resumed"),
            resumed);
        differenceRow(QStringLiteral("  → full TLS handshake instead of a resumed one"),
            median(cached) - median(resumed));
        stepRow(QStringLiteral("curl_global_init + curl_global_cleanup alone"),
            at("global_init_cleanup"));
        stepRow(QStringLiteral("curl_global_init, first in a process (the constructor's)"),
            at("global_init.first"));
        // One first check per process, as the launcher makes it and with a
        // one-certificate CA file, round after round.
        Figures first, firstSmall;
        // Appends to the series already gathered. A first check happens once in a process, so each
        // run brings a single value and the series grows by one per round.
        const auto collect = [](Figures &into, const Figures &from) {
            for (const auto &[key, values] : from)
                into[key].insert(into[key].end(), values.begin(), values.end());
        };
        // The repetition count is 1 and the loop below starts the worker anew each time; repeating
        // inside one process would measure warm checks after the first.
        const QStringList firstCheck = { QStringLiteral("libcurl"), QStringLiteral("1"),
            QStringLiteral("--only"), QStringLiteral("first") };
        for (int i = 0; i < settings.reps; ++i) {
            collect(first, tools.check(firstCheck));
            collect(firstSmall,
                tools.check(firstCheck + QStringList { QStringLiteral("--small-ca"), testCaPath }));
        }
        stepRow(QStringLiteral("The first check's libcurl calls in a process, after it"),
            toMs(first.at(QStringLiteral("first"))));
        stepRow(QStringLiteral("  of which the TLS set-up"),
            scaled(first.at(QStringLiteral("first.us.tls_setup")), 1e-3));
        // The check and the curl_global_init before it come from the same process, and both series
        // were filled in the same rounds, so the sum by index is the full cost for each process.
        const std::vector<double> firstLimit = sum(toMs(firstSmall.at(QStringLiteral("first"))),
            toMs(firstSmall.at(QStringLiteral("global_init.first"))));
        stepRow(QStringLiteral("  The same with a one-certificate CA file, curl_global_init "
                               "included (row 2's own floor)"),
            firstLimit);
        // startUp() compares the check's share of start-up with this, since the launcher also
        // makes its first check in a new process.
        firstLimitMs = median(firstLimit);

        stepRow(QStringLiteral("curl CLI fetch (row 1's floor, %1)").arg(systemCas), { curlSmall });
        // Measured here and not in row 1, where curl uses the system's trust store. With the test
        // CA alone on both sides, the ratio below compares libcurl in process with curl as a
        // program, without the cost of a large store.
        const std::vector<double> curl = curlTimes(settings.reps, testCaPath.toLocal8Bit());
        stepRow(QStringLiteral("curl CLI fetch, --cacert the test CA alone"), curl);
        // A ratio has no unit, so this row is added directly; stepRow() would append "ms".
        checkSteps.add({ QStringLiteral("→ libcurl calls ÷ curl CLI, both with 1 certificate"),
            QString::number(median(small) / median(curl), 'f', 2),
            QStringLiteral("ratio of medians") });
    }

    void startUp()
    {
        say(QStringLiteral("start-up to window shown, and memory at rest"));
        startServer();
        // One unmeasured run of each program warms the page cache, so that the first round is not
        // slowed by loading from disk.
        tools.mapped(BENCH_LAUNCHER_PATH);
        tools.mapped(BENCH_EMPTYWINDOW_PATH);
        runCurl();
        std::vector<double> launcher, empty, curl, launcherKb, emptyKb, linked, linkedKb;
        std::vector<double> offline, offlineEmpty, offlineKb;
        // Each round runs all the programs once, first with the server answering and then with it
        // refusing. Index i thus means the same round in all the series, which sum() and
        // difference() below depend on.
        for (int i = 0; i < settings.reps; ++i) {
            const Tools::MapRun l = tools.mapped(BENCH_LAUNCHER_PATH);
            const Tools::MapRun e = tools.mapped(BENCH_EMPTYWINDOW_PATH);
            const Tools::MapRun c = tools.mapped(BENCH_EMPTYWINDOW_LIBCURL_PATH);
            launcher.push_back(l.ms);
            launcherKb.push_back(l.hwmKb);
            empty.push_back(e.ms);
            emptyKb.push_back(e.hwmKb);
            linked.push_back(c.ms);
            linkedKb.push_back(c.hwmKb);
            curl.push_back(runCurl().ms);
            // The same with the host refusing, in the same round, so that the
            // difference is the start-up check's own share.
            if (!server.listen(false).value(QLatin1String("ok")).toBool())
                fatal(QStringLiteral("cannot close the server's listening socket"));
            const Tools::MapRun o = tools.mapped(BENCH_LAUNCHER_PATH);
            offline.push_back(o.ms);
            offlineKb.push_back(o.hwmKb);
            // A second empty window, timed beside the offline launcher, serves as its floor, so
            // both sides of that ratio come from the same moments of the round.
            offlineEmpty.push_back(tools.mapped(BENCH_EMPTYWINDOW_PATH).ms);
            if (!server.listen(true).value(QLatin1String("ok")).toBool())
                fatal(QStringLiteral("cannot open the server's listening socket again"));
        }
        // Adds within each round before taking the median. An empty window of 80 ms and a fetch of
        // 15 ms give a floor of 95 ms; a launcher at 110 ms is then at 1.16, within 1.20.
        const std::vector<double> floor = sum(empty, curl);
        addComparison(results,
            QStringLiteral("2. Start-up to window mapped vs empty window + one curl fetch"),
            ms(launcher), ms(floor), median(launcher) / median(floor), 1.20);
        // Each round's difference, whose median is steadier than the
        // difference of two medians when the machine's speed drifts.
        const std::vector<double> share = difference(launcher, offline);
        // The floor is a bare number because only its median was kept from statusCheck(). The
        // target allows twice that limit.
        addComparison(results,
            QStringLiteral("2. The check's share of start-up (answering − refused, per round) vs "
                           "row 1's limit"),
            ms(share), number(limitMs) + QStringLiteral(" ms"), median(share) / limitMs, 2.00);
        addComparison(results,
            QStringLiteral("2. The same share vs a process's first check with a one-certificate "
                           "CA file, curl_global_init included"),
            ms(share), number(firstLimitMs) + QStringLiteral(" ms"), median(share) / firstLimitMs,
            0);
        addComparison(results,
            QStringLiteral("2. Start-up, host unreachable (refused) vs empty window"), ms(offline),
            ms(offlineEmpty), median(offline) / median(offlineEmpty), 1.20);
        // Compares peaks, not the memory in use at that moment, so a short rise during start-up
        // counts towards the figure even if the memory was given back before the window settled.
        addComparison(results,
            QStringLiteral("4. Memory at rest: peak RSS on the game page vs empty window"),
            mib(launcherKb), mib(emptyKb), median(launcherKb) / median(emptyKb), 1.15);
        // The floor is the memory of the round's first empty window; for the second one only the
        // time is recorded.
        addComparison(results,
            QStringLiteral("4. Memory at rest, host unreachable vs empty window"), mib(offlineKb),
            mib(emptyKb), median(offlineKb) / median(emptyKb), 0);

        // Accepts an empty memory series and shows a dash for it, since mib() would end the
        // benchmark on one. Times have no such exception.
        const auto row = [&](const QString &label, const std::vector<double> &times,
                             const std::vector<double> &kb, const QString &note) {
            startSteps.add({ label, ms(times), kb.empty() ? QStringLiteral("—") : mib(kb), note });
        };
        row(QStringLiteral("Empty window (floor)"), empty, emptyKb,
            QStringLiteral("row 2's floor, without curl"));
        row(QStringLiteral("Empty window linked with libcurl"), linked, linkedKb,
            QStringLiteral("loads libcurl, OpenSSL and their libraries; calls nothing"));
        row(QStringLiteral("Launcher, host unreachable"), offline, offlineKb,
            QStringLiteral("form and style sheets, a refused check"));
        row(QStringLiteral("Launcher"), launcher, launcherKb, QStringLiteral("row 2"));

        // The same steps one after the other inside one process: each step's
        // time counts what the steps before it have not already paid.
        Figures steps;
        // Runs on the X server, because this mode shows windows. The map returned by check() lives
        // until the inner loop ends, so the references to its entries stay valid.
        for (int i = 0; i < settings.reps; ++i)
            for (const auto &[key, values] : tools.check({ QStringLiteral("startup") }, true))
                steps[key].insert(steps[key].end(), values.begin(), values.end());
        // Each step has two series under one name: "form_built" for its time and
        // "form_built.rss_kb" for the memory in use after it. The memory is a running total, so
        // what a step adds is the difference from the row above.
        const auto step = [&](const char *key, const QString &label, const QString &note) {
            const QString rss = QString::fromLatin1(key) + QStringLiteral(".rss_kb");
            startSteps.add({ label, ms(toMs(steps.at(QString::fromLatin1(key)))),
                QStringLiteral("RSS after it: ") + mib(steps.at(rss)), note });
        };
        // The starting point has a memory figure but no duration, so it is added by hand instead
        // of through step().
        startSteps.add({ QStringLiteral("In one process: before QApplication"), QStringLiteral("—"),
            QStringLiteral("RSS: ") + mib(steps.at(QStringLiteral("start.rss_kb"))),
            QStringLiteral("the process's own libraries loaded") });
        step("application", QStringLiteral("  then QApplication"),
            QStringLiteral("connects to the X server"));
        step("empty_window_shown", QStringLiteral("  then an empty window built and shown"),
            QStringLiteral("first widget: style, fonts"));
        step("form_built", QStringLiteral("  then the launcher's form built (setupUi)"),
            QStringLiteral("widgets, texts, style sheets"));
        step("form_shown", QStringLiteral("  then the form shown"),
            QStringLiteral("polish with style sheets, layout"));
        step("mainwindow_built", QStringLiteral("  then a MainWindow built"),
            QStringLiteral("form again, curl_global_init, first check"));
        step("check_again", QStringLiteral("  then one more check"),
            QStringLiteral("≈ the first check's own share"));
    }

    // Parallel series for one body size, one entry per repetition. The launcher's memory is growth
    // over a baseline while curl's is a whole process's peak, so no ratio is formed between them.
    struct SizeFigures
    {
        std::vector<double> droppedMs, writtenMs, curlMs;
        std::vector<double> droppedKb, writtenKb, curlKb;
    };

    SizeFigures measureSize(qsizetype size)
    {
        // 16 << 20 is 16777216 bytes, so only the largest of the sizes in bodySizes() gets the
        // smaller count.
        const int reps = size >= (16 << 20) ? settings.bigReps : settings.reps;
        SizeFigures s;
        for (int i = 0; i < reps; ++i) {
            // Both log modes and curl take turns within a repetition, so a change in the machine's
            // speed touches all three.
            for (const QString &log : { QStringLiteral("drop"), QStringLiteral("default") }) {
                const Figures f = tools.bodyCheck(server, size, log);
                // Each process makes one measured check, so its series holds a single value and
                // the repetitions come from this loop.
                const double ms = f.at(QStringLiteral("check")).front() * 1e-6;
                // The process's peak after the check less its level before it: 30000 KiB over
                // 24000 KiB gives 6000 KiB for the check, without Qt and the window.
                const double kb = f.at(QStringLiteral("peak_kb")).front()
                    - f.at(QStringLiteral("baseline_kb")).front();
                (log == QLatin1String("drop") ? s.droppedMs : s.writtenMs).push_back(ms);
                (log == QLatin1String("drop") ? s.droppedKb : s.writtenKb).push_back(kb);
            }
            const CurlRun c = runCurl(); // still serving the sized body
            s.curlMs.push_back(c.ms);
            s.curlKb.push_back(c.maxRssKb);
        }
        return s;
    }

    void bodySizes()
    {
        say(QStringLiteral("body-size scaling"));
        startServer();
        // Must stay in rising order: the loops below take index 0 as the smallest body and compare
        // each size with the one before it.
        const std::vector<qsizetype> sizes { 1 << 10, 64 << 10, 1 << 20, 16 << 20 };
        std::vector<SizeFigures> figures;
        std::vector<std::pair<double, double>> bodyDependent;
        for (qsizetype size : sizes) {
            say(QStringLiteral("  body of %1").arg(sizeName(size)));
            // Whole checks and their separate steps are measured size by size, close together in
            // time. Both lists grow by one per size, so their indices match those of the sizes.
            figures.push_back(measureSize(size));
            bodyDependent.push_back(attributeBody(size));
        }
        // Called after the loop so that the growth rows stand together below the rows of all the
        // sizes.
        bodyGrowthRows(sizes, bodyDependent);
        for (std::size_t i = 0; i < sizes.size(); ++i) {
            const SizeFigures &s = figures[i];
            const QString name = sizeName(sizes[i]);
            addComparison(results,
                QStringLiteral("3. Check, %1 body, log dropped, vs curl CLI").arg(name),
                ms(s.droppedMs), ms(s.curlMs), median(s.droppedMs) / median(s.curlMs), 0);
            addComparison(results,
                QStringLiteral("3. Check, %1 body, log written, vs curl CLI").arg(name),
                ms(s.writtenMs), ms(s.curlMs), median(s.writtenMs) / median(s.curlMs), 0);
        }
        // Starts at 1 because each row compares a size with its predecessor. From 1 KiB to 64 KiB
        // the factor is 64, and it is 16 for the other two steps.
        for (std::size_t i = 1; i < sizes.size(); ++i) {
            const double factor = double(sizes[i]) / double(sizes[i - 1]);
            const QString step = QStringLiteral("%1 → %2 (%3× body)")
                                     .arg(sizeName(sizes[i - 1]), sizeName(sizes[i]))
                                     .arg(factor);
            for (const bool written : { false, true }) {
                const auto &a = written ? figures[i - 1].writtenMs : figures[i - 1].droppedMs;
                const auto &b = written ? figures[i].writtenMs : figures[i].droppedMs;
                // The target is the body's own factor plus a quarter: for 16 times the body, time
                // may grow up to 20 times. Growth from 6 to 9 ms is 1.5. The fixed part of a check
                // keeps the ratio low for small bodies.
                const double growth = median(b) / median(a);
                const double curlGrowth = median(figures[i].curlMs) / median(figures[i - 1].curlMs);
                addComparison(results,
                    QStringLiteral("3. Time growth %1, log %2")
                        .arg(step, written ? QStringLiteral("written") : QStringLiteral("dropped")),
                    QStringLiteral("%1 → %2 ms").arg(number(median(a)), number(median(b))),
                    QStringLiteral("curl CLI: %1×").arg(QString::number(curlGrowth, 'f', 1)),
                    growth, factor * 1.25, QStringLiteral("×"));
            }
        }
        // The smallest body's check gives the fixed memory of a check (handle,
        // TLS, CA store); the larger ones are measured against it.
        for (const bool written : { false, true }) {
            // The return type is spelled out so that the lambda gives a reference; a deduced type
            // would copy the series on each call.
            const auto peaks = [&](std::size_t i) -> const std::vector<double> & {
                return written ? figures[i].writtenKb : figures[i].droppedKb;
            };
            const QString log = written ? QStringLiteral("written") : QStringLiteral("dropped");
            // Taken separately for each log mode, so the dropped and written rows are measured
            // against their own smallest check.
            const double fixedKb = median(peaks(0));
            results.add({ QStringLiteral("3. Check's peak memory over the process before it, %1 "
                                         "body, log %2: a check's fixed cost")
                              .arg(sizeName(sizes[0]), log),
                QStringLiteral("+") + mib(peaks(0)),
                QStringLiteral("curl CLI peak RSS %1").arg(mib(figures[0].curlKb)),
                QStringLiteral("—"), QStringLiteral("—"), QString() });
            // The ratio tells how many copies of the body the peak amounts to. For 16 MiB, bodyKb
            // is 16384; a peak of 55152 KiB less a fixed 6000 KiB leaves 49152, which is 3.00
            // times the body and just within the target.
            for (std::size_t i = 1; i < sizes.size(); ++i) {
                const double bodyKb = double(sizes[i]) / 1024;
                addComparison(results,
                    QStringLiteral("3. Check's peak memory, %1 body, log %2 (ratio: above the "
                                   "fixed cost, ÷ body)")
                        .arg(sizeName(sizes[i]), log),
                    QStringLiteral("+%1, ×%2 from %3")
                        .arg(mib(peaks(i)),
                            QString::number(median(peaks(i)) / median(peaks(i - 1)), 'f', 1),
                            sizeName(sizes[i - 1])),
                    QStringLiteral("+%1 MiB fixed + body %2; curl CLI peak RSS %3")
                        .arg(number(fixedKb / 1024), sizeName(sizes[i]), mib(figures[i].curlKb)),
                    (median(peaks(i)) - fixedKb) / bodyKb, 3, QStringLiteral("×"));
            }
        }
    }

    // The steps of a check whose time grows with the body, at one size; adds
    // their rows and returns their sum, with the log line dropped and written.
    std::pair<double, double> attributeBody(qsizetype size)
    {
        // Set again here, so that the method depends on its argument alone and not on the answer
        // that the measurement before it left on the server.
        Tools::serveSized(server, size);
        const QString reps = QString::number(size >= (16 << 20) ? settings.bigReps : settings.reps);
        // Restricted to the calls as the launcher makes them; the other variants differ in set-up
        // costs, which do not depend on the body.
        const Figures transfer = tools.check({ QStringLiteral("libcurl"), reps,
            QStringLiteral("--only"), QStringLiteral("as_designed") });
        // Gets the size as an argument and makes no use of the body served above in these figures:
        // the steps are timed apart from the transfer.
        const Figures parts = tools.check({ QStringLiteral("parts"), reps, QString::number(size) });
        const QString name = sizeName(size);
        // An empty peakKey means that the step has no memory figure, and a dash is shown. Peaks
        // are single values, so the first entry is the whole series, while times come in as
        // medians already in ms.
        const auto row
            = [&](const QString &label, double ms, const QString &peakKey, const QString &note) {
                  const QString peak = peakKey.isEmpty()
                      ? QStringLiteral("—")
                      : QStringLiteral("+%1 MiB").arg(number(parts.at(peakKey).front() / 1024));
                  bodySteps.add({ QStringLiteral("%1: %2").arg(name, label),
                      number(ms) + QStringLiteral(" ms"), peak, note });
              };
        const auto partMs
            = [&](const char *key) { return median(parts.at(QString::fromLatin1(key))) * 1e-6; };
        // In microseconds, hence 1e-3; the total of the libcurl calls in the next row is in
        // nanoseconds and is scaled by 1e-6.
        const double body = median(transfer.at(QStringLiteral("as_designed.us.body"))) * 1e-3;
        row(QStringLiteral("the check's libcurl calls"),
            median(transfer.at(QStringLiteral("as_designed"))) * 1e-6, {},
            QStringLiteral("as GetStatus makes them"));
        row(QStringLiteral("  of which the body's transfer"), body, {},
            QStringLiteral("libcurl's timeline; WriteCallback runs in it"));
        row(QStringLiteral("WriteCallback appends alone, 16 KiB pieces"), partMs("append"),
            QStringLiteral("append.peak_kb"), QStringLiteral("std::string growth"));
        row(QStringLiteral("log line, handler drops it"), partMs("log_dropped"),
            QStringLiteral("log_dropped.peak_kb"),
            QStringLiteral("UTF-8 → UTF-16 QString in QDebug"));
        row(QStringLiteral("log line, Qt's handler writes it"), partMs("log_written"),
            QStringLiteral("log_written.peak_kb"),
            QStringLiteral("+ formatting and writing (to /dev/null)"));
        row(QStringLiteral("QByteArray copy of the body"), partMs("copy"),
            QStringLiteral("copy.peak_kb"), QString());
        row(QStringLiteral("QJsonDocument::fromJson and object()"), partMs("parse"),
            QStringLiteral("parse.peak_kb"), QStringLiteral("copy included"));
        // Adds only steps that do not overlap. The appends run inside the body's transfer and the
        // copy is part of the parse figure, so adding their rows as well would count them twice.
        // The two results differ only in the log step.
        return { body + partMs("log_dropped") + partMs("parse"),
            body + partMs("log_written") + partMs("parse") };
    }

    void bodyGrowthRows(const std::vector<qsizetype> &sizes,
        const std::vector<std::pair<double, double>> &bodyDependent)
    {
        // The first size has no predecessor and gets no growth note. If the dropped total rises
        // from 0.5 to 5 ms when the body grows 16 times, the note says "×10.0" for it, which is
        // less than proportional.
        for (std::size_t i = 0; i < sizes.size(); ++i) {
            const auto &[dropped, written] = bodyDependent[i];
            QString growth;
            if (i > 0)
                growth = QStringLiteral("×%1 and ×%2 for %3× the body")
                             .arg(QString::number(dropped / bodyDependent[i - 1].first, 'f', 1),
                                 QString::number(written / bodyDependent[i - 1].second, 'f', 1))
                             .arg(double(sizes[i]) / double(sizes[i - 1]));
            bodySteps.add({ QStringLiteral("%1: time that grows with the body, log dropped / "
                                           "written")
                                .arg(sizeName(sizes[i])),
                QStringLiteral("%1 / %2 ms").arg(number(dropped), number(written)),
                QStringLiteral("—"),
                QStringLiteral("body's transfer + log line + parse")
                    + (growth.isEmpty() ? QString() : QStringLiteral("; ") + growth) });
        }
    }

    Settings settings;
    // Restarted by startServer() for each section. The Bench owns it, so it lives as long as the
    // tables do.
    ManifestServer server;
    Tools tools;
    Table results;
    Table checkSteps;
    Table startSteps;
    Table bodySteps;
    // These four are 0 until statusCheck() has run; the first three are set at the end of its
    // blocks, the last inside attributeCheck().
    double checkDropped = 0;
    double curlSmall = 0;
    double limitMs = 0; // row 1's limit: the check's libcurl calls, one-certificate CA file
    double firstLimitMs = 0; // the same for a process's first check, curl_global_init included
};

// Starts at 1 to skip the program's name. An option given twice keeps its last value, and anything
// unknown ends the program with the usage line.
Settings parseArguments(const QStringList &args)
{
    Settings s;
    for (int i = 1; i < args.size(); ++i) {
        const QString &a = args[i];
        // An option in last place has no value, so it matches none of the branches and leads to
        // the usage message instead of a read past the end.
        const bool hasValue = i + 1 < args.size();
        // Text that is not a number converts to 0, and the lower bound turns 0 and negative counts
        // into 1. At least one repetition is needed, because summarise() ends the run on an empty
        // series.
        if (a == QLatin1String("--reps") && hasValue)
            s.reps = qMax(1, args[++i].toInt());
        else if (a == QLatin1String("--big-reps") && hasValue)
            s.bigReps = qMax(1, args[++i].toInt());
        else if (a == QLatin1String("--out") && hasValue)
            s.out = args[++i];
        else
            fatal(QStringLiteral("usage: launcher-bench [--reps N] [--big-reps N] [--out FILE] "
                                 ""));
    }
    return s;
}

} // namespace

int main(int argc, char *argv[])
{
    // Supplies the arguments and the base that QProcess works with. The driver shows nothing
    // itself, so it needs no GUI application; only its child processes open windows.
    QCoreApplication app(argc, argv);
    const Settings settings = parseArguments(app.arguments());
    // The sandbox's bundle holds the test CA, alone or among the system's.
    const QByteArray testCa = readFile(testCaPath).trimmed();
    // The empty case is tested first because contains() is true for an empty array, so an
    // unreadable test CA would pass. Trimming lets the certificate match whatever line ending
    // follows it in the bundle.
    if (testCa.isEmpty() || !readFile(systemBundle).contains(testCa))
        fatal(QStringLiteral("the system CA bundle does not hold the test CA: run through "
                             "testing/sandbox.sh (./bench.sh does)"));
    // Tested before any measuring, since the status section needs no display and a missing one
    // would otherwise show only at start-up, after that work. An empty variable counts as unset.
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        fatal(QStringLiteral("no X display: run under xvfb-run (./bench.sh does)"));

    Bench bench(settings);
    bench.run();
    const QString report = bench.report();
    // Printed before the file is opened, so the results are not lost when that fails. This output
    // is in the locale's encoding, while the file is written as UTF-8.
    std::fputs(qPrintable(report), stdout);
    if (!settings.out.isEmpty()) {
        QFile file(settings.out);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
            fatal(QStringLiteral("cannot write ") + settings.out);
        file.write(report.toUtf8());
    }
    return 0;
}
