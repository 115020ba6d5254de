// launcher-bench: measures the launcher against the local HTTPS manifest
// server, each figure beside its floor in the same run, and writes one
// Markdown report and the same figures as JSON. ./bench.sh builds it and runs
// it inside the test sandbox (so the launcher and the curl command line trust
// the test CA through the system's store) and under Xvfb.
//
// The figures (sections.h), one file each:
//   1. section_check.cpp    one status check in process vs its limit and curl
//      section_studio.cpp   the studio's check vs one status check
//   2. section_startup.cpp  start-up to window mapped vs the fair floor
//   3. section_bodysizes.cpp one check per body size, time and peak memory
//   4. section_memory.cpp   peak memory at rest vs the fair floor, from
//                           start-up's runs
// The harness (harness/) holds what they share: options, rounds (the
// interleaving), statistics, the report, the machine's description and the
// processes they run.
#include "harness/fail.h"
#include "harness/machine.h"
#include "harness/options.h"
#include "harness/report.h"
#include "harness/runners.h"
#include "sections.h"
#include "systembundle.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QSaveFile>

namespace {

using namespace Bench;

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The sandbox's store holds the test CA, alone or among the system's, and an
// X server is there for the windows.
void checkSurroundings()
{
    const QByteArray testCa = fileBytes(testCaPath()).trimmed();
    if (testCa.isEmpty() || !fileBytes(systemBundle()).contains(testCa))
        fail(QStringLiteral("the system CA bundle does not hold the test CA: run through "
                            "testing/sandbox.sh (./bench.sh does)"));
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        fail(QStringLiteral("no X display: run under xvfb-run (./bench.sh does)"));
}

QString trustStore()
{
    return QStringLiteral("Trust store at the system path: %1 (the test CA among them), as the "
                          "bundle and as the hashed directory.\n\n")
        .arg(certificateCount(systemBundle()));
}

// Replaces the file with `bytes` as a whole, or leaves it as it was: written
// beside it, then renamed over it (QSaveFile), once the run has ended. The
// flush is checked here, since Qt 6.4's commit() misses a write that fails
// only when its buffer is flushed.
bool replaced(const QString &path, const QByteArray &bytes)
{
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.flush()
        && file.commit();
}

void write(const QString &path, const QByteArray &bytes)
{
    if (!path.isEmpty() && !replaced(path, bytes))
        fail(QStringLiteral("cannot write ") + path);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const Options options = parseOptions(QCoreApplication::arguments());
    checkSurroundings();
    Machine machine;

    Report report;
    const CheckLimits limits = measureCheck(options, report);
    measureStudioCheck(options, report);
    const StartUpRuns startUp = measureStartUp(options, limits, report);
    measureBodySizes(options, report);
    reportMemoryAtRest(startUp, limits, report);
    machine.finish();

    const QString markdown = machine.markdown() + trustStore() + report.markdown();
    std::fputs(qPrintable(markdown), stdout);
    const QJsonObject json { { "machine", machine.toJson() },
        { "options",
            QJsonObject { { "reps", options.reps }, { "big_reps", options.bigReps },
                { "smoke", options.smoke } } },
        { "figures", report.toJson() } };
    write(options.markdownFile, markdown.toUtf8());
    write(options.jsonFile, QJsonDocument(json).toJson());

    const QStringList faults = report.faults();
    for (const QString &fault : faults)
        std::fprintf(stderr, "launcher-bench: %s\n", qPrintable(fault));
    return faults.isEmpty() ? 0 : 1;
}
