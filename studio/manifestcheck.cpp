#include "manifestcheck.h"

#include "launcherlog.h"
#include "mainwindow.h"
#include "statustransfer.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>
#include <QLocale>
#include <QRegularExpression>
#include <QStringList>
#include <QTimeZone>
#include <QUrl>

#include <algorithm>
#include <string>

#include <curl/curl.h>

namespace ManifestCheck {

namespace {

// Above this the body still reads, but every launcher downloads it and writes
// all of it to its log on each check.
constexpr qsizetype largeBody = 1 << 20;

// X.509 verification results that OpenSSL reports through
// CURLINFO_SSL_VERIFYRESULT (x509_vfy.h); other TLS back-ends report none.
constexpr long verifyNotYetValid = 9;
constexpr long verifyExpired = 10;
constexpr long verifySelfSignedLeaf = 18;
constexpr long verifySelfSignedInChain = 19;
constexpr long verifyIssuerUnknown = 20;
constexpr long verifyLeafIssuerUnknown = 21;

// Text from the host or the manifest, made safe for a terminal: control
// characters (C0, DEL, C1) as JSON-style \u escapes, which a studio can
// search for in its file.
QString shown(const QString &text)
{
    QString out;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 0x20 || (u >= 0x7f && u <= 0x9f))
            out += QStringLiteral("\\u%1").arg(int(u), 4, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
}

QString quoted(const QString &text)
{
    return QLatin1Char('"') + shown(text) + QLatin1Char('"');
}

QString msText(curl_off_t us)
{
    return QStringLiteral("%1 ms").arg(double(us) / 1000, 0, 'f', 1);
}

// Compiled once: a check reads several names.
const QRegularExpression &commonNamePattern()
{
    static const QRegularExpression pattern(QStringLiteral("CN ?= ?([^,/]+)"));
    return pattern;
}

const QRegularExpression &issuerUrlPattern()
{
    static const QRegularExpression pattern(QStringLiteral("CA Issuers - URI:(\\S+)"));
    return pattern;
}

// One certificate as libcurl's CURLINFO_CERTINFO lists it.
struct Certificate
{
    QString subject;
    QString issuer;
    QString names; // the subject alternative names
    QString caUrl; // where its issuer's certificate can be fetched (AIA)
    QDateTime expires;

    QString commonName() const { return commonNameOf(subject); }
    QString issuerName() const { return commonNameOf(issuer); }
    bool selfIssued() const { return subject == issuer; }

