// The checks of orlenna-manifest: checkHost fetches the manifest as a
// player's launcher does and judges the transfer (time, HTTP status,
// Content-Encoding), then hands the rest to the other pieces: the
// certificate findings (checkcertificate.cpp, over checkchain.cpp), the TLS
// probes after a failed handshake (checktls.cpp), and the body
// (checkbody.cpp), which checkBody judges alone. checkreport.cpp writes the
// monitoring plugin's output of the findings.
#include "manifestcheck.h"

#include "checkbody.h"
#include "checkcertificate.h"
#include "checkreport.h"
#include "checktls.h"
#include "checktransfer.h"
#include "launcherlog.h"
#include "statuscheck.h"
#include "statustransfer.h"

#include <QUrl>

#include <curl/curl.h>

namespace ManifestCheck {

namespace detail {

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
    // libcurl's words can quote the host's: a certificate's name, for one.
    transfer.error = shown(QString::fromUtf8(
        error[0] ? static_cast<const char *>(error) : curl_easy_strerror(transfer.result)));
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
    curl_header *encoding = nullptr;
    if (curl_easy_header(handle, "Content-Encoding", 0, CURLH_HEADER, -1, &encoding) == CURLHE_OK)
        transfer.contentEncoding = QString::fromUtf8(encoding->value).trimmed();
    char *address = nullptr;
    if (curl_easy_getinfo(handle, CURLINFO_PRIMARY_IP, &address) == CURLE_OK && address)
        transfer.address = address;
    curl_easy_getinfo(handle, CURLINFO_PRIMARY_PORT, &transfer.port);
    curl_easy_cleanup(handle);
    return transfer;
}

} // namespace detail

using namespace detail;

namespace {

QString msText(curl_off_t us)
{
    return QStringLiteral("%1 ms").arg(double(us) / 1000, 0, 'f', 1);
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

// A Content-Encoding that the launcher did not ask for: it sends no
// Accept-Encoding and does not decode, so it reads the encoded bytes.
void judgeContentEncoding(const Transfer &t, const Reading &reading, Result &result)
{
    if (t.contentEncoding.isEmpty()
        || t.contentEncoding.compare(QLatin1String("identity"), Qt::CaseInsensitive) == 0)
        return;
    const QString encoding = shown(t.contentEncoding);
    result.findings.append({ reading.wrongFormat ? Level::Critical : Level::Warning,
        QStringLiteral("Content-Encoding"),
        QStringLiteral("%1, to a request that asked for no encoding: players' launchers send no "
                       "Accept-Encoding and do not decode, so they read the encoded bytes as the "
                       "manifest; serve it unencoded to clients that do not ask. nginx's "
                       "\"gzip_static always\" sends the .gz file to every client (\"gzip_static "
                       "on\" only to those that ask); a CDN or proxy rule that compresses "
                       "whatever the request, or Content-Encoding stored as an uploaded object's "
                       "metadata, does the same")
            .arg(encoding),
        QStringLiteral("Content-Encoding: %1 sent to launchers that asked for none")
            .arg(encoding) });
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
    // Up to the end of the TLS handshake (of the connection, for plain
    // HTTP); a connection that never got there has no such time.
    const bool plain = QUrl(url).scheme().compare(QLatin1String("http"), Qt::CaseInsensitive) == 0;
    const curl_off_t connected = plain ? t.connectedAt : t.tlsDoneAt;
    if (connected > 0)
        result.measures.connectSeconds = double(connected) / 1e6;

    if (t.result != CURLE_OK) {
        LauncherLog log;
        StatusCheck::LogFailure(t.result);
        result.launcherLog = log.bytes();
        result.players = QStringLiteral("players' launchers fail the check");
        judgeTime(t, result);
        if (t.result == CURLE_PEER_FAILED_VERIFICATION)
            judgeRefusedCertificate(address, t, result);
        else if (t.result == CURLE_SSL_CONNECT_ERROR)
            judgeHandshake(address, t, result);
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
    judgeContentEncoding(t, reading, result);
    judgeBody(t.body, reading, result);
    return result;
}

Result checkHostOnce(const QString &url, const Options &options)
{
    curl_global_init(CURL_GLOBAL_ALL);
    Result result = checkHost(url, options);
    curl_global_cleanup();
    return result;
}

} // namespace ManifestCheck
