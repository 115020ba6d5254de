// The judges of orlenna-manifest's check, in process: hand-built transfers,
// answers, certificates and addresses, and the findings each judge makes of
// them. The end-to-end tests (tst_manifesttool, tst_webserver) show the same
// through real servers; these reach the rules at their edges, in
// milliseconds.
#include "checkaddresses.h"
#include "checkbody.h"
#include "checkcertificate.h"
#include "checkchain.h"
#include "checkhttp.h"
#include "checktls.h"
#include "checkurl.h"
#include "statustransfer.h"

#include <QTemporaryDir>
#include <QtTest>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

using namespace ManifestCheck;
using namespace ManifestCheck::detail;

namespace {

constexpr qint64 hour = 3600;
constexpr qint64 day = 24 * hour;

Transfer answered(long status)
{
    Transfer t;
    t.result = CURLE_OK;
    t.status = status;
    return t;
}

// The one finding of `findings` on `property`; a default one when none.
Finding findingOn(const Findings &findings, const QString &property)
{
    for (const Finding &finding : findings)
        if (finding.property == property)
            return finding;
    return { Level::Ok, QStringLiteral("(none)"), QString() };
}

// A certificate made here, signed by `issuer` (or by itself), valid from
// `startsIn` to `expiresIn` seconds from now.
struct Made
{
    X509Ref x509;
    std::shared_ptr<EVP_PKEY> key;
    Certificate certificate() const { return Certificate::of(x509); }
};

void addExtension(X509 *x, X509 *issuer, int nid, const char *value)
{
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer, x, nullptr, nullptr, 0);
    if (X509_EXTENSION *extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value)) {
        X509_add_ext(x, extension, -1);
        X509_EXTENSION_free(extension);
    }
}

Made make(const char *commonName, const Made *issuer, bool ca, qint64 expiresIn = 90 * day,
    qint64 startsIn = -day)
{
    static long serial = 1;
    Made made;
    made.key.reset(EVP_EC_gen("P-256"), EVP_PKEY_free);
    X509 *x = X509_new();
    made.x509 = adopted(x);
    X509_set_version(x, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(x), serial++);
    X509_gmtime_adj(X509_getm_notBefore(x), long(startsIn));
    X509_gmtime_adj(X509_getm_notAfter(x), long(expiresIn));
    X509_set_pubkey(x, made.key.get());
    X509_NAME *name = X509_get_subject_name(x);
    X509_NAME_add_entry_by_txt(
        name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char *>(commonName), -1, -1, 0);
    X509 *signer = issuer ? issuer->x509.get() : x;
    X509_set_issuer_name(x, X509_get_subject_name(signer));
    addExtension(x, signer, NID_subject_key_identifier, "hash");
    addExtension(x, signer, NID_authority_key_identifier, "keyid");
    if (ca) {
        addExtension(x, signer, NID_basic_constraints, "critical,CA:TRUE");
        addExtension(x, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        addExtension(x, signer, NID_subject_alt_name, "DNS:status.example.test");
    }
    X509_sign(x, issuer ? issuer->key.get() : made.key.get(), EVP_sha256());
    return made;
}

// The same chain each time: a root, the intermediate it issued, the leaf
// that one issued, and an unrelated CA of its own.
struct Chain
{
    Made root = make("Test Root", nullptr, true);
    Made intermediate = make("Test Intermediate", &root, true);
    Made leaf = make("status.example.test", &intermediate, false);
    Made stranger = make("Unrelated CA", nullptr, true);
};

const Chain &chain()
{
    static const Chain made;
    return made;
}

Certificate named(const QString &which)
{
    const Chain &c = chain();
    if (which == QLatin1String("leaf"))
        return c.leaf.certificate();
    if (which == QLatin1String("intermediate"))
        return c.intermediate.certificate();
    if (which == QLatin1String("root"))
        return c.root.certificate();
    return c.stranger.certificate();
}

QList<Certificate> chainOf(const QStringList &names)
{
    QList<Certificate> out;
    for (const QString &name : names)
        out << named(name);
    return out;
}

AddressCheck serving(const QString &address, const QString &version)
{
    AddressCheck check;
    check.address = address;
    check.version = version;
    check.players = QStringLiteral("players read version ") + version;
    return check;
}

// "1.4.2" serves it; "!" reads no version (the launcher's 0.0.0); "" fails.
QList<AddressCheck> addressesOf(const QStringList &versions)
{
    QList<AddressCheck> out;
    for (qsizetype i = 0; i < versions.size(); ++i) {
        const QString address = QStringLiteral("192.0.2.%1").arg(i + 1);
        if (versions[i] == QLatin1String("!")) {
            AddressCheck none = serving(address, QStringLiteral("0.0.0"));
            none.readsNoVersion = true;
            none.players = QStringLiteral("players' launchers read no version (0.0.0)");
            out << none;
        } else {
            out << serving(address, versions[i]);
        }
    }
    return out;
}

// `certificate` in a PEM file of `dir`, as a CA file holds it.
QString pemFile(const QTemporaryDir &dir, const char *name, const Made &certificate)
{
    const QString file = dir.filePath(QString::fromLatin1(name));
    FILE *out = std::fopen(QFile::encodeName(file).constData(), "w");
    if (!out)
        return {};
    PEM_write_X509(out, certificate.x509.get());
    std::fclose(out);
    return file;
}

std::string utf16le(const QString &text)
{
    std::string out;
    for (const QChar c : text) {
        out += char(c.unicode() & 0xff);
        out += char(c.unicode() >> 8);
    }
    return out;
}

std::string utf16be(const QString &text)
{
    std::string out;
    for (const QChar c : text) {
        out += char(c.unicode() >> 8);
        out += char(c.unicode() & 0xff);
    }
    return out;
}

std::string utf32le(const QString &text)
{
    std::string out;
    for (const QChar c : text) {
        out += char(c.unicode() & 0xff);
        out += char(c.unicode() >> 8);
        out += std::string(2, '\0');
    }
    return out;
}

} // namespace

class tst_Judges : public QObject
{
    Q_OBJECT

private slots:
    void status_data();
    void status();
    void slowHalfOfABound_data();
    void slowHalfOfABound();
    void slowBeforeAFailure_data();
    void slowBeforeAFailure();
    void lookupBeforeAPinnedTransfer_data();
    void lookupBeforeAPinnedTransfer();
    void timedOutStageAndFix_data();
    void timedOutStageAndFix();
    void failureQuotesLibcurlSafely();
    void contentEncoding_data();
    void contentEncoding();
    void cache_data();
    void cache();
    void handshake_data();
    void handshake();
    void chainOrder_data();
    void chainOrder();
    void intermediateAloneTrusted();
    void refusedChain_data();
    void refusedChain();
    void expiry_data();
    void expiry();
    void bodyForm_data();
    void bodyForm();
    void bodyWithoutVersion_data();
    void bodyWithoutVersion();
    void versionsAcrossAddresses_data();
    void versionsAcrossAddresses();
    void addressGivenAlone_data();
    void addressGivenAlone();
    void versionsAcrossReads_data();
    void versionsAcrossReads();
    void measuresAcrossAddresses_data();
    void measuresAcrossAddresses();
    void addressesListedOnce_data();
    void addressesListedOnce();
    void path_data();
    void path();
};

void tst_Judges::status_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("readable");
    QTest::addColumn<int>("level");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("summary");

    const QString body = QStringLiteral("the launcher does not look at the status and reads this "
                                        "answer's body as the manifest");
    QTest::newRow("200") << 200 << true << int(Level::Ok) << QStringLiteral("200") << QString();
    // Any other 2xx is not what a host sends for the file itself.
    for (const int status : { 201, 203, 204, 206, 299 })
        QTest::addRow("%d, its body a manifest", status)
            << status << true << int(Level::Warning)
            << QStringLiteral("%1: %2").arg(status).arg(body)
            << QStringLiteral("HTTP %1 instead of the manifest").arg(status);
    QTest::newRow("404, its body no manifest")
        << 404 << false << int(Level::Critical) << QStringLiteral("404: ") + body
        << QStringLiteral("HTTP 404 instead of the manifest");
}