    static QString commonNameOf(const QString &name)
    {
        const QRegularExpressionMatch m = commonNamePattern().match(name);
        return m.hasMatch() ? m.captured(1).trimmed() : name;
    }
};

// "Dec 16 01:29:52 2036 GMT", as OpenSSL prints a certificate's dates.
QDateTime certificateDate(const QString &text)
{
    QDateTime date
        = QLocale::c().toDateTime(text.simplified(), QStringLiteral("MMM d HH:mm:ss yyyy 'GMT'"));
    date.setTimeZone(QTimeZone::utc());
    return date;
}

QList<Certificate> chainOf(CURL *handle)
{
    QList<Certificate> chain;
    curl_certinfo *info = nullptr;
    if (curl_easy_getinfo(handle, CURLINFO_CERTINFO, &info) != CURLE_OK || !info)
        return chain;
    for (int i = 0; i < info->num_of_certs; ++i) {
        Certificate certificate;
        for (curl_slist *field = info->certinfo[i]; field; field = field->next) {
            const QString text = QString::fromUtf8(field->data);
            const qsizetype colon = text.indexOf(QLatin1Char(':'));
            const QString name = text.left(colon);
            const QString value = text.mid(colon + 1);
            if (name == QLatin1String("Subject"))
                certificate.subject = value;
            else if (name == QLatin1String("Issuer"))
                certificate.issuer = value;
            else if (name == QLatin1String("X509v3 Subject Alternative Name"))
                certificate.names = value;
            else if (name == QLatin1String("Expire date"))
                certificate.expires = certificateDate(value);
            else if (name == QLatin1String("Authority Information Access")) {
                const QRegularExpressionMatch m = issuerUrlPattern().match(value);
                if (m.hasMatch())
                    certificate.caUrl = m.captured(1);
            }
        }
        chain.append(certificate);
    }
    return chain;
}

QString describeChain(const QList<Certificate> &chain)
{
    QStringList names;
    for (const Certificate &certificate : chain)
        names << quoted(certificate.commonName());
    return names.join(QStringLiteral(", "));
}

QString certificateCount(qsizetype n)
{
    return n == 1 ? QStringLiteral("1 certificate") : QStringLiteral("%1 certificates").arg(n);
}

// What a player's launcher makes of a body: its log lines, captured, and what
// the steps in between found.
struct Reading
{
    QByteArray log;
    QJsonObject obj;
    std::string versionText;
    bool wrongFormat = false;
    QString version;
};

Reading readAsLauncher(const std::string &pagedata)
{
    Reading reading;
    LauncherLog log;
    MainWindow::LogBody(pagedata);
    reading.obj = MainWindow::ParseBody(pagedata);
    reading.versionText = MainWindow::VersionText(reading.obj);
    const int warningsBefore = log.warnings();
    const MainWindow::version value(reading.versionText);
    reading.wrongFormat = log.warnings() > warningsBefore;
    MainWindow::LogVersion(value);
    reading.version = QString::fromStdString(value.toString());
    reading.log = log.bytes();
    return reading;
}

QString jsonTypeName(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Null:
        return QStringLiteral("null");
    case QJsonValue::Bool:
        return QStringLiteral("a boolean");
    case QJsonValue::Double:
        return QStringLiteral("a number");
    case QJsonValue::String:
        return QStringLiteral("a string");
    case QJsonValue::Array:
        return QStringLiteral("an array");
    case QJsonValue::Object:
        return QStringLiteral("an object");
    case QJsonValue::Undefined:
        break;
    }
    return QStringLiteral("missing");
}

const QString noVersion = QStringLiteral("players' launchers read no version: they log "
                                         "\"Wrong version format\", then 0.0.0");

// The findings on a body that the launcher received; `pagedata` as received.
void judgeBody(const std::string &pagedata, const Reading &reading, Result &result)
{
    const std::size_t zero = pagedata.find('\0');
    // The launcher logs and parses the body as a zero-terminated string.
    const std::string seen = zero == std::string::npos ? pagedata : pagedata.substr(0, zero);

    if (pagedata.empty())
        result.findings.append({ Level::Critical, QStringLiteral("body"),
            QStringLiteral("empty: publish the manifest itself, a JSON object with "
                           "Launcher.Version") });
    else if (zero != std::string::npos)
        result.findings.append({ Level::Warning, QStringLiteral("body"),
            QStringLiteral("%1 bytes, with a zero byte at offset %2: the launcher logs and reads "
                           "only the %2 bytes before it; remove it")
                .arg(pagedata.size())
                .arg(zero) });
    else if (qsizetype(pagedata.size()) > largeBody)
        result.findings.append({ Level::Warning, QStringLiteral("body"),
            QStringLiteral("%1 bytes: every launcher downloads all of it and writes it to its "
                           "log on each check; keep the manifest small")
                .arg(pagedata.size()) });
    else
        result.findings.append(
            { Level::Ok, QStringLiteral("body"), QStringLiteral("%1 bytes").arg(pagedata.size()) });

    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(seen), &error);
    if (!doc.isObject()) {
        QString why;
        if (error.error != QJsonParseError::NoError)
            why = QStringLiteral("not JSON (%1 at byte %2%3)")
                      .arg(error.errorString())
                      .arg(error.offset)
                      .arg(error.offset >= qsizetype(seen.size()) && !seen.empty()
                              ? QStringLiteral(", its end: a file cut short?")
                              : QString());
        else
            why = QStringLiteral("JSON, but %1, not an object")
                      .arg(doc.isArray() ? QStringLiteral("an array") : QStringLiteral("no"));
        result.findings.append(
            { Level::Critical, QStringLiteral("JSON"), why + QStringLiteral(": ") + noVersion });
        result.players = QStringLiteral("players' launchers read no version (0.0.0)");
        return;
    }
    result.findings.append({ Level::Ok, QStringLiteral("JSON"), QStringLiteral("an object") });

