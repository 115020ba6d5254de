#include "runners.h"

#include "fail.h"
#include "fixtureprocess.h"
#include "manifestbody.h"

#include <QFile>
#include <QJsonDocument>
#include <QProcess>

namespace Bench {

void appendAll(Figures &into, const Figures &from)
{
    for (const auto &[key, values] : from)
        append(into[key], values);
}

const Samples &figure(const Figures &figures, const QString &name)
{
    const auto found = figures.find(name);
    if (found == figures.end())
        fail(QStringLiteral("bench-check reported no figure \"%1\"").arg(name));
    return found->second;
}

namespace Programs {
QString launcher()
{
    return QStringLiteral(BENCH_LAUNCHER_PATH);
}
QString emptyWindow()
{
    return QStringLiteral(BENCH_EMPTYWINDOW_PATH);
}
QString emptyWindowLinkedToLibcurl()
{
    return QStringLiteral(BENCH_EMPTYWINDOW_LIBCURL_PATH);
}
QString fairFloor()
{
    return QStringLiteral(BENCH_FAIRFLOOR_PATH);
}
} // namespace Programs

QString statusUrl()
{
    return ManifestServer::manifestUrl();
}

QString testCaPath()
{
    return QStringLiteral(TEST_CERT_DIR "/test-ca.pem");
}

QString certificateCount(const QString &bundle)
{
    QFile file(bundle);
    const qsizetype n
        = file.open(QIODevice::ReadOnly) ? file.readAll().count("-----BEGIN CERTIFICATE-----") : 0;
    return n == 1 ? QStringLiteral("1 certificate") : QStringLiteral("%1 certificates").arg(n);
}

// --- the measuring processes ---------------------------------------------------

namespace {

constexpr int boundMs = 600000;

QProcessEnvironment environmentFor(Screen screen)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"),
        screen == Screen::X ? QStringLiteral("xcb") : QStringLiteral("offscreen"));
    return environment;
}

// What every measuring process reports: one JSON object on the last line of
// its standard output (after `before`, what was read of it already), with
// exit status 0; or an "error" member, or nothing, and the run ends.
QJsonObject reportOf(QProcess &process, const QString &call, const QByteArray &before = {})
{
    const bool finished = process.waitForFinished(boundMs);
    const QByteArray out = before + process.readAllStandardOutput();
    const QJsonObject report = QJsonDocument::fromJson(out.trimmed().split('\n').last()).object();
    if (report.contains(QLatin1String("error")))
        fail(call + QStringLiteral(": ") + report.value(QLatin1String("error")).toString());
    if (!finished || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0
        || report.isEmpty())
        fail(call + QStringLiteral(" failed: ")
            + QString::fromUtf8((out + process.readAllStandardError()).right(400)));
    return report;
}

double reported(const QJsonObject &report, const char *key)
{
    return report.value(QLatin1String(key)).toDouble();
}

} // namespace

CurlRun runCurl(const QByteArray &caFile)
{
    QStringList arguments { QStringLiteral("--"), QStringLiteral("curl"), QStringLiteral("-q"),
        QStringLiteral("-s"), QStringLiteral("-o"), QStringLiteral("/dev/null") };
    if (!caFile.isEmpty())
        arguments << QStringLiteral("--cacert") << QString::fromLocal8Bit(caFile);
    arguments << statusUrl();
    // Through childpeak, whose own small size leaves curl's peak its own.
    QProcess process;
    process.start(QStringLiteral(BENCH_CHILDPEAK_PATH), arguments);
    const QJsonObject report = reportOf(process, QStringLiteral("curl ") + statusUrl());
    return { reported(report, "us") / 1000, reported(report, "maxrss_kb") };
}

Samples curlTimes(int count, const QByteArray &caFile)
{
    Samples times;
    for (int i = 0; i < count; ++i)
        times.push_back(runCurl(caFile).ms);
    return times;
}

