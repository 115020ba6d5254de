// orlenna-manifest where Prometheus watches: the real tool writes its
// metrics for a host of several addresses (edges.h), one edge faulty and one
// behind; Debian's node_exporter, with its textfile collector alone, serves
// the file, reached through a symbolic link as the package's timer lays it
// out; and a real Prometheus scrapes it every second, with the package's
// example alert rules loaded. Each listens on loopback in the test's own
// network namespace. What Prometheus holds is read back through its HTTP
// API (/api/v1/query), as a dashboard or an alert reads it.
#include "edges.h"
#include "fixtureprocess.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrlQuery>
#include <QtTest>

#include <curl/curl.h>

namespace {

constexpr int nodeExporterPort = LAUNCHER_TEST_PORT + 5;
constexpr int prometheusPort = LAUNCHER_TEST_PORT + 6;
const QByteArray goodManifest = R"({"Launcher":{"Version":"1.4.2"}})";
const QByteArray olderManifest = R"({"Launcher":{"Version":"1.4.1"}})";

size_t appendTo(char *data, size_t size, size_t count, void *buffer)
{
    static_cast<QByteArray *>(buffer)->append(data, qsizetype(size * count));
    return size * count;
}

// A GET on loopback; empty when it fails.
QByteArray get(const QString &url)
{
    QByteArray body;
    CURL *curl = curl_easy_init();
    if (!curl)
        return body;
    const QByteArray address = url.toUtf8();
    curl_easy_setopt(curl, CURLOPT_URL, address.constData());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, appendTo);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, 10000L);
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
    const CURLcode result = curl_easy_perform(curl);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(curl);
    return result == CURLE_OK && status == 200 ? body : QByteArray();
}

// A program of the test's own, in the foreground, stopped at the end.
class Daemon
{
public:
    ~Daemon() { stop(); }

    // Starts it and waits until `ready` answers; why not, or an empty string.
    QString start(const QString &program, const QStringList &arguments, const QString &ready)
    {
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(program, arguments);
        if (!process.waitForStarted(10000))
            return process.errorString();
        const QDeadlineTimer deadline(60000);
        while (get(ready).isEmpty()) {
            if (deadline.hasExpired() || process.state() != QProcess::Running)
                return QStringLiteral("%1 did not answer at %2: %3")
                    .arg(program, ready, QString::fromLocal8Bit(process.readAll()));
            QTest::qWait(100);
        }
        return {};
    }

    void stop()
    {
        if (process.state() == QProcess::NotRunning)
            return;
        process.terminate();
        if (!process.waitForFinished(20000))
            process.kill();
        process.waitForFinished(10000);
    }

    QByteArray log() { return process.readAll(); }

private:
    QProcess process;
};

// One series of an instant query's answer: its labels, and its value.
struct Sample
{
    QJsonObject labels;
    QString value;
};

} // namespace

class tst_Prometheus : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void prometheusHoldsTheFigures();
    void theReadmesQueries();
    void aRolloutThatEnds();

private:
    int checkNow(const QStringList &more = {});
    QList<Sample> query(const QString &promql);
    // The answer to `promql` once `done` holds for it, or the last one.
    QList<Sample> queryUntil(
        const QString &promql, const std::function<bool(const QList<Sample> &)> &done);

    ManifestServer server;
    QTemporaryDir folder;
    QString metricsFile;
    Daemon nodeExporter;
    Daemon prometheus;
};