    const QJsonValue launcher = reading.obj.value(QStringLiteral("Launcher"));
    const QJsonValue text = launcher.toObject().value(QStringLiteral("Version"));
    QString problem;
    if (!launcher.isObject())
        problem = QStringLiteral("Launcher is %1, not an object").arg(jsonTypeName(launcher));
    else if (!text.isString())
        problem = QStringLiteral("Version is %1, not a string").arg(jsonTypeName(text));
    if (!problem.isEmpty()) {
        result.findings.append({ Level::Critical, QStringLiteral("Launcher.Version"),
            problem + QStringLiteral(": ") + noVersion,
            problem + QStringLiteral(", so players read 0.0.0") });
        result.players = QStringLiteral("players' launchers read no version (0.0.0)");
        return;
    }
    const QString versionText = QString::fromStdString(reading.versionText);
    result.findings.append({ Level::Ok, QStringLiteral("Launcher.Version"),
        QStringLiteral("a string, ") + quoted(versionText) });

    if (reading.wrongFormat) {
        result.findings.append({ Level::Critical, QStringLiteral("version"),
            quoted(versionText) + QStringLiteral(" is not major.minor.patch: ") + noVersion
                + QStringLiteral("; write three numbers, such as 1.4.2"),
            quoted(versionText)
                + QStringLiteral(" is not major.minor.patch, so players read 0.0.0") });
        result.players = QStringLiteral("players' launchers read no version (0.0.0)");
    } else if (reading.version != versionText) {
        result.findings.append({ Level::Warning, QStringLiteral("version"),
            QStringLiteral("players read %1, not %2: the launcher reads each number's digits "
                           "only; write %1 if that is what you mean")
                .arg(reading.version, quoted(versionText)),
            QStringLiteral("players read version %1, not %2")
                .arg(reading.version, quoted(versionText)) });
        result.players = QStringLiteral("players read version ") + reading.version;
    } else {
        result.findings.append({ Level::Ok, QStringLiteral("version"),
            QStringLiteral("players read ") + reading.version });
        result.players = QStringLiteral("players read version ") + reading.version;
    }
}

// --- the host ---------------------------------------------------------------

struct Transfer
{
    CURLcode result = CURLE_FAILED_INIT;
    std::string body;
    QString error; // libcurl's own words on a failure
    long verifyResult = 0;
    long status = 0;
    QString redirect;
    curl_off_t lookupUs = 0, connectUs = 0, tlsUs = 0, totalUs = 0; // each stage's own time
    curl_off_t connectedAt = 0, tlsDoneAt = 0; // from the start; 0: never reached
    QList<Certificate> chain;
};

enum class Fetch { AsLauncher, ChainOnly, WithUserAgent };

// One fetch with the launcher's options. The two diagnostic kinds, made only
// after the launcher's own fetch failed, differ: ChainOnly skips verification
// to see the certificates the server sends, and stops after the handshake, so
// no request goes over the unverified connection; WithUserAgent sends one.
Transfer fetch(const QByteArray &url, Fetch kind)
{
    Transfer transfer;
    CURL *handle = curl_easy_init();
    if (!handle)
        return transfer;
    StatusTransfer::setOptions(handle, &transfer.body, url.constData());
    char error[CURL_ERROR_SIZE] = "";
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(handle, CURLOPT_CERTINFO, 1L);
    if (kind == Fetch::ChainOnly) {
        curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 0L);
        curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 0L);
        curl_easy_setopt(handle, CURLOPT_CONNECT_ONLY, 1L);
    } else if (kind == Fetch::WithUserAgent) {
        curl_easy_setopt(handle, CURLOPT_USERAGENT, "orlenna-manifest/" LAUNCHER_VERSION);
    }
    transfer.result = curl_easy_perform(handle);
    transfer.error = QString::fromUtf8(error);
    if (transfer.error.isEmpty())
        transfer.error = QString::fromUtf8(curl_easy_strerror(transfer.result));
    curl_easy_getinfo(handle, CURLINFO_SSL_VERIFYRESULT, &transfer.verifyResult);
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &transfer.status);
    char *redirect = nullptr;
    if (curl_easy_getinfo(handle, CURLINFO_REDIRECT_URL, &redirect) == CURLE_OK && redirect)
        transfer.redirect = QString::fromUtf8(redirect);
    curl_off_t lookup = 0, connect = 0, tls = 0, total = 0;
    curl_easy_getinfo(handle, CURLINFO_NAMELOOKUP_TIME_T, &lookup);
    curl_easy_getinfo(handle, CURLINFO_CONNECT_TIME_T, &connect);
    curl_easy_getinfo(handle, CURLINFO_APPCONNECT_TIME_T, &tls);
    curl_easy_getinfo(handle, CURLINFO_TOTAL_TIME_T, &total);
    transfer.lookupUs = lookup;
    transfer.connectUs = connect > lookup ? connect - lookup : 0;
    transfer.tlsUs = tls > connect ? tls - connect : 0;
    transfer.totalUs = total;
    transfer.connectedAt = connect;
    transfer.tlsDoneAt = tls;
    transfer.chain = chainOf(handle);
    curl_easy_cleanup(handle);
    return transfer;
}

