// A rollout through real caches: orlenna-manifest's write publishes the
// manifest in the folder of an nginx origin, real caches (Varnish, nginx's
// proxy_cache) keep it, TLS edges (nginx) serve them under one host name
// whose addresses a real name server (dnsmasq) gives, and the tool's check
// is held to what those caches do: a write that they see as new, the bound
// its cache line states, a cache that keeps the manifest longer than its
// headers allow, and a deploy gate that does not pass while one cache of two
// behind an address is stale.
#include "fixtureprocess.h"
#include "toolrun.h"
#include "webcaches.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <curl/curl.h>

namespace {

using WebCaches::Dnsmasq;
using WebCaches::Nginx;
using WebCaches::Varnish;

const QString cdnHost = QStringLiteral("cdn.orlenna.test");
constexpr int edgePort = LAUNCHER_TEST_PORT;
// The origin and the caches behind the edges, on 127.0.0.1.
constexpr int originPort = LAUNCHER_TEST_PORT + 20;
constexpr int firstCachePort = LAUNCHER_TEST_PORT + 21;

QString manifestUrl()
{
    return QStringLiteral("https://%1:%2" LAUNCHER_MANIFEST_PATH).arg(cdnHost).arg(edgePort);
}

using ToolRun::Run;

// Both outputs in `out`, where the cases look for what the tool says.
Run tool(const QStringList &arguments)
{
    Run run = ToolRun::run(QStringLiteral(ORLENNA_MANIFEST_FIXTURE), arguments, {},
        QProcessEnvironment::systemEnvironment(), 120000);
    run.out += run.err;
    return run;
}

QByteArray lineStartingWith(const QByteArray &out, const QByteArray &start)
{
    for (const QByteArray &line : out.split('\n'))
        if (line.startsWith(start))
            return line;
    return {};
}

size_t appendTo(char *data, size_t size, size_t count, void *buffer)
{
    static_cast<QByteArray *>(buffer)->append(data, qsizetype(size * count));
    return size * count;
}

struct Answer
{
    QString version; // or what went wrong
    QByteArray etag;
};

// One GET on a connection of its own: of `url`, or of the manifest on the
// CDN's host pinned to `address` (as curl --resolve does).
Answer get(const QString &url, const QString &address = {})
{
    CURL *curl = curl_easy_init();
    if (!curl)
        return { QStringLiteral("curl_easy_init failed"), {} };
    const QString pin = QStringLiteral("%1:%2:%3")
                            .arg(cdnHost)
                            .arg(edgePort)
                            .arg(address.contains(QLatin1Char(':'))
                                    ? QLatin1Char('[') + address + QLatin1Char(']')
                                    : address);
    curl_slist *pins
        = address.isEmpty() ? nullptr : curl_slist_append(nullptr, pin.toUtf8().constData());
    const QByteArray target = url.toUtf8();
    QByteArray body, head;
    curl_easy_setopt(curl, CURLOPT_URL, target.constData());
    curl_easy_setopt(curl, CURLOPT_RESOLVE, pins);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, appendTo);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, appendTo);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &head);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, 30000L);
    const CURLcode result = curl_easy_perform(curl);
    curl_easy_cleanup(curl);
    curl_slist_free_all(pins);
    if (result != CURLE_OK)
        return { QString::fromUtf8(curl_easy_strerror(result)), {} };
    Answer answer;
    answer.version
        = QJsonDocument::fromJson(body)[QLatin1String("Launcher")][QLatin1String("Version")]
              .toString(QStringLiteral("no version in: ") + QString::fromUtf8(body));
    for (const QByteArray &line : head.split('\n'))
        if (line.toLower().startsWith("etag:"))
            answer.etag = line.mid(5).trimmed();
    return answer;
}

QString originUrl()
{
    return QStringLiteral("http://127.0.0.1:%1" LAUNCHER_MANIFEST_PATH).arg(originPort);
}

QString cacheUrl(int port)
{
    return QStringLiteral("http://127.0.0.1:%1" LAUNCHER_MANIFEST_PATH).arg(port);
}

// Sleeps until just after the clock's next whole second, so that what
// follows at once falls within one second.
void startOfASecond()
{
    const qint64 ms = QDateTime::currentMSecsSinceEpoch() % 1000;
    QTest::qSleep(int(1000 - ms) + 5);
}

