#include "runners.h"

#include "fail.h"
#include "fixtureprocess.h"
#include "manifestbody.h"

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

QString systemBundle()
{
    return QStringLiteral("/etc/ssl/certs/ca-certificates.crt");
}

// --- the curl command line ------------------------------------------------------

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
    const bool finished = process.waitForFinished(60000);
    const QByteArray out = process.readAllStandardOutput();
    const QJsonObject report = QJsonDocument::fromJson(out).object();
    if (!finished || process.exitCode() != 0 || !report.contains(QLatin1String("us")))
        fail(QStringLiteral("curl %1 failed: %2")
                 .arg(statusUrl(), QString::fromUtf8(out + process.readAllStandardError())));
    return { report.value(QLatin1String("us")).toDouble() / 1000,
        report.value(QLatin1String("maxrss_kb")).toDouble() };
}

Samples curlTimes(int count, const QByteArray &caFile)
{
    Samples times;
    for (int i = 0; i < count; ++i)
        times.push_back(runCurl(caFile).ms);
    return times;
}

// --- bench-check ----------------------------------------------------------------

namespace {

QProcessEnvironment environmentFor(Screen screen)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"),
        screen == Screen::X ? QStringLiteral("xcb") : QStringLiteral("offscreen"));
    return environment;
}

// The worker's report: its last line, one JSON object, {"figures": {name:
// [values]}} or {"error": why}.
Figures workerFigures(const QByteArray &output, const QStringList &arguments)
{
    const QList<QByteArray> lines = output.trimmed().split('\n');
    QJsonParseError error {};
    const QJsonObject report = QJsonDocument::fromJson(lines.last(), &error).object();
    const QString call = QStringLiteral("bench-check ") + arguments.join(QLatin1Char(' '));
    if (error.error != QJsonParseError::NoError)
        fail(call + QStringLiteral(": no report (") + QString::fromUtf8(output.right(400))
            + QLatin1Char(')'));
    if (report.contains(QLatin1String("error")))
        fail(call + QStringLiteral(": ") + report.value(QLatin1String("error")).toString());
    Figures figures;
    const QJsonObject values = report.value(QLatin1String("figures")).toObject();
    for (auto it = values.begin(); it != values.end(); ++it)
        for (const QJsonValue &value : it.value().toArray())
            figures[it.key()].push_back(value.toDouble());
    return figures;
}

void startWorker(QProcess &process, const QStringList &arguments, Screen screen)
{
    process.setProcessEnvironment(environmentFor(screen));
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(QStringLiteral(BENCH_CHECK_PATH), arguments);
}

constexpr int workerBoundMs = 600000;

} // namespace

Figures runWorker(const QStringList &arguments, Screen screen)
{
    QProcess process;
    startWorker(process, arguments, screen);
    const bool finished = process.waitForFinished(workerBoundMs);
    const Figures figures = workerFigures(process.readAllStandardOutput(), arguments);
    if (!finished || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        fail(QStringLiteral("bench-check %1 failed").arg(arguments.join(QLatin1Char(' '))));
    return figures;
}

Figures runWorkerWhenReady(const QStringList &arguments, const std::function<void()> &whenReady)
{
    QProcess process;
    startWorker(process, arguments, Screen::Offscreen);
    QByteArray output;
    while (!output.contains("ready\n")) {
        if (!process.waitForReadyRead(60000))
            fail(QStringLiteral("bench-check %1 did not get ready: %2")
                     .arg(arguments.join(QLatin1Char(' ')),
                         QString::fromUtf8(output + process.readAllStandardOutput())));
        output += process.readAllStandardOutput();
    }
    whenReady();
    process.write("go\n");
    const bool finished = process.waitForFinished(workerBoundMs);
    output += process.readAllStandardOutput();
    const Figures figures = workerFigures(output, arguments);
    if (!finished || process.exitCode() != 0)
        fail(QStringLiteral("bench-check %1 failed").arg(arguments.join(QLatin1Char(' '))));
    return figures;
}

// --- mapwatch -------------------------------------------------------------------

MapRun runMapped(const QString &program, int settleMs)
{
    QProcess process;
    process.setProcessEnvironment(environmentFor(Screen::X));
    process.start(QStringLiteral(BENCH_MAPWATCH_PATH),
        { QStringLiteral("--settle-ms"), QString::number(settleMs), QStringLiteral("--quiet-child"),
            QStringLiteral("--"), program });
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        fail(QStringLiteral("mapwatch %1: %2")
                 .arg(program, QString::fromUtf8(process.readAllStandardError())));
    const QByteArray out = process.readAllStandardOutput();
    const QJsonObject report = QJsonDocument::fromJson(out).object();
    if (!report.contains(QLatin1String("map_us")) || !report.contains(QLatin1String("hwm_kb")))
        fail(QStringLiteral("mapwatch said: ") + QString::fromUtf8(out));
    return { report.value(QLatin1String("map_us")).toDouble() / 1000,
        report.value(QLatin1String("hwm_kb")).toDouble() };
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