const QString bounds = QStringLiteral("the launcher's bounds are 5 s to connect, TLS included, "
                                      "and 10 s in all");

void judgeTime(const Transfer &t, Result &result)
{
    const QString times
        = QStringLiteral("name lookup %1, connection %2, TLS %3, whole check %4")
              .arg(msText(t.lookupUs), msText(t.connectUs), msText(t.tlsUs), msText(t.totalUs));
    if (t.result == CURLE_OPERATION_TIMEDOUT) {
        // libcurl's words name the stage; its timers stop before a stage ends.
        const QString stage = t.error.startsWith(QLatin1String("Resolving"))
            ? QStringLiteral("the name lookup")
            : t.error.startsWith(QLatin1String("SSL connection"))
            ? QStringLiteral("the TLS handshake")
            : t.error.startsWith(QLatin1String("Connection")) ? QStringLiteral("the connection")
            : t.tlsDoneAt == 0 ? QStringLiteral("the connection or the TLS handshake")
                               : QStringLiteral("the answer");
        result.findings.append({ Level::Critical, QStringLiteral("time"),
            QStringLiteral("%1 did not end in time, and players' launchers give up (%2): %3; "
                           "make the host answer")
                .arg(stage, t.error, bounds),
            QStringLiteral("%1 did not end within the launcher's bounds").arg(stage) });
        return;
    }
    const curl_off_t connectPhase = t.lookupUs + t.connectUs + t.tlsUs;
    const bool slow = connectPhase * 1000 > StatusTransfer::connectTimeoutMs * 1000000 / 2
        || t.totalUs * 1000 > StatusTransfer::transferTimeoutMs * 1000000 / 2;
    if (slow)
        result.findings.append({ Level::Warning, QStringLiteral("time"),
            times
                + QStringLiteral(": more than half of a bound, so players on slower networks "
                                 "time out; ")
                + bounds,
            QStringLiteral("slow: the whole check took %1, connecting %2")
                .arg(msText(t.totalUs), msText(connectPhase)) });
    else
        result.findings.append(
            { Level::Ok, QStringLiteral("time"), times + QStringLiteral(", within the bounds") });
}