// A cache in front of the origin, and the edge address that serves it.
struct Edge
{
    QString address;
    // "varnish": a Varnish with `vcl` as its vcl_backend_response; "pass": a
    // Varnish that keeps nothing; "nginx": nginx's proxy_cache in the edge
    // itself; "two": a stale-prone Varnish and a passing one behind one
    // address, each connection to the next.
    QString cache;
    QString vcl = {};
};
using EdgeList = QList<Edge>;

// The origin's folder and server, the caches, the TLS edges and the name
// server of one case.
class Cdn
{
public:
    explicit Cdn(const QTemporaryDir &dir)
        : root(dir.path())
    { }

    QString manifest() const
    {
        return root + QStringLiteral("/origin/site" LAUNCHER_MANIFEST_PATH);
    }

    // The origin, sending `cacheControl` as its Cache-Control (none when empty).
    QString startOrigin(const QString &cacheControl)
    {
        QDir().mkpath(QFileInfo(manifest()).path());
        const QString header = cacheControl.isEmpty()
            ? QString()
            : QStringLiteral("add_header Cache-Control \"%1\";").arg(cacheControl);
        return origin.start(root + QStringLiteral("/origin"),
            QStringLiteral("server { listen 127.0.0.1:%1; root %2/origin/site; %3 }")
                .arg(originPort)
                .arg(root, header),
            QStringLiteral("127.0.0.1"), originPort);
    }

    QString startVarnish(const QString &vcl, QStringList parameters = {})
    {
        const int port = firstCachePort + int(varnishes.size());
        varnishes.emplace_back(std::make_unique<Varnish>());
        const QString dir = root + QStringLiteral("/varnish%1").arg(varnishes.size());
        QDir().mkpath(dir);
        return varnishes.back()->start(dir,
            QStringLiteral("backend origin { .host = \"127.0.0.1\"; .port = \"%1\"; }\n%2")
                .arg(originPort)
                .arg(vcl),
            QStringLiteral("127.0.0.1"), port, parameters);
    }

    // Every edge, and the name server that gives cdn.orlenna.test their
    // addresses.
    QString start(const EdgeList &edges)
    {
        QString servers;
        QString hosts;
        for (const Edge &edge : edges) {
            QString target;
            QString extra;
            if (edge.cache == QLatin1String("nginx")) {
                target = QStringLiteral("127.0.0.1:%1").arg(originPort);
                extra = QStringLiteral("proxy_cache edge; proxy_cache_revalidate on; "
                                       "proxy_cache_use_stale updating error timeout; "
                                       "proxy_cache_background_update on;");
            } else if (edge.cache == QLatin1String("two")) {
                const int first = firstCachePort + int(varnishes.size());
                if (const QString error = startVarnish(varnishVcl(edge.vcl)); !error.isEmpty())
                    return error;
                if (const QString error = startVarnish(passingVcl()); !error.isEmpty())
                    return error;
                servers += QStringLiteral("upstream two { server 127.0.0.1:%1; server "
                                          "127.0.0.1:%2; }\n")
                               .arg(first)
                               .arg(first + 1);
                target = QStringLiteral("two");
            } else {
                const int port = firstCachePort + int(varnishes.size());
                const QString vcl
                    = edge.cache == QLatin1String("pass") ? passingVcl() : varnishVcl(edge.vcl);
                if (const QString error = startVarnish(vcl); !error.isEmpty())
                    return error;
                target = QStringLiteral("127.0.0.1:%1").arg(port);
            }
            const QString listen = edge.address.contains(QLatin1Char(':'))
                ? QLatin1Char('[') + edge.address + QLatin1Char(']')
                : edge.address;
            servers += QStringLiteral(
                "server { listen %1:%2 ssl; server_name %3; ssl_certificate %4/cdn.pem; "
                "ssl_certificate_key %4/cdn.key; location / { proxy_pass http://%5; "
                "proxy_set_header Host %3; %6 } }\n")
                           .arg(listen)
                           .arg(edgePort)
                           .arg(cdnHost, QStringLiteral(TEST_CERT_DIR), target, extra);
            hosts += edge.address + QLatin1Char(' ') + cdnHost + QLatin1Char('\n');
        }
        QDir().mkpath(root + QStringLiteral("/edges"));
        const QString http
            = QStringLiteral("proxy_cache_path %1/edges/cache keys_zone=edge:1m;\n").arg(root)
            + servers;
        if (const QString error = edgeServer.start(
                root + QStringLiteral("/edges"), http, edges.first().address, edgePort);
            !error.isEmpty())
            return error;
        QDir().mkpath(root + QStringLiteral("/dns"));
        return names.start(root + QStringLiteral("/dns"), QStringLiteral(TEST_NAMESERVER), hosts);
    }