void tst_Prometheus::initTestCase()
{
    QVERIFY(folder.isValid());
    if (QLatin1String(TEST_NODE_EXPORTER).isEmpty() || QLatin1String(TEST_PROMETHEUS).isEmpty())
        QSKIP("needs Debian's prometheus-node-exporter and prometheus, so no metrics are served "
              "by node_exporter or held by Prometheus; ./test.sh installs them");
    const QString untrusted = Sandbox::whyTestCaNotTrusted();
    if (!untrusted.isEmpty())
        QSKIP(qPrintable(untrusted));
    const QString why = Edges::whyUnavailable();
    if (!why.isEmpty())
        QSKIP(qPrintable(why));
    const QString error = server.start(Edges::addresses());
    QVERIFY2(error.isEmpty(), qPrintable(error));

    // As the package's timer lays it out: the file in a folder of the
    // check's user, a link to it in node_exporter's folder.
    const QDir dir(folder.path());
    QVERIFY(dir.mkpath(QStringLiteral("state")) && dir.mkpath(QStringLiteral("textfile")));
    metricsFile = folder.filePath(QStringLiteral("state/edges.prom"));
    QVERIFY(QFile::link(
        metricsFile, folder.filePath(QStringLiteral("textfile/orlenna-manifest-edges.prom"))));

    QString started = nodeExporter.start(QStringLiteral(TEST_NODE_EXPORTER),
        { QStringLiteral("--web.listen-address=127.0.0.1:%1").arg(nodeExporterPort),
            QStringLiteral("--collector.disable-defaults"), QStringLiteral("--collector.textfile"),
            QStringLiteral("--collector.textfile.directory=")
                + folder.filePath(QStringLiteral("textfile")) },
        QStringLiteral("http://127.0.0.1:%1/metrics").arg(nodeExporterPort));
    QVERIFY2(started.isEmpty(), qPrintable(started));

    QFile configuration(folder.filePath(QStringLiteral("prometheus.yml")));
    QVERIFY(configuration.open(QIODevice::WriteOnly));
    configuration.write(QStringLiteral("global:\n"
                                       "  scrape_interval: 1s\n"
                                       "  evaluation_interval: 1s\n"
                                       "rule_files:\n"
                                       "  - %1\n"
                                       "scrape_configs:\n"
                                       "  - job_name: node\n"
                                       "    static_configs:\n"
                                       "      - targets: ['127.0.0.1:%2']\n")
                            .arg(QStringLiteral(TEST_RULES_FILE))
                            .arg(nodeExporterPort)
                            .toUtf8());
    configuration.close();
    started = prometheus.start(QStringLiteral(TEST_PROMETHEUS),
        { QStringLiteral("--config.file=") + configuration.fileName(),
            QStringLiteral("--storage.tsdb.path=") + folder.filePath(QStringLiteral("data")),
            QStringLiteral("--web.listen-address=127.0.0.1:%1").arg(prometheusPort) },
        QStringLiteral("http://127.0.0.1:%1/-/ready").arg(prometheusPort));
    QVERIFY2(started.isEmpty(), qPrintable(started));
}

void tst_Prometheus::cleanupTestCase()
{
    prometheus.stop();
    nodeExporter.stop();
    server.stop();
}

// The real tool's check of every address of the edges' name, its metrics to
// the file; its exit status.
int tst_Prometheus::checkNow(const QStringList &more)
{
    QProcess tool;
    tool.start(QStringLiteral(ORLENNA_MANIFEST_FIXTURE),
        QStringList { QStringLiteral("check"), Edges::manifestUrl(), QStringLiteral("--metrics"),
            metricsFile }
            + more);
    if (!tool.waitForFinished(60000))
        return -1;
    return tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1;
}

QList<Sample> tst_Prometheus::query(const QString &promql)
{
    QUrlQuery parameters;
    parameters.addQueryItem(QStringLiteral("query"), promql);
    const QByteArray answer
        = get(QStringLiteral("http://127.0.0.1:%1/api/v1/query?").arg(prometheusPort)
            + parameters.toString(QUrl::FullyEncoded));
    QList<Sample> samples;
    const QJsonObject data
        = QJsonDocument::fromJson(answer).object().value(QLatin1String("data")).toObject();
    for (const QJsonValue series : data.value(QLatin1String("result")).toArray())
        samples.append({ series[QLatin1String("metric")].toObject(),
            series[QLatin1String("value")][1].toString() });
    return samples;
}