// Why the launcher refused the certificate, with the chain that the server
// sends (from a second fetch that does not verify).
void judgeRefusedCertificate(const QByteArray &url, const Transfer &t, Result &result)
{
    const Transfer sent = fetch(url, Fetch::ChainOnly);
    const QList<Certificate> &chain = sent.chain;
    const QString as = QStringLiteral(": players' launchers fail the check (%1)").arg(t.error);
    if (chain.isEmpty()) {
        result.findings.append(
            { Level::Critical, QStringLiteral("certificate"), QStringLiteral("refused") + as });
        return;
    }
    const Certificate &leaf = chain.first();
    const Certificate &top = chain.last();
    // libcurl checks the host name itself, after OpenSSL verified the chain.
    if (t.error.contains(QLatin1String("target host name"))) {
        result.findings.append({ Level::Critical, QStringLiteral("host name"),
            QStringLiteral("the certificate is for %1, not for %2%3; serve one that names it")
                .arg(leaf.names.isEmpty() ? quoted(leaf.commonName()) : shown(leaf.names),
                    QUrl(QString::fromUtf8(url)).host(), as) });
        return;
    }
    switch (t.verifyResult) {
    case verifyIssuerUnknown:
    case verifyLeafIssuerUnknown:
        // The certificate names where its issuer's can be fetched, as public
        // CAs' do: that issuer is an intermediate that the server leaves out.
        if (!top.caUrl.isEmpty()) {
            result.findings.append({ Level::Critical, QStringLiteral("certificate chain"),
                QStringLiteral("incomplete as sent: the server sends %1 (%2) but not %3, the "
                               "intermediate that issued %4%5%6; send it after the certificate "
                               "(the full chain)")
                    .arg(certificateCount(chain.size()), describeChain(chain),
                        quoted(top.issuerName()), quoted(top.commonName()),
                        QStringLiteral(" (browsers and Windows fetch it from %1; the launcher "
                                       "on Linux does not)")
                            .arg(shown(top.caUrl)),
                        as) });
            return;
        }
        result.findings.append({ Level::Critical, QStringLiteral("certificate"),
            QStringLiteral("not trusted: issued by %1, which the server does not send and "
                           "players' trust stores do not hold%2; use a certificate from a public "
                           "CA, or send the intermediate if %1 is one")
                .arg(quoted(top.issuerName()), as) });
        return;
    case verifySelfSignedLeaf:
    case verifySelfSignedInChain:
        result.findings.append({ Level::Critical, QStringLiteral("certificate"),
            QStringLiteral("not trusted: the chain ends at %1, which players' trust stores do "
                           "not hold%2; use a certificate from a public CA")
                .arg(quoted(top.commonName()), as) });
        return;
    case verifyExpired:
    case verifyNotYetValid: {
        const auto outside = std::min_element(chain.begin(), chain.end(),
            [](const Certificate &a, const Certificate &b) { return a.expires < b.expires; });
        result.findings.append({ Level::Critical, QStringLiteral("expiry"),
            QStringLiteral("%1 for %2 (it ends on %3)%4; renew it")
                .arg(t.verifyResult == verifyExpired ? QStringLiteral("expired")
                                                     : QStringLiteral("not valid yet"),
                    quoted(outside->commonName()),
                    outside->expires.toString(QStringLiteral("yyyy-MM-dd HH:mm 'UTC'")), as) });
        return;
    }
    default:
        result.findings.append({ Level::Critical, QStringLiteral("certificate"),
            QStringLiteral("refused (verification result %1)%2").arg(t.verifyResult).arg(as) });
    }
}

void judgeCertificate(
    const QByteArray &url, const Transfer &t, const Options &options, Result &result)
{
    const QList<Certificate> &chain = t.chain;
    if (chain.isEmpty())
        return; // plain HTTP, or a TLS back-end that lists no certificates
    const Certificate &top = chain.last();
    result.findings.append({ Level::Ok, QStringLiteral("certificate"),
        QStringLiteral("trusted, verified as players' launchers verify it") });
    result.findings.append({ Level::Ok, QStringLiteral("certificate chain"),
        QStringLiteral("complete as sent: %1 (%2)%3")
            .arg(certificateCount(chain.size()), describeChain(chain),
                top.selfIssued() ? QString()
                                 : QStringLiteral(", issued by %1 in the trust store")
                                       .arg(quoted(top.issuerName()))) });
    result.findings.append({ Level::Ok, QStringLiteral("host name"),
        QStringLiteral("the certificate names %1").arg(QUrl(QString::fromUtf8(url)).host()) });

    const auto earliest = std::min_element(chain.begin(), chain.end(),
        [](const Certificate &a, const Certificate &b) { return a.expires < b.expires; });
    // Whole days left, as a monitoring threshold counts them.
    const qint64 days = QDateTime::currentDateTimeUtc().secsTo(earliest->expires) / 86400;
    const QString when = QStringLiteral("%1 for %2 expires in %3 days, on %4")
                             .arg(earliest == chain.begin() ? QStringLiteral("the certificate")
                                                            : QStringLiteral("the intermediate"),
                                 quoted(earliest->commonName()))
                             .arg(days)
                             .arg(earliest->expires.toString(QStringLiteral("yyyy-MM-dd")));
    result.measures.daysLeft = days;
    if (days < options.criticalDays)
        result.findings.append({ Level::Critical, QStringLiteral("expiry"),
            when
                + QStringLiteral(" (fewer than %1): renew it now, before players' launchers fail "
                                 "the check")
                      .arg(options.criticalDays),
            QStringLiteral("certificate expires in %1 days").arg(days) });
    else if (days < options.warnDays)
        result.findings.append({ Level::Warning, QStringLiteral("expiry"),
            when
                + QStringLiteral(" (fewer than %1): renew it before players' launchers fail the "
                                 "check")
                      .arg(options.warnDays),
            QStringLiteral("certificate expires in %1 days").arg(days) });
    else
        result.findings.append({ Level::Ok, QStringLiteral("expiry"), when });
}