    // Writes `version` with the tool, as a studio publishes it.
    QString write(const QString &version) const
    {
        const Run run = tool({ QStringLiteral("write"), version, manifest() });
        return run.exitCode == 0 ? QString() : QString::fromLocal8Bit(run.out);
    }

private:
    static QString varnishVcl(const QString &backendResponse)
    {
        return QStringLiteral("sub vcl_backend_response { %1 }\n").arg(backendResponse);
    }
    static QString passingVcl() { return QStringLiteral("sub vcl_recv { return (pass); }\n"); }

    const QString root;
    Nginx origin;
    std::vector<std::unique_ptr<Varnish>> varnishes;
    Nginx edgeServer;
    Dnsmasq names;
};

// What the suite needs of this machine for a case, or why it skips.
QString whyUntestable(bool varnish, bool dnsmasq)
{
    if (const QString why = Sandbox::whyTestCaNotTrusted(); !why.isEmpty())
        return why;
    if (varnish)
        if (const QString why
            = WebCaches::whyMissing(QStringLiteral("varnishd"), QStringLiteral("varnish"),
                QStringLiteral("what the check says of a Varnish cache"));
            !why.isEmpty())
            return why;
    if (dnsmasq) {
        if (const QString why
            = WebCaches::whyMissing(QStringLiteral("dnsmasq"), QStringLiteral("dnsmasq-base"),
                QStringLiteral("the check of a host whose name server gives several addresses"));
            !why.isEmpty())
            return why;
        if (const QString why = Sandbox::whyResolverNotSandboxed(); !why.isEmpty())
            return why;
    }
    return {};
}

const QString v1 = QStringLiteral("2.0.0");
const QString v2 = QStringLiteral("2.0.1");

} // namespace

class tst_Caches : public QObject
{
    Q_OBJECT

private slots:
    void writesInOneSecondChangeTheValidators();
    void cacheRevalidatesToTheNewBody();
    void everyEdgeChangesWithinTheStatedBound_data();
    void everyEdgeChangesWithinTheStatedBound();
    void cacheBeyondItsHeaders_data();
    void cacheBeyondItsHeaders();
    void gateNeverPassesOnAHalfStaleEdge();
};

// nginx makes its ETag of the file's size and its modification time in
// whole seconds: two writes of the same size within one second must still
// differ there, each from the one before.
void tst_Caches::writesInOneSecondChangeTheValidators()
{
    if (const QString why = whyUntestable(false, false); !why.isEmpty())
        QSKIP(qPrintable(why));
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    Cdn cdn(dir);
    const QString error = cdn.startOrigin({});
    QVERIFY2(error.isEmpty(), qPrintable(error));

    startOfASecond();
    QStringList versions;
    QList<QByteArray> etags;
    for (const QString &version : { v1, v2, QStringLiteral("2.0.2") }) {
        const QString failed = cdn.write(version);
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        const Answer answer = get(originUrl());
        versions << answer.version;
        etags << answer.etag;
    }
    QCOMPARE(versions, (QStringList { v1, v2, QStringLiteral("2.0.2") }));
    QVERIFY2(!etags.first().isEmpty(), "nginx sent no ETag");
    QVERIFY2(etags.at(0) != etags.at(1) && etags.at(1) != etags.at(2), etags.join(' ').constData());
}

// A Varnish whose copy has expired asks the origin with its validators: the
// answer to a write made in the same second as the copy was fetched is the
// new body, not 304 Not Modified.
void tst_Caches::cacheRevalidatesToTheNewBody()
{
    if (const QString why = whyUntestable(true, false); !why.isEmpty())
        QSKIP(qPrintable(why));
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    Cdn cdn(dir);
    QString error = cdn.startOrigin({});
    QVERIFY2(error.isEmpty(), qPrintable(error));
    // Fresh for one second, then kept a minute for a revalidation.
    error = cdn.startVarnish(
        QStringLiteral("sub vcl_backend_response { set beresp.ttl = 1s; set beresp.grace = 0s; "
                       "set beresp.keep = 60s; }\n"));
    QVERIFY2(error.isEmpty(), qPrintable(error));

    startOfASecond();
    error = cdn.write(v1);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(get(cacheUrl(firstCachePort)).version, v1);
    error = cdn.write(v2);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QTest::qSleep(1500);
    QCOMPARE(get(cacheUrl(firstCachePort)).version, v2);
}