void tst_Judges::status()
{
    QFETCH(int, status);
    QFETCH(bool, readable);
    QFETCH(int, level);
    QFETCH(QString, text);
    QFETCH(QString, summary);

    const Transfer t = answered(status);
    Reading reading;
    reading.wrongFormat = !readable;
    QCOMPARE(wantsUserAgentProbe(t), status != 200);
    const Findings findings = judgeStatus(t, reading, std::nullopt);
    QCOMPARE(findings.size(), 1);
    QCOMPARE(findings.first().property, QStringLiteral("HTTP"));
    QCOMPARE(int(findings.first().level), level);
    QCOMPARE(findings.first().text, text);
    QCOMPARE(findings.first().summary, summary);
}

void tst_Judges::slowHalfOfABound_data()
{
    // Microseconds of each stage: the name lookup, the connection, the TLS
    // handshake, and the whole transfer. Half of the launcher's bounds: 2.5 s
    // to connect, TLS included; 5 s in all.
    QTest::addColumn<qint64>("lookup");
    QTest::addColumn<qint64>("connect");
    QTest::addColumn<qint64>("tls");
    QTest::addColumn<qint64>("total");
    QTest::addColumn<bool>("slow");

    QTest::newRow("quick") << 1000ll << 1000ll << 5000ll << 20000ll << false;
    QTest::newRow("connecting at half its bound")
        << 500000ll << 1000000ll << 1000000ll << 2600000ll << false;
    QTest::newRow("connecting past half its bound")
        << 500000ll << 1000000ll << 1000001ll << 2600000ll << true;
    QTest::newRow("a slow name lookup") << 3000000ll << 1000ll << 1000ll << 3100000ll << true;
    QTest::newRow("a slow connection") << 1000ll << 3000000ll << 1000ll << 3100000ll << true;
    QTest::newRow("a slow TLS handshake") << 1000ll << 1000ll << 3000000ll << 3100000ll << true;
    QTest::newRow("a TLS handshake just under the bound")
        << 1000ll << 1000ll << 4900000ll << 4950000ll << true;
    QTest::newRow("in all at half the bound") << 1000ll << 1000ll << 1000ll << 5000000ll << false;
    QTest::newRow("in all past half the bound") << 1000ll << 1000ll << 1000ll << 5000001ll << true;
    QTest::newRow("in all near the bound") << 1000ll << 1000ll << 1000ll << 9000000ll << true;
}

void tst_Judges::slowHalfOfABound()
{
    QFETCH(qint64, lookup);
    QFETCH(qint64, connect);
    QFETCH(qint64, tls);
    QFETCH(qint64, total);
    QFETCH(bool, slow);

    Transfer t = answered(200);
    t.lookupUs = lookup;
    t.connectUs = connect;
    t.tlsUs = tls;
    t.totalUs = total;
    const Findings findings = judgeTime(t);
    QCOMPARE(findings.size(), 1);
    const Finding &time = findings.first();
    QVERIFY(time.measured);
    QCOMPARE(time.level, slow ? Level::Warning : Level::Ok);
    QCOMPARE(time.summary.startsWith(QLatin1String("slow: the whole check took ")), slow);
    QCOMPARE(time.text.contains(QLatin1String("more than half of a bound")), slow);
}

// A transfer that fails is rated by the same halves of the bounds, its
// failed stage ending at the failure.
void tst_Judges::slowBeforeAFailure_data()
{
    QTest::addColumn<int>("result"); // a CURLcode
    QTest::addColumn<qint64>("connectedAt"); // microseconds from the start; 0: never
    QTest::addColumn<qint64>("tlsDoneAt");
    QTest::addColumn<qint64>("total");
    QTest::addColumn<bool>("slow");

    const int refused = int(CURLE_PEER_FAILED_VERIFICATION);
    QTest::newRow("a handshake refused at once") << refused << 1000ll << 0ll << 20000ll << false;
    QTest::newRow("a handshake refused at half its bound")
        << refused << 1000ll << 0ll << 2500000ll << false;
    QTest::newRow("a handshake refused past half its bound")
        << refused << 1000ll << 0ll << 2500001ll << true;
    QTest::newRow("a handshake failed just under the bound")
        << int(CURLE_SSL_CONNECT_ERROR) << 1000ll << 0ll << 4900000ll << true;
    QTest::newRow("a name not found, slowly")
        << int(CURLE_COULDNT_RESOLVE_HOST) << 0ll << 0ll << 3000000ll << true;
    QTest::newRow("a connection refused at once")
        << int(CURLE_COULDNT_CONNECT) << 0ll << 0ll << 1000ll << false;
    QTest::newRow("an answer cut short after a quick handshake")
        << int(CURLE_PARTIAL_FILE) << 1000ll << 20000ll << 1000000ll << false;
    QTest::newRow("an answer cut short past half the bound in all")
        << int(CURLE_PARTIAL_FILE) << 1000ll << 20000ll << 5000001ll << true;
}

void tst_Judges::slowBeforeAFailure()
{
    QFETCH(int, result);
    QFETCH(qint64, connectedAt);
    QFETCH(qint64, tlsDoneAt);
    QFETCH(qint64, total);
    QFETCH(bool, slow);

    Transfer t;
    t.result = CURLcode(result);
    t.connectedAt = connectedAt;
    t.tlsDoneAt = tlsDoneAt;
    t.totalUs = total;
    const Findings findings = judgeTime(t);
    QCOMPARE(findings.size(), 1);
    const Finding &time = findings.first();
    QVERIFY(time.measured);
    QCOMPARE(time.level, slow ? Level::Warning : Level::Ok);
    QCOMPARE(time.summary.startsWith(QLatin1String("slow: it failed ")), slow);
    QCOMPARE(time.text.contains(QLatin1String("more than half of a bound before it failed")), slow);
}

// A transfer pinned to an address looks up nothing itself: the name's
// lookup before it is counted in its times, as a player's libcurl counts it.
void tst_Judges::lookupBeforeAPinnedTransfer_data()
{
    QTest::addColumn<int>("result"); // a CURLcode
    QTest::addColumn<qint64>("tlsDoneAt"); // before the lookup is counted; 0: never
    QTest::addColumn<qint64>("lookedUp");
    QTest::addColumn<int>("level");
    QTest::addColumn<QString>("text"); // how the finding starts
    QTest::addColumn<qint64>("tlsDoneAfter"); // once it is counted

    const int ok = int(CURLE_OK);
    QTest::newRow("no lookup") << ok << 6000ll << 0ll << int(Level::Ok)
                               << QStringLiteral("name lookup 0.0 ms, connection 1.0 ms, TLS "
                                                 "5.0 ms, whole check 20.0 ms, within")
                               << 6000ll;
    QTest::newRow("a quick lookup") << ok << 6000ll << 30000ll << int(Level::Ok)
                                    << QStringLiteral("name lookup 30.0 ms, connection 1.0 ms, "
                                                      "TLS 5.0 ms, whole check 50.0 ms, within")
                                    << 36000ll;
    QTest::newRow("a 3 s lookup") << ok << 6000ll << 3000000ll << int(Level::Warning)
                                  << QStringLiteral("name lookup 3000.0 ms, connection 1.0 ms, "
                                                    "TLS 5.0 ms, whole check 3020.0 ms: more")
                                  << 3006000ll;
    QTest::newRow("a refused certificate after a 3 s lookup")
        << int(CURLE_PEER_FAILED_VERIFICATION) << 0ll << 3000000ll << int(Level::Warning)
        << QStringLiteral("name lookup 3000.0 ms, connection 1.0 ms, then ") << 0ll;
}

