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
//   4. section_memory.cpp   peak memory at rest vs the fair floor
// The harness (harness/) holds what they share: options, rounds (the
// interleaving), statistics, the report, the machine's description and the
// processes they run.
#include "harness/fail.h"
#include "harness/machine.h"
#include "harness/options.h"
#include "harness/report.h"
#include "harness/runners.h"
#include "sections.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>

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
    const qsizetype n = fileBytes(systemBundle()).count("-----BEGIN CERTIFICATE-----");
    return QStringLiteral("Trust store at the system path: %1 certificate%2 (the test CA among "
                          "them), as the bundle and as the hashed directory.\n\n")
        .arg(n)
        .arg(n == 1 ? QString() : QStringLiteral("s"));
}

void write(const QString &path, const QByteArray &bytes)
{
    if (path.isEmpty())
        return;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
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
    measureStartUp(options, limits, report);
    measureBodySizes(options, report);
    measureMemoryAtRest(options, report);
    machine.finish();

    const QString markdown = machine.markdown() + trustStore() + report.markdown();
    std::fputs(qPrintable(markdown), stdout);
    write(options.markdownFile, markdown.toUtf8());
    const QJsonObject json { { "machine", machine.toJson() },
        { "options",
            QJsonObject { { "reps", options.reps }, { "big_reps", options.bigReps },
                { "smoke", options.smoke } } },
        { "figures", report.toJson() } };
    write(options.jsonFile, QJsonDocument(json).toJson());

    const QStringList faults = report.faults();
    for (const QString &fault : faults)
        std::fprintf(stderr, "launcher-bench: %s\n", qPrintable(fault));
    return faults.isEmpty() ? 0 : 1;
}
