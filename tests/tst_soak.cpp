// Many status checks in one window: good, bad and failing answers from the
// suite's HTTPS server, one after the other, 500 presses of Play by default.
// Every check must write its exact lines and leave the right version, and
// the process must not pile anything up: after a warm-up, the open
// descriptors and the threads may not grow at all, and the resident size
// only within a margin. The figures are printed.
//
// SOAK_CHECKS and SOAK_WARMUP set the number of checks and of warm-up checks;
// the memcheck run of this test uses a short sequence.
#include "fixtureprocess.h"
#include "logcapture.h"
#include "mainwindow.h"
#include "processresources.h"
#include "statuslines.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QtTest>

using namespace StatusLines;

namespace {

// Growth of the resident size allowed between the end of the warm-up and the
// end of the run, measured after the allocator has given its free pages back.
// What stays is what lives: caches of Qt, OpenSSL and glibc that fill once
// and then stay put, and heap fragments too small to give back (a few hundred
// KiB in the runs measured here). A leak grows with the number of checks: one
// lost 256 KiB body per round of the cycle below loses 11 MiB over 450
// checks, one lost easy handle per check (its 16 KiB receive buffer alone)
// 7 MiB; either one goes past the margin. Small per-check leaks are left to
// the memcheck run, which finds them exactly.
constexpr qint64 rssMarginKiB = 4 * 1024;

struct Step
{
    const char *name;
    bool listening;
    const char *certificate;
    QJsonObject behaviour;
    QStringList lines;
    QString versionAfter; // empty: the version stays as it was
};

struct Sample
{
    int descriptors;
    int threads;
    qint64 residentKiB;
};

Sample sample()
{
    ProcessResources::returnFreeHeap();
    return { ProcessResources::descriptors(), ProcessResources::threads(),
        ProcessResources::residentKiB() };
}

QString describe(const char *when, int checks, const Sample &s)
{
    return QStringLiteral("%1 (%2 checks): %3 descriptors, %4 threads, resident %5 KiB")
        .arg(QLatin1String(when))
        .arg(checks)
        .arg(s.descriptors)
        .arg(s.threads)
        .arg(s.residentKiB);
}

int environmentNumber(const char *name, int fallback)
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok && value > 0 ? value : fallback;
}

// Why the resident size says nothing about leaks in this run, or an empty
// string. Under memcheck the tool's own memory lives in the process and grows
// with the code it translates; AddressSanitizer keeps freed memory in
// quarantine on purpose (and finds leaks itself at exit).
QString whyResidentSizeUnusable()
{
    if (ProcessResources::mapsContain("vgpreload_memcheck"))
        return QStringLiteral("running under memcheck");
#if defined(__SANITIZE_ADDRESS__)
    return QStringLiteral("built with AddressSanitizer");
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    return QStringLiteral("built with AddressSanitizer");
#endif
#endif
    return {};
}

Step good(
    const char *name, const QJsonObject &behaviour, const QByteArray &body, const char *version)
{
    return { name, true, "localhost", behaviour, goodLines(body, version), QLatin1String(version) };
}

Step bad(const char *name, const QByteArray &body, const QByteArray &versionText, int status = 200)
{
    return { name, true, "localhost", ManifestServer::answer(body, status),
        badLines(body, versionText), QStringLiteral("0.0.0") };
}

Step failing(const char *name, bool listening, const char *certificate,
    const QJsonObject &behaviour, const char *curlText)
{
    return { name, listening, certificate, behaviour, { downloadFailed(curlText) }, {} };
}

// One round of the soak: every kind of answer that ends quickly, good ones
// between the failing ones so that a failure's version is seen to stay.
QList<Step> cycle()
{
    const QByteArray small = manifestOf("1.4.2");
    const QByteArray padded
        = R"({"Padding":")" + QByteArray(256 * 1024, 'p') + R"(","Launcher":{"Version":"2.0.1"}})";
    const QByteArray news = newsManifestOf(60, "3.1.4");
    QJsonObject chunked = ManifestServer::behaviour(QStringLiteral("chunked"), news);
    chunked.insert(QLatin1String("chunks"), QJsonArray { 1, 2, 3, 5, 7, 11 });
    QJsonObject reset = ManifestServer::behaviour(QStringLiteral("close-mid-body"), small);
    reset.insert(QLatin1String("abrupt"), true);
    const QByteArray notFound = "<!DOCTYPE html>\n<html><head><title>404 Not Found</title></head>\n"
                                "<body><h1>Not Found</h1></body></html>\n";
    const QJsonObject answerSmall = ManifestServer::answer(small);

    return {
        good("small manifest", answerSmall, small, "1.4.2"),
        failing("refused", false, "localhost", answerSmall, "Couldn't connect to server"),
        good("256 KiB manifest", ManifestServer::answer(padded), padded, "2.0.1"),
        bad("404 page", notFound, "", 404),
        failing("untrusted certificate", true, "untrusted-localhost", answerSmall,
            "SSL peer certificate or SSH remote key was not OK"),
        good("chunked manifest", chunked, news, "3.1.4"),
        bad("not JSON", "Launcher 1.4.2\n", ""),
        failing("closed mid-body", true, "localhost",
            ManifestServer::behaviour(QStringLiteral("close-mid-body"), small),
            "Transferred a partial file"),
        bad("two-piece version", manifestOf("1.4"), "1.4"),
        failing("reset mid-body", true, "localhost", reset,
            "Failure when receiving data from the peer"),
    };
}

} // namespace