void judgeStatus(const QByteArray &url, const Transfer &t, const Reading &reading, Result &result)
{
    if (t.status == 200) {
        result.findings.append({ Level::Ok, QStringLiteral("HTTP"), QStringLiteral("200") });
        return;
    }
    const Level level = reading.wrongFormat ? Level::Critical : Level::Warning;
    const QString reads = QStringLiteral("the launcher does not look at the status and reads "
                                         "this answer's body as the manifest");
    if (!t.redirect.isEmpty()) {
        result.findings.append({ level, QStringLiteral("HTTP"),
            QStringLiteral("%1, a redirect to %2, which the launcher does not follow: %3; "
                           "publish the manifest at this address itself")
                .arg(t.status)
                .arg(shown(t.redirect), reads),
            QStringLiteral("HTTP %1, a redirect, which the launcher does not follow")
                .arg(t.status) });
        return;
    }
    const Transfer identified = fetch(url, Fetch::WithUserAgent);
    if (identified.result == CURLE_OK && identified.status == 200) {
        result.findings.append({ level, QStringLiteral("HTTP"),
            QStringLiteral("%1 to a request without a User-Agent, 200 to one with it: the host "
                           "(a CDN or firewall rule) turns away requests without one, and "
                           "players' launchers send none; %2; let them through")
                .arg(t.status)
                .arg(reads),
            QStringLiteral("HTTP %1 to requests without a User-Agent, as players' launchers "
                           "send them")
                .arg(t.status) });
        return;
    }
    result.findings.append(
        { level, QStringLiteral("HTTP"), QStringLiteral("%1: %2").arg(t.status).arg(reads),
            QStringLiteral("HTTP %1 instead of the manifest").arg(t.status) });
}

} // namespace

Level Result::level() const
{
    Level worst = Level::Ok;
    for (const Finding &finding : findings)
        worst = std::max(worst, finding.level);
    return worst;
}

QString levelName(Level level)
{
    switch (level) {
    case Level::Ok:
        return QStringLiteral("OK");
    case Level::Warning:
        return QStringLiteral("WARNING");
    case Level::Critical:
        return QStringLiteral("CRITICAL");
    case Level::Unknown:
        break;
    }
    return QStringLiteral("UNKNOWN");
}

namespace {

// Standard output is read as plugin syntax: a '|' anywhere starts perfdata.
// Text from outside is escaped as `shown` escapes control characters.
QString pluginSafe(const QString &text)
{
    return shown(text).replace(QLatin1Char('|'), QLatin1String("\\u007c"));
}

QString summaryOf(const Finding &finding)
{
    if (!finding.summary.isEmpty())
        return finding.summary;
    return finding.property + QLatin1Char(' ') + finding.text.section(QLatin1String("; "), 0, 0);
}

QString seconds(double value)
{
    return QString::number(value, 'f', 3);
}

// At most this much of the launcher's log goes into a check's long output:
// monitoring systems keep a few kilobytes of it.
constexpr qsizetype launcherLinesShown = 2048;

QString launcherLines(const QByteArray &log)
{
    QString out;
    qsizetype shownBytes = 0;
    QList<QByteArray> lines = log.split('\n');
    if (lines.last().isEmpty())
        lines.removeLast(); // after the last line feed
    for (const QByteArray &line : lines) {
        if (shownBytes + line.size() > launcherLinesShown) {
            out += QStringLiteral("launcher: (%1 more bytes of its log; --launcher-log prints "
                                  "them all)\n")
                       .arg(log.size() - shownBytes);
            break;
        }
        shownBytes += line.size() + 1;
        out += QStringLiteral("launcher: ") + pluginSafe(QString::fromLocal8Bit(line))
            + QLatin1Char('\n');
    }
    return out;
}

} // namespace