void tst_Judges::lookupBeforeAPinnedTransfer()
{
    QFETCH(int, result);
    QFETCH(qint64, tlsDoneAt);
    QFETCH(qint64, lookedUp);
    QFETCH(int, level);
    QFETCH(QString, text);
    QFETCH(qint64, tlsDoneAfter);

    Transfer t = answered(200);
    t.result = CURLcode(result);
    t.lookupUs = 0;
    t.connectUs = 1000;
    t.connectedAt = 1000;
    t.tlsUs = tlsDoneAt > 0 ? 5000 : 0;
    t.tlsDoneAt = tlsDoneAt;
    t.totalUs = 20000;
    const Transfer met = afterLookup(t, lookedUp);
    QCOMPARE(met.lookupUs, lookedUp);
    QCOMPARE(met.connectedAt, 1000 + lookedUp);
    QCOMPARE(met.tlsDoneAt, tlsDoneAfter);
    QCOMPARE(met.totalUs, 20000 + lookedUp);
    const Findings findings = judgeTime(met);
    QCOMPARE(findings.size(), 1);
    QCOMPARE(int(findings.first().level), level);
    QVERIFY2(findings.first().text.startsWith(text), qPrintable(findings.first().text));
}

// The fix named after a time-out is for the stage that timed out: the
// name's servers for the lookup, the host for the rest.
void tst_Judges::timedOutStageAndFix_data()
{
    QTest::addColumn<QString>("error"); // libcurl's words
    QTest::addColumn<qint64>("tlsDoneAt");
    QTest::addColumn<QString>("summary");
    QTest::addColumn<QString>("fix");

    const QString host = QStringLiteral("; make the host answer");
    QTest::newRow("the name lookup")
        << QStringLiteral("Resolving timed out after 5000 milliseconds") << 0ll
        << QStringLiteral("the name lookup timed out")
        << QStringLiteral("; make the name's DNS servers answer");
    QTest::newRow("the connection")
        << QStringLiteral("Connection timed out after 5001 milliseconds") << 0ll
        << QStringLiteral("the connection timed out") << host;
    QTest::newRow("the TLS handshake") << QStringLiteral("SSL connection timeout") << 0ll
                                       << QStringLiteral("the TLS handshake timed out") << host;
    QTest::newRow("the answer") << QStringLiteral(
        "Operation timed out after 10000 milliseconds with 0 bytes received")
                                << 20000ll << QStringLiteral("the answer timed out") << host;
}

void tst_Judges::timedOutStageAndFix()
{
    QFETCH(QString, error);
    QFETCH(qint64, tlsDoneAt);
    QFETCH(QString, summary);
    QFETCH(QString, fix);

    Transfer t;
    t.result = CURLE_OPERATION_TIMEDOUT;
    t.error = error;
    t.tlsDoneAt = tlsDoneAt;
    const Findings findings = judgeTime(t);
    QCOMPARE(findings.size(), 1);
    QCOMPARE(findings.first().level, Level::Critical);
    QCOMPARE(findings.first().summary, summary);
    QVERIFY2(findings.first().text.endsWith(fix), qPrintable(findings.first().text));
    QCOMPARE(findings.first().text.count(QLatin1String("; make ")), 1);
}

void tst_Judges::failureQuotesLibcurlSafely()
{
    // libcurl's words quote the host's (a name, a certificate's subject):
    // they reach a finding made safe to show, and are kept as they came.
    Transfer t;
    t.result = CURLE_COULDNT_RESOLVE_HOST;
    t.error = QStringLiteral("Could not resolve host: bad\x1b[31mname");
    const Findings findings = judgeFailure(t);
    QCOMPARE(findings.size(), 1);
    QCOMPARE(findings.first().text,
        QStringLiteral("players' launchers fail the check: name not found (libcurl: Could not "
                       "resolve host: bad\\u001b[31mname)"));
    QCOMPARE(findings.first().summary, QStringLiteral("the download fails: name not found"));
    QVERIFY(t.error.contains(QChar(0x1b)));

    Transfer timedOut;
    timedOut.result = CURLE_OPERATION_TIMEDOUT;
    timedOut.error = QStringLiteral("Connection timed out after 5001 ms\x07");
    const Finding time = judgeTime(timedOut).first();
    QCOMPARE(time.level, Level::Critical);
    QCOMPARE(time.summary, QStringLiteral("the connection timed out"));
    QVERIFY2(time.text.contains(QLatin1String("5001 ms\\u0007)")), qPrintable(time.text));
}

void tst_Judges::contentEncoding_data()
{
    QTest::addColumn<QString>("encoding");
    QTest::addColumn<bool>("readable");
    QTest::addColumn<int>("level"); // -1: no finding

    QTest::newRow("none") << QString() << true << -1;
    QTest::newRow("identity") << QStringLiteral("identity") << true << -1;
    QTest::newRow("IDENTITY") << QStringLiteral("IDENTITY") << true << -1;
    for (const char *encoding : { "gzip", "br", "zstd", "deflate", "compress", "x-gzip" })
        QTest::addRow("%s, still readable", encoding)
            << QString::fromLatin1(encoding) << true << int(Level::Warning);
    QTest::newRow("br, unreadable") << QStringLiteral("br") << false << int(Level::Critical);
    QTest::newRow("two, one after the other")
        << QStringLiteral("gzip, br") << false << int(Level::Critical);
}

void tst_Judges::contentEncoding()
{
    QFETCH(QString, encoding);
    QFETCH(bool, readable);
    QFETCH(int, level);

    Transfer t = answered(200);
    t.contentEncoding = encoding;
    Reading reading;
    reading.wrongFormat = !readable;
    const Findings findings = judgeContentEncoding(t, reading);
    if (level < 0) {
        QVERIFY(findings.isEmpty());
        return;
    }
    QCOMPARE(findings.size(), 1);
    QCOMPARE(int(findings.first().level), level);
    QCOMPARE(findings.first().property, QStringLiteral("Content-Encoding"));
    QCOMPARE(findings.first().summary,
        QStringLiteral("Content-Encoding: %1 sent to launchers that asked for none").arg(encoding));
    QVERIFY(findings.first().text.startsWith(
        encoding + QStringLiteral(", to a request that asked for no encoding")));
}