class tst_Soak : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void manyChecksInOneWindow();

private:
    void runCheck(MainWindow &window, LogCapture &log, int index);

    ManifestServer server;
    QList<Step> steps;
    QString expectedVersion;
};

void tst_Soak::initTestCase()
{
    const QString untrusted = Sandbox::whyTestCaNotTrusted();
    if (!untrusted.isEmpty())
        QSKIP(qPrintable(untrusted));
    const QString error = server.start();
    QVERIFY2(error.isEmpty(), qPrintable(error));
    steps = cycle();
}

void tst_Soak::cleanupTestCase()
{
    server.stop();
}

// Check number `index` (counted from 0) runs the step of that place in the
// cycle, through a press of Play.
void tst_Soak::runCheck(MainWindow &window, LogCapture &log, int index)
{
    const Step &step = steps.at(index % steps.size());
    QVERIFY_FIXTURE(server.listen(step.listening));
    QVERIFY_FIXTURE(server.useCertificate(QLatin1String(step.certificate)));
    QVERIFY_FIXTURE(server.behave(step.behaviour));
    log.clear();

    pressPlay(window);

    if (!step.versionAfter.isEmpty())
        expectedVersion = step.versionAfter;
    if (log.lines() != step.lines || versionOf(window) != expectedVersion)
        qWarning("check %d, %s:", index + 1, step.name);
    QCOMPARE(log.lines(), step.lines);
    QCOMPARE(versionOf(window), expectedVersion);
}

void tst_Soak::manyChecksInOneWindow()
{
    const int checks = environmentNumber("SOAK_CHECKS", 500);
    const int warmup = qMin(environmentNumber("SOAK_WARMUP", 50), checks);

    const Sample atStart = sample();
    LogCapture log;
    QVERIFY_FIXTURE(server.behave(ManifestServer::answer(manifestOf("1.0.0"))));
    MainWindow window;
    QCOMPARE(log.lines(), goodLines(manifestOf("1.0.0"), "1.0.0"));
    expectedVersion = QStringLiteral("1.0.0");
    const Sample afterStartUp = sample();

    QElapsedTimer clock;
    clock.start();
    Sample afterWarmup {};
    for (int i = 0; i < checks; ++i) {
        if (i == warmup)
            afterWarmup = sample();
        runCheck(window, log, i);
        if (QTest::currentTestFailed())
            return;
    }
    if (warmup == checks)
        afterWarmup = sample();
    const qint64 elapsedMs = clock.elapsed();
    const Sample atEnd = sample();

    qInfo("%s", qPrintable(describe("before the window", 0, atStart)));
    qInfo("%s", qPrintable(describe("after the start-up check", 1, afterStartUp)));
    qInfo("%s", qPrintable(describe("after the warm-up", warmup + 1, afterWarmup)));
    qInfo("%s", qPrintable(describe("at the end", checks + 1, atEnd)));
    qInfo("growth after the warm-up: %+d descriptors, %+d threads, %+lld KiB resident; "
          "%lld ms for %d checks",
        atEnd.descriptors - afterWarmup.descriptors, atEnd.threads - afterWarmup.threads,
        atEnd.residentKiB - afterWarmup.residentKiB, elapsedMs, checks);

    QVERIFY2(atEnd.descriptors <= afterWarmup.descriptors, "open descriptors grew");
    QVERIFY2(atEnd.threads <= afterWarmup.threads, "threads grew");
    const QString unusable = whyResidentSizeUnusable();
    if (!unusable.isEmpty()) {
        qInfo("resident size not judged: %s", qPrintable(unusable));
        return;
    }
    QVERIFY2(atEnd.residentKiB - afterWarmup.residentKiB <= rssMarginKiB,
        qPrintable(QStringLiteral("resident size grew by more than %1 KiB").arg(rssMarginKiB)));
}

QTEST_MAIN(tst_Soak)
#include "tst_soak.moc"