namespace {

// The modes that build a window run in bench-check, the others in
// bench-check-library, which links no Qt Widgets or Gui.
bool buildsWindow(const QStringList &arguments)
{
    const QString mode = arguments.value(0);
    return mode == QLatin1String("repeat") || mode == QLatin1String("body")
        || mode == QLatin1String("startup");
}

// The worker's command line, as messages name it.
QString workerCall(const QStringList &arguments)
{
    return QLatin1String(buildsWindow(arguments) ? "bench-check " : "bench-check-library ")
        + arguments.join(QLatin1Char(' '));
}

void startWorker(QProcess &process, const QStringList &arguments, Screen screen)
{
    process.setProcessEnvironment(environmentFor(screen));
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(buildsWindow(arguments) ? QStringLiteral(BENCH_CHECK_PATH)
                                          : QStringLiteral(BENCH_CHECK_LIBRARY_PATH),
        arguments);
}

// The worker's {"figures": {name: [values]}}.
Figures workerFigures(QProcess &process, const QStringList &arguments, const QByteArray &before)
{
    const QJsonObject report = reportOf(process, workerCall(arguments), before);
    Figures figures;
    const QJsonObject values = report.value(QLatin1String("figures")).toObject();
    for (auto it = values.begin(); it != values.end(); ++it)
        for (const QJsonValue &value : it.value().toArray())
            figures[it.key()].push_back(value.toDouble());
    return figures;
}

} // namespace

Figures runWorker(const QStringList &arguments, Screen screen)
{
    QProcess process;
    startWorker(process, arguments, screen);
    return workerFigures(process, arguments, {});
}

Figures runWorkerWhenReady(const QStringList &arguments, const std::function<void()> &whenReady)
{
    QProcess process;
    startWorker(process, arguments, Screen::Offscreen);
    QByteArray output;
    while (!output.contains("ready\n")) {
        if (!process.waitForReadyRead(60000))
            fail(QStringLiteral("%1 did not get ready: %2")
                     .arg(workerCall(arguments),
                         QString::fromUtf8(output + process.readAllStandardOutput())));
        output += process.readAllStandardOutput();
    }
    whenReady();
    process.write("go\n");
    return workerFigures(process, arguments, output);
}

Samples statusChecks(int count, const QString &log)
{
    return figure(runWorker({ QStringLiteral("repeat"), QString::number(count),
                      QStringLiteral("--log"), log }),
        QStringLiteral("check"));
}

MapRun runMapped(const QString &program, int settleMs)
{
    QProcess process;
    process.setProcessEnvironment(environmentFor(Screen::X));
    process.start(QStringLiteral(BENCH_MAPWATCH_PATH),
        { QStringLiteral("--settle-ms"), QString::number(settleMs), QStringLiteral("--quiet-child"),
            QStringLiteral("--"), program });
    const QJsonObject report = reportOf(process, QStringLiteral("mapwatch ") + program);
    return { reported(report, "map_us") / 1000, reported(report, "hwm_kb") };
}

// --- the manifest server --------------------------------------------------------

namespace {

// A complete answer framed by Content-Length, as a static web host gives.
QJsonObject answer(const QJsonValue &body)
{
    return QJsonObject { { "name", "answer" }, { "body", body } };
}

void expectOk(const QJsonObject &reply, const QString &what)
{
    if (!reply.value(QLatin1String("ok")).toBool())
        fail(QStringLiteral("manifest server, %1: %2")
                 .arg(what, reply.value(QLatin1String("error")).toString()));
}

} // namespace

Server::Server()
    : server(std::make_unique<ManifestServer>())
{
    // Both addresses that libcurl gives localhost: the studio's check reads each.
    const QString why = server->start({ QStringLiteral("127.0.0.1"), QStringLiteral("::1") });
    if (!why.isEmpty())
        fail(QStringLiteral("cannot start the manifest server: ") + why);
    serve(smallManifest());
}

Server::~Server() = default;

QByteArray Server::smallManifest()
{
    return QByteArrayLiteral(R"({"Launcher":{"Version":"1.4.2"}})");
}

void Server::serve(const QByteArray &body)
{
    expectOk(server->behave(answer(QJsonValue(QString::fromLatin1(body.toBase64())))),
        QStringLiteral("serving a body"));
}

void Server::serveSized(qsizetype size)
{
    // Described to the server in parts, so that no 16 MiB crosses the pipe.
    const QJsonArray parts {
        QString::fromLatin1(ManifestBody::head().toBase64()),
        QJsonObject { { "repeat", QStringLiteral("eA==") }, // "x"
            { "count", double(ManifestBody::paddingFor(size)) } },
        QString::fromLatin1(ManifestBody::tail().toBase64()),
    };
    expectOk(server->behave(answer(parts)), QStringLiteral("serving a sized body"));
}

void Server::listen(bool on)
{
    expectOk(server->listen(on),
        on ? QStringLiteral("opening its socket") : QStringLiteral("closing its socket"));
}

} // namespace Bench