void tst_Judges::cache_data()
{
    // The headers as the transfer gives them: each header's lines joined
    // with ", ", as HTTP reads several lines of one header.
    QTest::addColumn<QString>("cacheControl");
    QTest::addColumn<QString>("expires");
    QTest::addColumn<QString>("date");
    QTest::addColumn<QString>("age");
    QTest::addColumn<int>("level");
    QTest::addColumn<qint64>("seconds"); // -1: none said
    QTest::addColumn<QString>("says");

    const QString none;
    const QString date = QStringLiteral("Tue, 01 Jul 2025 10:00:00 GMT");
    QTest::newRow("no header") << none << none << none << none << int(Level::Ok) << -1ll
                               << QStringLiteral("no header says how long caches may keep");
    QTest::newRow("max-age within the bound")
        << QStringLiteral("max-age=300") << none << none << none << int(Level::Ok) << 300ll
        << QStringLiteral("for at least 5 minutes after a write (Cache-Control: max-age=300)");
    QTest::newRow("max-age one past the bound")
        << QStringLiteral("max-age=301") << none << none << none << int(Level::Warning) << 301ll
        << QStringLiteral("for at least 5 minutes after a write (Cache-Control: max-age=301)");
    QTest::newRow("s-maxage over max-age")
        << QStringLiteral("max-age=60, s-maxage=86400") << none << none << none
        << int(Level::Warning) << 86400ll << QStringLiteral("for at least 24 hours");
    QTest::newRow("s-maxage over max-age, shorter")
        << QStringLiteral("s-maxage=60, max-age=86400") << none << none << none << int(Level::Ok)
        << 60ll << QStringLiteral("for at least 60 seconds");
    QTest::newRow("two header lines, s-maxage in the second")
        << QStringLiteral("public, max-age=60, s-maxage=3600") << none << none << none
        << int(Level::Warning) << 3600ll
        << QStringLiteral("(Cache-Control: public, max-age=60, s-maxage=3600)");
    QTest::newRow("max-age over Expires")
        << QStringLiteral("max-age=60") << QStringLiteral("Tue, 01 Jul 2025 13:00:00 GMT") << date
        << none << int(Level::Ok) << 60ll << QStringLiteral("(Cache-Control: max-age=60)");
    QTest::newRow("stale-while-revalidate on top")
        << QStringLiteral("max-age=120, stale-while-revalidate=600") << none << none << none
        << int(Level::Warning) << 720ll << QStringLiteral("for at least 12 minutes");
    QTest::newRow("no-store") << QStringLiteral("no-store, max-age=86400") << none << none << none
                              << int(Level::Ok) << 0ll
                              << QStringLiteral("caches keep no copy (Cache-Control: no-store, "
                                                "max-age=86400): a write reaches");
    QTest::newRow("private") << QStringLiteral("private, max-age=86400") << none << none << none
                             << int(Level::Ok) << 0ll
                             << QStringLiteral("shared caches (a CDN, a proxy) keep no copy");
    QTest::newRow("no-cache") << QStringLiteral("no-cache") << none << none << none
                              << int(Level::Ok) << 0ll
                              << QStringLiteral("caches ask the host before each use of a copy");
    QTest::newRow("Expires three hours after Date")
        << none << QStringLiteral("Tue, 01 Jul 2025 13:00:00 GMT") << date << none
        << int(Level::Warning) << 3 * hour
        << QStringLiteral("for at least 3 hours after a write (Expires: Tue, 01 Jul 2025 13:00:00 "
                          "GMT)");
    QTest::newRow("Expires a minute after Date")
        << none << QStringLiteral("Tue, 01 Jul 2025 10:01:00 GMT") << date << none << int(Level::Ok)
        << 60ll << QStringLiteral("for at least 60 seconds");
    QTest::newRow("Expires before Date")
        << none << QStringLiteral("Tue, 01 Jul 2025 09:00:00 GMT") << date << none << int(Level::Ok)
        << 0ll << QStringLiteral("for at least 0 seconds");
    QTest::newRow("Expires not a date")
        << none << QStringLiteral("0") << date << none << int(Level::Ok) << 0ll
        << QStringLiteral("for at least 0 seconds after a write (Expires: 0)");
    // Quoted directive by directive, never cut inside one.
    QTest::newRow("a long header, cut between directives")
        << QStringLiteral("public, max-age=20, stale-while-revalidate=30, stale-if-error=86400, "
                          "must-revalidate, proxy-revalidate, no-transform, immutable")
        << none << none << none << int(Level::Ok) << 50ll
        << QStringLiteral("(Cache-Control: public, max-age=20, stale-while-revalidate=30, "
                          "stale-if-error=86400, must-revalidate, proxy-revalidate, "
                          "no-transform, ...), and 24 hours more while the host fails "
                          "(stale-if-error); a cache may keep it longer on its own");
    // An Age within the headers, said without its figure.
    QTest::newRow("from a cache, with its Age")
        << QStringLiteral("max-age=300") << none << none << QStringLiteral("120") << int(Level::Ok)
        << 300ll << QStringLiteral("; this answer came through a cache (it sent Age)");
    QTest::newRow("an Age at the headers' bound")
        << QStringLiteral("max-age=60") << none << none << QStringLiteral("60") << int(Level::Ok)
        << 60ll << QStringLiteral("; this answer came through a cache (it sent Age)");
    QTest::newRow("an Age past max-age, within stale-while-revalidate")
        << QStringLiteral("max-age=60, stale-while-revalidate=60") << none << none
        << QStringLiteral("100") << int(Level::Ok) << 120ll
        << QStringLiteral("; this answer came through a cache (it sent Age)");
    QTest::newRow("an Age that is no number")
        << QStringLiteral("max-age=300") << none << none << QStringLiteral("soon") << int(Level::Ok)
        << 300ll << QStringLiteral("; this answer came through a cache (it sent Age)");
    // A cache that keeps it longer than the headers allow, or where they
    // say nothing: a fault of that address, and at least its Age.
    QTest::newRow("an Age one past the headers' bound")
        << QStringLiteral("max-age=60") << none << none << QStringLiteral("61")
        << int(Level::Warning) << 61ll
        << QStringLiteral("a cache has held this answer for 61 seconds (Age: 61), longer than the "
                          "60 seconds that its headers allow: it sets a lifetime of its own");
    QTest::newRow("an Age beyond no-store")
        << QStringLiteral("no-store") << none << none << QStringLiteral("30") << int(Level::Warning)
        << 30ll << QStringLiteral("longer than the 0 seconds that its headers allow");
    QTest::newRow("an Age with no header")
        << none << none << none << QStringLiteral("30") << int(Level::Warning) << 30ll
        << QStringLiteral("a cache answered, which had held this answer for 30 seconds (Age: 30), "
                          "though no header says how long to keep it");
    QTest::newRow("an Age of 0 with no header, a cache's miss")
        << none << none << none << QStringLiteral("0") << int(Level::Warning) << 0ll
        << QStringLiteral("a cache answered, which had just fetched this answer from the host "
                          "(Age: 0), though no header says");
}

void tst_Judges::cache()
{
    QFETCH(QString, cacheControl);
    QFETCH(QString, expires);
    QFETCH(QString, date);
    QFETCH(QString, age);
    QFETCH(int, level);
    QFETCH(qint64, seconds);
    QFETCH(QString, says);

    Transfer t = answered(200);
    t.cacheControl = cacheControl;
    t.expires = expires;
    t.date = date;
    t.age = age;
    const Cache cache = judgeCache(t, Options());
    // What the headers say, about the URL; then what a cache at this
    // address does beyond them, about the address.
    QVERIFY(!cache.findings.isEmpty() && cache.findings.size() <= 2);
    QVERIFY(cache.findings.first().aboutUrl);
    QVERIFY(cache.findings.size() == 1 || !cache.findings.last().aboutUrl);
    QCOMPARE(int(worstOf(cache.findings)), level);
    QStringList texts;
    for (const Finding &finding : cache.findings)
        texts << finding.text;
    QVERIFY2(
        texts.join(QLatin1Char('\n')).contains(says), qPrintable(texts.join(QLatin1Char('\n'))));
    QCOMPARE(cache.seconds.value_or(-1), seconds);

    Transfer unanswered = t;
    unanswered.status = 0;
    QVERIFY(judgeCache(unanswered, Options()).findings.isEmpty());
}