QList<Sample> tst_Prometheus::queryUntil(
    const QString &promql, const std::function<bool(const QList<Sample> &)> &done)
{
    const QDeadlineTimer deadline(60000);
    QList<Sample> samples = query(promql);
    while (!done(samples) && !deadline.hasExpired()) {
        QTest::qWait(200);
        samples = query(promql);
    }
    return samples;
}

namespace {

// address → value, for the series of one URL.
QMap<QString, QString> byAddress(
    const QList<Sample> &samples, const QString &label = QStringLiteral("address"))
{
    QMap<QString, QString> values;
    for (const Sample &sample : samples)
        if (sample.labels.value(QLatin1String("url")).toString() == Edges::manifestUrl())
            values.insert(sample.labels.value(label).toString(), sample.value);
    return values;
}

// address → the version its version_info names.
QMap<QString, QString> versions(const QList<Sample> &samples)
{
    QMap<QString, QString> at;
    for (const Sample &sample : samples)
        at.insert(sample.labels.value(QLatin1String("address")).toString(),
            sample.labels.value(QLatin1String("version")).toString());
    return at;
}

} // namespace

// One edge sends an expired certificate, another still serves the version
// before: both not OK, the others OK, two versions, the state CRITICAL.
void tst_Prometheus::prometheusHoldsTheFigures()
{
    QVERIFY_FIXTURE(server.useCertificate(QStringLiteral("edges")));
    QVERIFY_FIXTURE(server.behave(ManifestServer::answer(goodManifest)));
    QVERIFY_FIXTURE(server.useCertificate(QStringLiteral("expired-edges"), QStringLiteral("::1")));
    QVERIFY_FIXTURE(
        server.behave(ManifestServer::answer(olderManifest), QStringLiteral("127.0.0.3")));
    QCOMPARE(checkNow(), 2);

    const QMap<QString, QString> wanted { { QStringLiteral("127.0.0.1"), QStringLiteral("1") },
        { QStringLiteral("127.0.0.2"), QStringLiteral("1") },
        { QStringLiteral("127.0.0.3"), QStringLiteral("0") },
        { QStringLiteral("[::1]"), QStringLiteral("0") } };
    const auto ok = queryUntil(QStringLiteral("orlenna_manifest_address_ok"),
        [&](const QList<Sample> &samples) { return byAddress(samples) == wanted; });
    QCOMPARE(byAddress(ok), wanted);

    const QList<Sample> served = query(QStringLiteral("orlenna_manifest_version_info"));
    QCOMPARE(versions(served),
        (QMap<QString, QString> { { QStringLiteral("127.0.0.1"), QStringLiteral("1.4.2") },
            { QStringLiteral("127.0.0.2"), QStringLiteral("1.4.2") },
            { QStringLiteral("127.0.0.3"), QStringLiteral("1.4.1") },
            { QStringLiteral("[::1]"), QStringLiteral("0.0.0") } }));
    const QList<Sample> state = query(QStringLiteral("orlenna_manifest_state"));
    QCOMPARE(state.size(), 1);
    QCOMPARE(state.first().value, QStringLiteral("2"));
    QCOMPARE(state.first().labels.value(QLatin1String("url")).toString(), Edges::manifestUrl());

    // The expired certificate is there too, in the past; the others' ahead.
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    const QMap<QString, QString> expiry
        = byAddress(query(QStringLiteral("orlenna_manifest_certificate_expiry_timestamp_seconds")));
    QCOMPARE(expiry.size(), 4);
    QVERIFY2(expiry.value(QStringLiteral("[::1]")).toDouble() < now,
        qPrintable(expiry.value(QStringLiteral("[::1]"))));
    QVERIFY(expiry.value(QStringLiteral("127.0.0.1")).toDouble() > now);
    const QList<Sample> checked
        = query(QStringLiteral("orlenna_manifest_last_check_timestamp_seconds"));
    QCOMPARE(checked.size(), 1);
    QVERIFY(qAbs(checked.first().value.toDouble() - double(now)) < 120);

    const QList<Sample> scrapeError = query(QStringLiteral("node_textfile_scrape_error"));
    QCOMPARE(scrapeError.size(), 1);
    QCOMPARE(scrapeError.first().value, QStringLiteral("0"));

    // The example rules see it: the faulty edge's alert is on its way.
    const auto pending
        = queryUntil(QStringLiteral("ALERTS{alertname=\"OrlennaManifestAddressNotOk\"}"),
            [](const QList<Sample> &samples) { return byAddress(samples).size() == 2; });
    QCOMPARE(byAddress(pending, QStringLiteral("alertstate")).keys(),
        QStringList { QStringLiteral("pending") });
    QCOMPARE(byAddress(pending).keys(),
        (QStringList { QStringLiteral("127.0.0.3"), QStringLiteral("[::1]") }));
}