// The cache line's figure and what it says caches may add to it hold at
// every edge: once they have passed after a write, each edge serves the new
// manifest (an nginx that serves stale while it updates does so from the
// request after the one that started the update).
void tst_Caches::everyEdgeChangesWithinTheStatedBound_data()
{
    QTest::addColumn<QString>("cacheControl");
    QTest::addColumn<qint64>("bound"); // the seconds that the line must state

    QTest::newRow("max-age") << QStringLiteral("public, max-age=2") << qint64(2);
    QTest::newRow("max-age and stale-while-revalidate")
        << QStringLiteral("public, max-age=2, stale-while-revalidate=2") << qint64(4);
}

void tst_Caches::everyEdgeChangesWithinTheStatedBound()
{
    QFETCH(QString, cacheControl);
    QFETCH(qint64, bound);
    if (const QString why = whyUntestable(true, true); !why.isEmpty())
        QSKIP(qPrintable(why));
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    Cdn cdn(dir);
    QString error = cdn.startOrigin(cacheControl);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    const EdgeList edges { { QStringLiteral("127.0.0.11"), QStringLiteral("varnish") },
        { QStringLiteral("127.0.0.12"), QStringLiteral("nginx") },
        { QStringLiteral("::1"), QStringLiteral("varnish") } };
    error = cdn.start(edges);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    error = cdn.write(v1);
    QVERIFY2(error.isEmpty(), qPrintable(error));

    // The check fills every cache with the version before.
    const Run run = tool({ QStringLiteral("check"), manifestUrl() });
    QVERIFY2(run.exitCode == 0, run.out.constData());
    const QByteArray line = lineStartingWith(run.out, "OK cache");
    static const QRegularExpression stated(
        QStringLiteral("for at least (\\d+) seconds after a write"));
    const QRegularExpressionMatch figure = stated.match(QString::fromUtf8(line));
    QVERIFY2(figure.hasMatch(), run.out.constData());
    QCOMPARE(figure.captured(1).toLongLong(), bound);
    // What it says a cache may add: Varnish's grace, nginx's stale copy while
    // it updates.
    const qint64 grace = 10;
    QVERIFY2(line.contains("Varnish serves an expired copy for its default grace of 10 seconds")
            && line.contains("nginx's proxy_cache_use_stale updating serves it to requests that "
                             "come while it fetches the new one"),
        line.constData());
    for (const Edge &edge : edges)
        QCOMPARE(get(manifestUrl(), edge.address).version, v1);
    // A second later the Ages differ, and the cache lines are the same.
    const auto cacheLines = [](const QByteArray &out) {
        QByteArrayList lines;
        for (const QByteArray &line : out.split('\n'))
            if (line.startsWith("OK cache") || line.startsWith("WARNING cache"))
                lines << line;
        return lines;
    };
    QTest::qSleep(1100);
    const Run again = tool({ QStringLiteral("check"), manifestUrl() });
    QCOMPARE(cacheLines(again.out), cacheLines(run.out));

    QElapsedTimer sinceWrite;
    sinceWrite.start();
    error = cdn.write(v2);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    // A second past it, for the whole seconds of the figures.
    QTest::qSleep(int((bound + grace + 1) * 1000 - sinceWrite.elapsed()));
    QStringList read;
    for (const Edge &edge : edges) {
        QString version = get(manifestUrl(), edge.address).version;
        // nginx's update, which that request started, as the line says.
        const QDeadlineTimer updated(10000);
        while (version != v2 && edge.cache == QLatin1String("nginx") && !updated.hasExpired()) {
            QTest::qSleep(200);
            version = get(manifestUrl(), edge.address).version;
        }
        read << version;
    }
    QCOMPARE(read, QStringList(edges.size(), v2));
}

// An edge that keeps the manifest longer than its headers allow, or keeps it
// where no header says how long, is a WARNING at that edge, and the
// cache_lifetime figure is at least the Age it answered with.
void tst_Caches::cacheBeyondItsHeaders_data()
{
    QTest::addColumn<QString>("cacheControl"); // the origin's
    QTest::addColumn<QString>("vcl"); // the Varnish edge's vcl_backend_response
    QTest::addColumn<QByteArray>("line"); // the start of the edge's line
    QTest::addColumn<QByteArray>("saying");

    QTest::newRow("a Varnish that sets its own lifetime")
        << QStringLiteral("public, max-age=2") << QStringLiteral("set beresp.ttl = 600s;")
        << QByteArray("WARNING cache at 127.0.0.11: a cache has held this answer for ")
        << QByteArray("longer than the 2 seconds that its headers allow: it sets a lifetime of "
                      "its own");
    QTest::newRow("no cache header, a Varnish keeps it anyway")
        << QString() << QString()
        << QByteArray("WARNING cache at 127.0.0.11: a cache answered, which had held this "
                      "answer for ")
        << QByteArray("though no header says how long to keep it");
}