void tst_Judges::handshake_data()
{
    // The TLS versions offered to the probes: "1.2" at OpenSSL's default
    // level, "1.2-" only below it, "1.2x" only with what this machine's
    // OpenSSL refuses (at every setting, or as it is configured).
    QTest::addColumn<QStringList>("offers");
    QTest::addColumn<Level>("level");
    QTest::addColumn<QString>("property");
    QTest::addColumn<QString>("summary");

    const QString refusedHere = QStringLiteral(
        "only with ciphers that this machine's TLS library refuses: players' launchers not "
        "checked");
    QTest::newRow("nothing learnt")
        << QStringList() << Level::Critical << QStringLiteral("transfer")
        << QStringLiteral("TLS handshake failed");
    QTest::newRow("modern versions at the default level")
        << QStringList { QStringLiteral("1.3"), QStringLiteral("1.2") } << Level::Critical
        << QStringLiteral("transfer") << QStringLiteral("TLS handshake failed");
    QTest::newRow("TLS 1.2 alone, with weak DHE or keys")
        << QStringList { QStringLiteral("1.2-") } << Level::Critical << QStringLiteral("TLS")
        << QStringLiteral("host offers TLS 1.2 only with ciphers or keys that players' launchers "
                          "refuse");
    QTest::newRow("TLS 1.3 fine, TLS 1.2 weak")
        << QStringList { QStringLiteral("1.3"), QStringLiteral("1.2-") } << Level::Critical
        << QStringLiteral("TLS")
        << QStringLiteral("host offers TLS 1.3 and TLS 1.2 only with ciphers or keys that "
                          "players' launchers refuse");
    QTest::newRow("TLS 1.0 alone")
        << QStringList { QStringLiteral("1.0") } << Level::Critical << QStringLiteral("TLS")
        << QStringLiteral("host offers only TLS 1.0, which players' launchers do not speak");
    QTest::newRow("TLS 1.1 and 1.0")
        << QStringList { QStringLiteral("1.1"), QStringLiteral("1.0") } << Level::Critical
        << QStringLiteral("TLS")
        << QStringLiteral("host offers only TLS 1.1 and TLS 1.0, which players' launchers do not "
                          "speak");
    QTest::newRow("TLS 1.0 alone, learnt from the hello")
        << QStringList { QStringLiteral("1.0x") } << Level::Critical << QStringLiteral("TLS")
        << QStringLiteral("host offers only TLS 1.0, which players' launchers do not speak");
    QTest::newRow("TLS 1.2 alone, refused by this machine's library")
        << QStringList { QStringLiteral("1.2x") } << Level::Unknown << QStringLiteral("TLS")
        << QStringLiteral("host offers TLS 1.2 ") + refusedHere;
    QTest::newRow("TLS 1.2 refused here, and TLS 1.0")
        << QStringList { QStringLiteral("1.2x"), QStringLiteral("1.0") } << Level::Unknown
        << QStringLiteral("TLS")
        << QStringLiteral("host offers TLS 1.2 and TLS 1.0 ") + refusedHere;
    QTest::newRow("TLS 1.3 refused here, TLS 1.2 weak")
        << QStringList { QStringLiteral("1.3x"), QStringLiteral("1.2-") } << Level::Critical
        << QStringLiteral("TLS")
        << QStringLiteral("host offers TLS 1.3 and TLS 1.2 only with ciphers or keys that "
                          "players' launchers refuse");
}

void tst_Judges::handshake()
{
    QFETCH(QStringList, offers);
    QFETCH(Level, level);
    QFETCH(QString, property);
    QFETCH(QString, summary);

    const QMap<QString, int> versions { { QStringLiteral("1.3"), TLS1_3_VERSION },
        { QStringLiteral("1.2"), TLS1_2_VERSION }, { QStringLiteral("1.1"), TLS1_1_VERSION },
        { QStringLiteral("1.0"), TLS1_VERSION } };
    QList<TlsOffer> offered;
    for (QString offer : offers) {
        const bool weak = offer.endsWith(QLatin1Char('-'));
        const bool refused = offer.endsWith(QLatin1Char('x'));
        offer.chop(weak || refused ? 1 : 0);
        offered.append({ versions.value(offer), QStringLiteral("DHE-RSA-AES128-SHA"),
            !weak && !refused, refused });
    }
    Transfer t;
    t.result = CURLE_SSL_CONNECT_ERROR;
    t.error = QStringLiteral("error:0A000410:SSL routines::sslv3 alert handshake failure");
    const Findings findings = judgeHandshake(t, offered);
    QCOMPARE(findings.size(), 1);
    QCOMPARE(findings.first().level, level);
    QCOMPARE(findings.first().property, property);
    QCOMPARE(findings.first().summary, summary);
    QVERIFY(findings.first().text.contains(t.error));
    if (level == Level::Unknown)
        QVERIFY2(
            findings.first().text.contains(QLatin1String("this machine's TLS library (OpenSSL/")),
            qPrintable(findings.first().text));
}

void tst_Judges::chainOrder_data()
{
    QTest::addColumn<QStringList>("sent");
    QTest::addColumn<bool>("inOrder");
    QTest::addColumn<QStringList>("ordered");
    QTest::addColumn<QStringList>("unrelated");

    const QString leaf = QStringLiteral("leaf");
    const QString intermediate = QStringLiteral("intermediate");
    const QString root = QStringLiteral("root");
    const QString stranger = QStringLiteral("stranger");
    QTest::newRow("the leaf alone")
        << QStringList { leaf } << true << QStringList { leaf } << QStringList();
    QTest::newRow("leaf, intermediate") << QStringList { leaf, intermediate } << true
                                        << QStringList { leaf, intermediate } << QStringList();
    QTest::newRow("leaf, intermediate, root")
        << QStringList { leaf, intermediate, root } << true
        << QStringList { leaf, intermediate, root } << QStringList();
    QTest::newRow("intermediate first")
        << QStringList { intermediate, leaf, root } << false << QStringList { intermediate, root }
        << QStringList { leaf };
    QTest::newRow("leaf, root, intermediate")
        << QStringList { leaf, root, intermediate } << false
        << QStringList { leaf, intermediate, root } << QStringList();
    QTest::newRow("leaf, then an unrelated certificate") << QStringList { leaf,
        stranger } << false << QStringList { leaf } << QStringList { stranger };
    QTest::newRow("an unrelated certificate in between")
        << QStringList { leaf, stranger, intermediate } << false
        << QStringList { leaf, intermediate } << QStringList { stranger };
}

void tst_Judges::chainOrder()
{
    QFETCH(QStringList, sent);
    QFETCH(bool, inOrder);
    QFETCH(QStringList, ordered);
    QFETCH(QStringList, unrelated);

    const QList<Certificate> chain = chainOf(sent);
    QCOMPARE(detail::inOrder(chain), inOrder);
    const Ordered put = orderedChain(chain);
    const auto names = [](const QList<Certificate> &list) {
        QStringList out;
        for (const Certificate &certificate : list)
            out << certificate.displayName();
        return out;
    };
    QCOMPARE(names(put.chain), names(chainOf(ordered)));
    QCOMPARE(names(put.unrelated), names(chainOf(unrelated)));

    const Finding order = findingOn(judgeCertificate(QStringLiteral("status.example.test"), chain,
                                        earliestExpiry(chain), Options()),
        QStringLiteral("certificate chain"));
    QCOMPARE(order.level, inOrder ? Level::Ok : Level::Warning);
    QCOMPARE(order.text.startsWith(QLatin1String("complete as sent")), inOrder);
    QCOMPARE(order.text.contains(QLatin1String("which issued none of them")), !unrelated.isEmpty());
}

void tst_Judges::intermediateAloneTrusted()
{
    // A trust store that holds the intermediate and not its root trusts the
    // chain, as the launcher's libcurl does with its partial chains: the
    // second verification finds no issuer missing.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString file = pemFile(dir, "intermediate.pem", chain().intermediate);
    QVERIFY(!file.isEmpty());
    const QList<Certificate> sent
        = chainOf({ QStringLiteral("leaf"), QStringLiteral("intermediate") });
    const QList<Fault> faults = verifyAgain(sent, QStringLiteral("status.example.test"), file);
    QStringList named;
    for (const Fault &fault : faults)
        named << verifyErrorName(fault.code);
    QVERIFY2(faults.isEmpty(), qPrintable(named.join(QStringLiteral(", "))));

    // The same chain for another name: the trust holds, the name does not.
    const QList<Fault> otherName = verifyAgain(sent, QStringLiteral("other.example.test"), file);
    QCOMPARE(otherName.size(), 1);
    QCOMPARE(kindOf(otherName.first().code), FaultKind::HostName);
}