// The README's PromQL, as a studio pastes it, on the same figures: two
// versions, without the edge that does not read one, and the expired
// certificate first.
void tst_Prometheus::theReadmesQueries()
{
    QFile readme(QStringLiteral(TEST_README));
    QVERIFY(readme.open(QIODevice::ReadOnly));
    QStringList queries;
    const QList<QByteArray> lines = readme.readAll().split('\n');
    for (qsizetype i = 0; i + 1 < lines.size(); ++i)
        if (lines.at(i) == "```promql")
            queries << QString::fromUtf8(lines.at(i + 1));
    QCOMPARE(queries.size(), 2);

    QMap<QString, QString> perVersion;
    for (const Sample &sample : query(queries.at(0)))
        perVersion.insert(sample.labels.value(QLatin1String("version")).toString(), sample.value);
    QCOMPARE(perVersion,
        (QMap<QString, QString> { { QStringLiteral("1.4.1"), QStringLiteral("1") },
            { QStringLiteral("1.4.2"), QStringLiteral("2") } }));
    const QList<Sample> days = query(queries.at(1));
    QCOMPARE(days.size(), 1);
    QVERIFY2(days.first().value.toDouble() < -1, qPrintable(days.first().value));
}

// The edge behind catches up and the other is mended: every address OK, one
// version, and the series of the old version gone, not left beside the new.
void tst_Prometheus::aRolloutThatEnds()
{
    QVERIFY_FIXTURE(server.useCertificate(QStringLiteral("edges")));
    QVERIFY_FIXTURE(server.behave(ManifestServer::answer(goodManifest)));
    QCOMPARE(checkNow({ QStringLiteral("--expect"), QStringLiteral("1.4.2") }), 0);

    const auto served = queryUntil(
        QStringLiteral("orlenna_manifest_version_info"), [](const QList<Sample> &samples) {
            return samples.size() == 4
                && versions(samples).values().count(QStringLiteral("1.4.2")) == 4;
        });
    QCOMPARE(served.size(), 4);
    QCOMPARE(versions(served).values(), QStringList(4, QStringLiteral("1.4.2")));
    const QMap<QString, QString> ok
        = byAddress(query(QStringLiteral("orlenna_manifest_address_ok")));
    QCOMPARE(ok.values(), QStringList(4, QStringLiteral("1")));
    const QMap<QString, QString> expected
        = byAddress(query(QStringLiteral("orlenna_manifest_expected_served")));
    QCOMPARE(expected.values(), QStringList(4, QStringLiteral("1")));
    QCOMPARE(query(QStringLiteral("orlenna_manifest_state")).first().value, QStringLiteral("0"));
    QCOMPARE(
        query(QStringLiteral("node_textfile_scrape_error")).first().value, QStringLiteral("0"));
}

QTEST_GUILESS_MAIN(tst_Prometheus)
#include "tst_prometheus.moc"