QByteArray Result::perfdata() const
{
    QStringList data;
    const double connectBound = StatusTransfer::connectTimeoutMs / 1000.0;
    const double transferBound = StatusTransfer::transferTimeoutMs / 1000.0;
    // Warned at half of each bound, as the time finding does; critical at the bound.
    if (measures.seconds)
        data << QStringLiteral("time=%1s;%2;%3;0;%3")
                    .arg(seconds(*measures.seconds))
                    .arg(transferBound / 2)
                    .arg(transferBound);
    if (measures.connectSeconds)
        data << QStringLiteral("connect=%1s;%2;%3;0;%3")
                    .arg(seconds(*measures.connectSeconds))
                    .arg(connectBound / 2)
                    .arg(connectBound);
    if (measures.bodyBytes)
        data << QStringLiteral("size=%1B;;;0").arg(*measures.bodyBytes);
    if (measures.daysLeft)
        data << QStringLiteral("expiry_days=%1;%2:;%3:;0")
                    .arg(*measures.daysLeft)
                    .arg(options.warnDays)
                    .arg(options.criticalDays);
    return data.join(QLatin1Char(' ')).toUtf8();
}

QByteArray Result::statusLine() const
{
    const Level worst = level();
    QString what = players;
    if (worst != Level::Ok) {
        const auto first = std::find_if(findings.begin(), findings.end(),
            [worst](const Finding &finding) { return finding.level == worst; });
        what = summaryOf(*first);
        const auto faults = std::count_if(findings.begin(), findings.end(),
            [](const Finding &finding) { return finding.level != Level::Ok; });
        if (faults > 1)
            what += QStringLiteral(" (and %1 more below)").arg(faults - 1);
    }
    QByteArray line = QStringLiteral("%1 - %2: %3")
                          .arg(levelName(worst), pluginSafe(subject), pluginSafe(what))
                          .toUtf8();
    const QByteArray data = perfdata();
    if (!data.isEmpty())
        line += " | " + data;
    return line + '\n';
}

QByteArray Result::report() const
{
    QString out;
    for (const Finding &finding : findings)
        out += QStringLiteral("%1 %2: %3\n")
                   .arg(levelName(finding.level), finding.property, pluginSafe(finding.text));
    return statusLine() + out.toUtf8() + launcherLines(launcherLog).toUtf8();
}

Result unknown(const QString &subject, const QString &why)
{
    Result result;
    result.subject = subject;
    result.players = why;
    result.findings.append({ Level::Unknown, QStringLiteral("check"), why, why });
    return result;
}

Result checkBody(const QByteArray &body, const QString &subject)
{
    Result result;
    result.subject = subject;
    const std::string pagedata = body.toStdString();
    const Reading reading = readAsLauncher(pagedata);
    result.launcherLog = reading.log;
    result.measures.bodyBytes = qint64(pagedata.size());
    judgeBody(pagedata, reading, result);
    return result;
}

Result checkHost(const QString &url, const Options &options)
{
    Result result;
    result.subject = url;
    result.options = options;
    const QByteArray address = url.toUtf8();
    const Transfer t = fetch(address, Fetch::AsLauncher);
    if (t.result == CURLE_FAILED_INIT)
        return unknown(url, QStringLiteral("libcurl cannot start a transfer"));
    result.measures.seconds = double(t.totalUs) / 1e6;
    result.measures.connectSeconds = double(t.lookupUs + t.connectUs + t.tlsUs) / 1e6;

    if (t.result != CURLE_OK) {
        LauncherLog log;
        MainWindow::LogFailure(t.result);
        result.launcherLog = log.bytes();
        result.players = QStringLiteral("players' launchers fail the check");
        judgeTime(t, result);
        if (t.result == CURLE_PEER_FAILED_VERIFICATION)
            judgeRefusedCertificate(address, t, result);
        else if (t.result != CURLE_OPERATION_TIMEDOUT)
            result.findings.append({ Level::Critical, QStringLiteral("transfer"),
                QStringLiteral("players' launchers fail the check: %1").arg(t.error),
                QStringLiteral("the download fails: %1").arg(t.error) });
        return result;
    }

    const Reading reading = readAsLauncher(t.body);
    result.launcherLog = reading.log;
    result.measures.bodyBytes = qint64(t.body.size());
    judgeTime(t, result);
    judgeCertificate(address, t, options, result);
    judgeStatus(address, t, reading, result);
    judgeBody(t.body, reading, result);
    return result;
}

} // namespace ManifestCheck