void tst_Judges::refusedChain_data()
{
    // What the server sends, for which name, against a CA file that holds
    // the root; and the findings on it, the launcher's own reason first.
    QTest::addColumn<QStringList>("sent");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("launchersCode"); // what the launcher's OpenSSL stopped at
    QTest::addColumn<QStringList>("summaries");

    const QString leaf = QStringLiteral("leaf");
    const QString intermediate = QStringLiteral("intermediate");
    const QString host = QStringLiteral("status.example.test");
    const QString notTrusted
        = QStringLiteral("certificate not trusted: players' trust stores lack its issuer "
                         "\"Test Intermediate\"");
    const QString otherName
        = QStringLiteral("certificate is for DNS:status.example.test, not for other.example.test");
    QTest::newRow("the intermediate left out")
        << QStringList { leaf } << host << int(X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY)
        << QStringList { notTrusted };
    QTest::newRow("another name") << QStringList { leaf, intermediate }
                                  << QStringLiteral("other.example.test")
                                  << int(X509_V_ERR_HOSTNAME_MISMATCH) << QStringList { otherName };
    // Both faults, the launcher's own reason first whatever order OpenSSL
    // finds them in; an issuer left out is said once.
    QTest::newRow("the intermediate left out, another name")
        << QStringList { leaf } << QStringLiteral("other.example.test")
        << int(X509_V_ERR_HOSTNAME_MISMATCH) << QStringList { otherName, notTrusted };
    QTest::newRow("the intermediate left out, the launcher's reason first")
        << QStringList { leaf } << QStringLiteral("other.example.test")
        << int(X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY)
        << QStringList { notTrusted, otherName };
    // A reason that the second verification does not find is named all the
    // same, for the certificate it is most likely about.
    QTest::newRow("a reason of the launcher's alone")
        << QStringList { leaf, intermediate } << host << int(X509_V_ERR_CERT_REJECTED)
        << QStringList { QStringLiteral(
               "certificate refused: certificate rejected for \"Test Intermediate\"") };
}

void tst_Judges::refusedChain()
{
    QFETCH(QStringList, sent);
    QFETCH(QString, host);
    QFETCH(int, launchersCode);
    QFETCH(QStringList, summaries);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString caFile = pemFile(dir, "root.pem", chain().root);
    QVERIFY(!caFile.isEmpty());
    Transfer launcher;
    launcher.result = CURLE_PEER_FAILED_VERIFICATION;
    launcher.verifyResult = launchersCode;
    launcher.error = QStringLiteral("SSL certificate problem: \x1b[1mrefused");
    Transfer chainSent;
    chainSent.result = CURLE_OK;
    chainSent.chain = chainOf(sent);
    const Findings findings = judgeRefusedCertificate(host, launcher, chainSent, caFile);
    QStringList found;
    for (const Finding &finding : findings) {
        QCOMPARE(finding.level, Level::Critical);
        // libcurl's words, made safe to show.
        QVERIFY2(
            finding.text.contains(QLatin1String("(SSL certificate problem: \\u001b[1mrefused)")),
            qPrintable(finding.text));
        found << finding.summary;
    }
    QCOMPARE(found, summaries);
}

void tst_Judges::expiry_data()
{
    QTest::addColumn<qint64>("expiresIn"); // seconds from now
    QTest::addColumn<qint64>("days");
    QTest::addColumn<int>("level");
    QTest::addColumn<QString>("left");

    // Whole days, as a monitoring threshold counts them: rounded down while
    // it holds, and -1 from the first second after its end.
    QTest::newRow("a year") << 365 * day + hour << 365ll << int(Level::Ok)
                            << QStringLiteral("365 days");
    QTest::newRow("30 days and a half")
        << 30 * day + 12 * hour << 30ll << int(Level::Ok) << QStringLiteral("30 days");
    QTest::newRow("29 days and a half")
        << 29 * day + 12 * hour << 29ll << int(Level::Warning) << QStringLiteral("29 days");
    QTest::newRow("7 days and a half")
        << 7 * day + 12 * hour << 7ll << int(Level::Warning) << QStringLiteral("7 days");
    QTest::newRow("6 days and a half")
        << 6 * day + 12 * hour << 6ll << int(Level::Critical) << QStringLiteral("6 days");
    QTest::newRow("a day and a half")
        << day + 12 * hour << 1ll << int(Level::Critical) << QStringLiteral("1 days");
    QTest::newRow("12 hours and a half")
        << 12 * hour + 1800 << 0ll << int(Level::Critical) << QStringLiteral("12 hours");
    QTest::newRow("an hour and a half")
        << hour + 1800 << 0ll << int(Level::Critical) << QStringLiteral("1 hour");
    QTest::newRow("half an hour") << 1800ll << 0ll << int(Level::Critical)
                                  << QStringLiteral("less than an hour");
    // Expired (its refusal is named by the verification; the count still
    // goes to the perfdata): no "0 days" on the day after.
    QTest::newRow("expired an hour ago") << -hour << -1ll << -1 << QString();
    QTest::newRow("expired a day and a half ago") << -day - 12 * hour << -2ll << -1 << QString();
}

void tst_Judges::expiry()
{
    QFETCH(qint64, expiresIn);
    QFETCH(qint64, days);
    QFETCH(int, level);
    QFETCH(QString, left);

    const Made leaf = make("status.example.test", &chain().intermediate, false, expiresIn);
    const QList<Certificate> sent { leaf.certificate() };
    const std::optional<Expiry> expiry = earliestExpiry(sent);
    QVERIFY(expiry);
    QCOMPARE(expiry->days, days);
    QVERIFY(expiry->isLeaf);
    // Sent with an intermediate that expires first, that one is named.
    const std::optional<Expiry> withIntermediate
        = earliestExpiry({ leaf.certificate(), named(QStringLiteral("intermediate")) });
    QVERIFY(withIntermediate);
    QCOMPARE(withIntermediate->isLeaf, expiresIn < 90 * day);
    QCOMPARE(withIntermediate->days, std::min(days, 89ll));
    if (level < 0)
        return;
    const Finding found = findingOn(
        judgeCertificate(QStringLiteral("status.example.test"), sent, expiry, Options()),
        QStringLiteral("expiry"));
    QCOMPARE(int(found.level), level);
    QVERIFY2(found.text.startsWith(
                 QStringLiteral("the certificate for \"status.example.test\" expires in %1, on ")
                     .arg(left)),
        qPrintable(found.text));
}

void tst_Judges::bodyForm_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("sizeMod4"); // what the row is about; -1: nothing
    QTest::addColumn<QString>("property");
    QTest::addColumn<QString>("summary");

    // 32 characters, and 33 with a line feed.
    const QString manifest = QStringLiteral(R"({"Launcher":{"Version":"1.4.2"}})");
    const QString withLineFeed = manifest + QLatin1Char('\n');
    const auto bytes = [](const std::string &text) { return QByteArray::fromStdString(text); };
    // The zero bytes that JSON's ASCII leaves in UTF-16 make it, whatever its
    // size: an odd number of characters (a size of 2 mod 4) or even.
    const QString utf16 = QStringLiteral("manifest saved as UTF-16, not UTF-8");
    QTest::newRow("UTF-16LE, 0 mod 4 bytes")
        << bytes(utf16le(manifest)) << 0 << QStringLiteral("encoding") << utf16;
    QTest::newRow("UTF-16LE, 2 mod 4 bytes")
        << bytes(utf16le(withLineFeed)) << 2 << QStringLiteral("encoding") << utf16;
    QTest::newRow("UTF-16BE, 0 mod 4 bytes")
        << bytes(utf16be(manifest)) << 0 << QStringLiteral("encoding") << utf16;
    QTest::newRow("UTF-16BE, 2 mod 4 bytes")
        << bytes(utf16be(withLineFeed)) << 2 << QStringLiteral("encoding") << utf16;
    QTest::newRow("UTF-16LE with a byte order mark")
        << QByteArray("\xff\xfe") + bytes(utf16le(manifest)) << -1 << QStringLiteral("encoding")
        << utf16;
    QTest::newRow("UTF-32LE") << bytes(utf32le(manifest)) << 0 << QStringLiteral("encoding")
                              << QStringLiteral("manifest saved as UTF-32, not UTF-8");
    QTest::newRow("gzip") << QByteArray("\x1f\x8b\x08\x00\x00\x00\x00\x00", 8) << -1
                          << QStringLiteral("body") << QStringLiteral("manifest gzip-compressed");
    QTest::newRow("zstd") << QByteArray("\x28\xb5\x2f\xfd\x00\x00", 6) << -1
                          << QStringLiteral("body") << QStringLiteral("manifest zstd-compressed");
    QTest::newRow("empty") << QByteArray() << -1 << QStringLiteral("body")
                           << QStringLiteral("manifest empty");
    QTest::newRow("a zero byte") << manifest.toUtf8() + QByteArray(1, '\0') + "x" << -1
                                 << QStringLiteral("body")
                                 << QStringLiteral("zero byte at offset 32 of the manifest");
    QTest::newRow("UTF-8") << manifest.toUtf8() << -1 << QStringLiteral("body") << QString();
}