void tst_Caches::cacheBeyondItsHeaders()
{
    QFETCH(QString, cacheControl);
    QFETCH(QString, vcl);
    QFETCH(QByteArray, line);
    QFETCH(QByteArray, saying);
    if (const QString why = whyUntestable(true, true); !why.isEmpty())
        QSKIP(qPrintable(why));
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    Cdn cdn(dir);
    QString error = cdn.startOrigin(cacheControl);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    error = cdn.start({ { QStringLiteral("127.0.0.11"), QStringLiteral("varnish"), vcl },
        { QStringLiteral("127.0.0.12"), QStringLiteral("nginx") } });
    QVERIFY2(error.isEmpty(), qPrintable(error));
    error = cdn.write(v1);
    QVERIFY2(error.isEmpty(), qPrintable(error));

    // Cached, then held past what the headers allow.
    QCOMPARE(get(manifestUrl(), QStringLiteral("127.0.0.11")).version, v1);
    QTest::qSleep(4000);
    const Run run = tool({ QStringLiteral("check"), manifestUrl() });
    const QByteArray found = lineStartingWith(run.out, line);
    QVERIFY2(found.contains(saying), run.out.constData());
    QCOMPARE(run.exitCode, 1);
    static const QRegularExpression ageOf(QStringLiteral("\\(Age: (\\d+)"));
    const qint64 age = ageOf.match(QString::fromUtf8(found)).captured(1).toLongLong();
    QVERIFY2(age >= 4, found.constData());
    static const QRegularExpression lifetime(QStringLiteral(" cache_lifetime=(\\d+)s;"));
    const QString status = QString::fromUtf8(run.out.left(run.out.indexOf('\n')));
    const QRegularExpressionMatch figure = lifetime.match(status);
    QVERIFY2(figure.hasMatch() && figure.captured(1).toLongLong() >= age, qPrintable(status));
}

// Two caches behind one address, one of them stale: every check under
// --expect reads that address on several connections, sees both versions,
// and names the address, whichever cache the first connection reaches.
void tst_Caches::gateNeverPassesOnAHalfStaleEdge()
{
    if (const QString why = whyUntestable(true, true); !why.isEmpty())
        QSKIP(qPrintable(why));
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    Cdn cdn(dir);
    QString error = cdn.startOrigin({});
    QVERIFY2(error.isEmpty(), qPrintable(error));
    error = cdn.start({ { QStringLiteral("127.0.0.11"), QStringLiteral("pass") },
        { QStringLiteral("127.0.0.12"), QStringLiteral("two"),
            QStringLiteral("set beresp.ttl = 600s;") },
        { QStringLiteral("::1"), QStringLiteral("pass") } });
    QVERIFY2(error.isEmpty(), qPrintable(error));
    error = cdn.write(v1);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    // Both caches behind 127.0.0.12 get a request: the one that keeps, the old version.
    const QString shared = QStringLiteral("127.0.0.12");
    QCOMPARE(
        (QStringList { get(manifestUrl(), shared).version, get(manifestUrl(), shared).version }),
        (QStringList { v1, v1 }));
    error = cdn.write(v2);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QStringList reads;
    for (int i = 0; i < 4; ++i)
        reads << get(manifestUrl(), shared).version;
    QVERIFY2(reads.contains(v1) && reads.contains(v2), qPrintable(reads.join(QLatin1Char(' '))));

    const QByteArray named = "127.0.0.12 answered 2.0.0 and 2.0.1: more than one cache behind it";
    QStringList exitCodes;
    QByteArray unnamed;
    for (int i = 0; i < 20; ++i) {
        const Run run
            = tool({ QStringLiteral("check"), manifestUrl(), QStringLiteral("--expect"), v2 });
        exitCodes << QString::number(run.exitCode);
        if (!run.out.contains(named))
            unnamed += run.out;
    }
    QVERIFY2(exitCodes == QStringList(20, QStringLiteral("2")),
        qPrintable(QStringLiteral("exit codes of 20 tries: ") + exitCodes.join(QLatin1Char(' '))));
    QVERIFY2(unnamed.isEmpty(), unnamed.constData());
}

QTEST_GUILESS_MAIN(tst_Caches)
#include "tst_caches.moc"
