#include "machine.h"

#include <QDateTime>
#include <QFile>
#include <QJsonValue>
#include <QProcess>
#include <QRegularExpression>
#include <QSysInfo>
#include <QThread>

#include <curl/curl.h>

namespace Bench {

namespace {

QString fileText(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The first capture of `pattern` in the file at `path`.
QString field(const QString &path, const QString &pattern)
{
    const QRegularExpressionMatch m
        = QRegularExpression(pattern, QRegularExpression::MultilineOption).match(fileText(path));
    return m.hasMatch() ? m.captured(1).trimmed() : QStringLiteral("unknown");
}

QString loadAverage()
{
    return fileText(QStringLiteral("/proc/loadavg")).section(QLatin1Char(' '), 0, 2);
}

QString memory()
{
    const double kib
        = field(QStringLiteral("/proc/meminfo"), QStringLiteral("^MemTotal:\\s*(\\d+)")).toDouble();
    return QStringLiteral("%1 GiB").arg(kib / (1024 * 1024), 0, 'f', 1);
}

QString pythonVersion()
{
    QProcess python;
    python.start(QStringLiteral(FIXTURE_PYTHON), { QStringLiteral("--version") });
    python.waitForFinished(10000);
    return QString::fromUtf8(python.readAllStandardOutput()).trimmed();
}

} // namespace

Machine::Machine()
{
    const curl_version_info_data *curl = curl_version_info(CURLVERSION_NOW);
    facts = QJsonObject {
        { "cpu", field(QStringLiteral("/proc/cpuinfo"), QStringLiteral("^model name\\s*:(.*)$")) },
        { "logical_cores", QThread::idealThreadCount() },
        { "memory", memory() },
        { "system", QSysInfo::prettyProductName() },
        { "kernel", QSysInfo::kernelVersion() },
        { "qt", QString::fromLatin1(qVersion()) },
        { "libcurl", QString::fromLatin1(curl->version) },
        { "tls", QString::fromLatin1(curl->ssl_version) },
        { "server", pythonVersion() },
        { "compiler", QStringLiteral(BENCH_COMPILER) },
        { "build", QStringLiteral(BENCH_BUILD_TYPE) },
        { "date", QDateTime::currentDateTimeUtc().toString(Qt::ISODate) },
        { "load_before", loadAverage() },
    };
}

void Machine::finish()
{
    facts.insert(QLatin1String("load_after"), loadAverage());
}

QString Machine::markdown() const
{
    const auto f
        = [&](const char *key) { return facts.value(QLatin1String(key)).toVariant().toString(); };
    return QStringLiteral("### Machine\n\n"
                          "- CPU: %1, %2 logical cores\n"
                          "- Memory: %3\n"
                          "- System: %4, kernel %5\n"
                          "- Qt %6, libcurl %7 with %8, %9 (the manifest server), %10\n"
                          "- Build: %11, %12\n"
                          "- Load average (1, 5, 15 min) before the run: %13; after it: %14\n\n")
        .arg(f("cpu"), f("logical_cores"), f("memory"), f("system"), f("kernel"), f("qt"),
            f("libcurl"), f("tls"), f("server"))
        .arg(f("compiler"), f("build"), f("date"), f("load_before"), f("load_after"));
}

QJsonObject Machine::toJson() const
{
    return facts;
}

} // namespace Bench