void tst_Judges::bodyForm()
{
    QFETCH(QByteArray, body);
    QFETCH(int, sizeMod4);
    QFETCH(QString, property);
    QFETCH(QString, summary);

    if (sizeMod4 >= 0)
        QCOMPARE(body.size() % 4, sizeMod4);
    const std::string pagedata = body.toStdString();
    const Findings findings = judgeBody(pagedata, readAsLauncher(pagedata));
    QVERIFY(!findings.isEmpty());
    QCOMPARE(findings.first().property, property);
    QCOMPARE(findings.first().summary, summary);
}

void tst_Judges::bodyWithoutVersion_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("property");

    QTest::newRow("no JSON") << QByteArray("<html>") << QStringLiteral("JSON");
    QTest::newRow("an array") << QByteArray("[]") << QStringLiteral("JSON");
    QTest::newRow("no Launcher") << QByteArray("{}") << QStringLiteral("Launcher.Version");
    QTest::newRow("a number") << QByteArray(R"({"Launcher":{"Version":1}})")
                              << QStringLiteral("Launcher.Version");
    QTest::newRow("two numbers") << QByteArray(R"({"Launcher":{"Version":"1.4"}})")
                                 << QStringLiteral("version");
}

void tst_Judges::bodyWithoutVersion()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, property);

    const std::string pagedata = body.toStdString();
    const Reading reading = readAsLauncher(pagedata);
    QVERIFY(reading.wrongFormat);
    QCOMPARE(reading.version, QStringLiteral("0.0.0"));
    QCOMPARE(playersRead(reading), QStringLiteral("players' launchers read no version (0.0.0)"));
    const Finding found = findingOn(judgeBody(pagedata, reading), property);
    QCOMPARE(found.level, Level::Critical);
    QVERIFY2(found.summary.contains(QLatin1String("players read 0.0.0"))
            || found.summary.startsWith(QLatin1String("manifest ")),
        qPrintable(found.summary));
}

void tst_Judges::versionsAcrossAddresses_data()
{
    // Each address's version ("!": it reads none), and what --expect asks.
    QTest::addColumn<QStringList>("versions");
    QTest::addColumn<QString>("expect");
    QTest::addColumn<QString>("property"); // of the second finding; empty: none
    QTest::addColumn<QString>("summary");

    const QString v142 = QStringLiteral("1.4.2");
    const QString v141 = QStringLiteral("1.4.1");
    const QString none = QStringLiteral("!");
    QTest::newRow("one version") << QStringList { v142, v142 } << QString() << QString()
                                 << QString();
    QTest::newRow("one behind") << QStringList { v142, v141 } << QString()
                                << QStringLiteral("versions")
                                << QStringLiteral("1 of 2 addresses (192.0.2.2) serves version "
                                                  "1.4.1, not 1.4.2");
    // An address that reads no version is not one that serves 0.0.0.
    QTest::newRow("one reads none")
        << QStringList { v142, none } << QString() << QString() << QString();
    QTest::newRow("one reads none, one behind")
        << QStringList { v142, none, v141 } << QString() << QStringLiteral("versions")
        << QStringLiteral("1 of 3 addresses (192.0.2.3) serves version 1.4.1, not 1.4.2");
    QTest::newRow("four behind, named as three and 1 more")
        << QStringList { v142, v141, v141, v141, v141 } << QString() << QStringLiteral("versions")
        << QStringLiteral("4 of 5 addresses (192.0.2.2, 192.0.2.3, 192.0.2.4 and 1 more) serve "
                          "version 1.4.1, not 1.4.2");
    QTest::newRow("expected everywhere")
        << QStringList { v142, v142 } << v142 << QStringLiteral("expected version") << QString();
    QTest::newRow("expected, one reads none")
        << QStringList { v142, none } << v142 << QStringLiteral("expected version")
        << QStringLiteral("1 of 2 addresses (192.0.2.2) does not serve 1.4.2");
    QTest::newRow("expected, three behind")
        << QStringList { v141, v141, v141 } << v142 << QStringLiteral("expected version")
        << QStringLiteral("3 of 3 addresses (192.0.2.1, 192.0.2.2, 192.0.2.3) do not serve "
                          "1.4.2");
}

void tst_Judges::versionsAcrossAddresses()
{
    QFETCH(QStringList, versions);
    QFETCH(QString, expect);
    QFETCH(QString, property);
    QFETCH(QString, summary);

    Options options;
    options.expect = expect;
    const QList<AddressCheck> addresses = addressesOf(versions);
    const Findings findings = judgeAddresses(
        QStringLiteral("status.example.test"), addresses, addresses.size(), false, options);
    QCOMPARE(findings.first().property, QStringLiteral("addresses"));
    QVERIFY(findings.first().text.startsWith(
        QStringLiteral("status.example.test has %1 addresses, each checked, side by side: ")
            .arg(addresses.size())));
    if (property.isEmpty()) {
        QCOMPARE(findings.size(), 1);
        return;
    }
    QCOMPARE(findings.size(), 2);
    QCOMPARE(findings.at(1).property, property);
    QCOMPARE(findings.at(1).summary, summary);
    QCOMPARE(findings.at(1).level,
        summary.isEmpty() ? Level::Ok : (expect.isEmpty() ? Level::Warning : Level::Critical));
    if (versions.contains(QStringLiteral("!")) && !expect.isEmpty())
        QVERIFY(findings.at(1).text.contains(QLatin1String("no version at 192.0.2.")));
    QVERIFY(!findings.at(1).text.contains(QLatin1String("0.0.0")));
}

// An address given alone (--address) is said to be one that players'
// launchers do not reach when the name does not give it.
void tst_Judges::addressGivenAlone_data()
{
    QTest::addColumn<QStringList>("answerWithout"); // the name's, without the one given
    QTest::addColumn<QString>("text");

    const QString given = QStringLiteral("192.0.2.1 alone, as --address asks; ");
    QTest::newRow("among the name's")
        << QStringList()
        << given + QStringLiteral("players' launchers may reach the others of status.example.test");
    QTest::newRow("not among them")
        << QStringList { QStringLiteral("192.0.2.7"), QStringLiteral("[2001:db8::7]") }
        << given
            + QStringLiteral("it is not among the addresses of status.example.test (192.0.2.7, "
                             "[2001:db8::7]), so players' launchers do not reach it");
}

void tst_Judges::addressGivenAlone()
{
    QFETCH(QStringList, answerWithout);
    QFETCH(QString, text);

    const QList<AddressCheck> addresses = addressesOf({ QStringLiteral("1.4.2") });
    const Findings findings = judgeAddresses(
        QStringLiteral("status.example.test"), addresses, 1, true, Options(), answerWithout);
    QCOMPARE(findings.first().property, QStringLiteral("addresses"));
    QCOMPARE(findings.first().level, Level::Ok);
    QCOMPARE(findings.first().text, text);
}

// The reads of one address under --expect: each version that they gave,
// oldest first, when they disagree.
void tst_Judges::versionsAcrossReads_data()
{
    // The version of each read's manifest, the first one first ("!": a
    // transfer that failed; "x": a version that the launcher does not read).
    QTest::addColumn<QStringList>("reads");
    QTest::addColumn<QStringList>("answered");

    QTest::newRow("one read") << QStringList { QStringLiteral("1.4.2") } << QStringList();
    QTest::newRow("all alike") << QStringList { QStringLiteral("1.4.2"), QStringLiteral("1.4.2"),
        QStringLiteral("1.4.2") }
                               << QStringList();
    QTest::newRow("a later read newer")
        << QStringList { QStringLiteral("1.4.2"), QStringLiteral("1.4.2"), QStringLiteral("1.4.3") }
        << QStringList { QStringLiteral("1.4.2"), QStringLiteral("1.4.3") };
    QTest::newRow("a later read older, each version once")
        << QStringList { QStringLiteral("1.4.3"), QStringLiteral("1.4.2"), QStringLiteral("1.4.2") }
        << QStringList { QStringLiteral("1.4.2"), QStringLiteral("1.4.3") };
    QTest::newRow("a later read failed")
        << QStringList { QStringLiteral("1.4.2"), QStringLiteral("!"), QStringLiteral("1.4.2") }
        << QStringList { QStringLiteral("no version"), QStringLiteral("1.4.2") };
    QTest::newRow("the first read unreadable")
        << QStringList { QStringLiteral("x"), QStringLiteral("1.4.2"), QStringLiteral("1.4.2") }
        << QStringList { QStringLiteral("no version"), QStringLiteral("1.4.2") };
}

void tst_Judges::versionsAcrossReads()
{
    QFETCH(QStringList, reads);
    QFETCH(QStringList, answered);

    const auto transferOf = [](const QString &version) {
        Transfer t = ::answered(200);
        if (version == QLatin1String("!"))
            t.result = CURLE_COULDNT_CONNECT;
        else
            t.body = QStringLiteral("{\"Launcher\":{\"Version\":\"%1\"}}")
                         .arg(version == QLatin1String("x") ? QStringLiteral("v1") : version)
                         .toStdString();
        return t;
    };
    QList<Transfer> rereads;
    for (const QString &version : reads.mid(1))
        rereads.append(transferOf(version));
    const Reading first = readAsLauncher(transferOf(reads.first()).body);
    QCOMPARE(ManifestCheck::detail::versionsAcrossReads(first, rereads), answered);
}

void tst_Judges::measuresAcrossAddresses_data()
{
    // Each address's transfer and connect times in ms (-1: not measured),
    // and the host's: the slowest address's.
    QTest::addColumn<QList<int>>("transfers");
    QTest::addColumn<QList<int>>("connects");
    QTest::addColumn<int>("transfer");
    QTest::addColumn<int>("connect");

    QTest::newRow("one address") << QList<int> { 20 } << QList<int> { 5 } << 20 << 5;
    QTest::newRow("the slowest last")
        << QList<int> { 20, 30, 900 } << QList<int> { 5, 6, 800 } << 900 << 800;
    QTest::newRow("the slowest first")
        << QList<int> { 900, 30, 20 } << QList<int> { 800, 6, 5 } << 900 << 800;
    QTest::newRow("one never connected")
        << QList<int> { 20, 5000 } << QList<int> { 5, -1 } << 5000 << 5;
    QTest::newRow("none connected") << QList<int> { 20, 30 } << QList<int> { -1, -1 } << 30 << -1;
}

void tst_Judges::measuresAcrossAddresses()
{
    QFETCH(QList<int>, transfers);
    QFETCH(QList<int>, connects);
    QFETCH(int, transfer);
    QFETCH(int, connect);

    QList<AddressCheck> addresses;
    for (qsizetype i = 0; i < transfers.size(); ++i) {
        AddressCheck address
            = serving(QStringLiteral("192.0.2.%1").arg(i + 1), QStringLiteral("1.4.2"));
        address.measures.transferSeconds = transfers[i] / 1000.0;
        if (connects[i] >= 0)
            address.measures.connectSeconds = connects[i] / 1000.0;
        // The earliest expiry and the longest cache lifetime, the body's
        // largest size, whichever address has them.
        address.measures.daysLeft = 40 - i;
        address.measures.cacheSeconds = 60 * (i + 1);
        address.measures.bodyBytes = 100 + i;
        addresses << address;
    }
    const Measures all = measuresAcross(addresses);
    QCOMPARE(all.transferSeconds.value_or(-1), transfer / 1000.0);
    QCOMPARE(all.connectSeconds.value_or(-1), connect < 0 ? -1 : connect / 1000.0);
    const qint64 last = transfers.size() - 1;
    QCOMPARE(all.daysLeft.value_or(-1), 40 - last);
    QCOMPARE(all.cacheSeconds.value_or(-1), 60 * (last + 1));
    QCOMPARE(all.bodyBytes.value_or(-1), 100 + last);
    QVERIFY(!all.checkSeconds);
}

void tst_Judges::addressesListedOnce_data()
{
    QTest::addColumn<QStringList>("answer");
    QTest::addColumn<QStringList>("listed");

    QTest::newRow("one") << QStringList { QStringLiteral("192.0.2.1") }
                         << QStringList { QStringLiteral("192.0.2.1") };
    QTest::newRow("a duplicate answer") << QStringList {
        QStringLiteral("192.0.2.2"), QStringLiteral("192.0.2.1"), QStringLiteral("192.0.2.2")
    } << QStringList { QStringLiteral("192.0.2.1"), QStringLiteral("192.0.2.2") };
    QTest::newRow("IPv4 first, then by number")
        << QStringList { QStringLiteral("::1"), QStringLiteral("10.0.0.1"),
               QStringLiteral("9.0.0.1"), QStringLiteral("2001:db8::1"), QStringLiteral("::1") }
        << QStringList { QStringLiteral("9.0.0.1"), QStringLiteral("10.0.0.1"),
               QStringLiteral("::1"), QStringLiteral("2001:db8::1") };
}

void tst_Judges::addressesListedOnce()
{
    QFETCH(QStringList, answer);
    QFETCH(QStringList, listed);

    QList<QByteArray> addresses;
    for (const QString &address : answer)
        addresses << address.toLatin1();
    QStringList out;
    for (const QByteArray &address : listedOnce(addresses))
        out << QString::fromLatin1(address);
    QCOMPARE(out, listed);
}

void tst_Judges::path_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("asked"); // empty: the launcher's own path

    const QString path = QLatin1String(StatusTransfer::manifestPath);
    const QString host = QStringLiteral("https://status.example.test");
    QTest::newRow("the launcher's path") << host + path << QString();
    QTest::newRow("with a port") << QStringLiteral("https://status.example.test:8443") + path
                                 << QString();
    QTest::newRow("a fragment, which is never sent")
        << host + path + QStringLiteral("#top") << QString();
    QTest::newRow("a query string")
        << host + path + QStringLiteral("?x=1") << path + QStringLiteral("?x=1");
    QTest::newRow("an empty query string")
        << host + path + QStringLiteral("?") << path + QStringLiteral("?");
    QTest::newRow("no path") << host << QStringLiteral("/");
    QTest::newRow("another path") << host + QStringLiteral("/index.json")
                                  << QStringLiteral("/index.json");
}

void tst_Judges::path()
{
    QFETCH(QString, url);
    QFETCH(QString, asked);

    const std::optional<Finding> finding = judgePath(QUrl(url));
    QCOMPARE(finding.has_value(), !asked.isEmpty());
    if (!finding)
        return;
    QCOMPARE(finding->level, Level::Warning);
    QCOMPARE(finding->summary,
        QStringLiteral("no launcher fetches %1 (they fetch %2)")
            .arg(asked, QLatin1String(StatusTransfer::manifestPath)));
}

QTEST_GUILESS_MAIN(tst_Judges)
#include "tst_judges.moc"
