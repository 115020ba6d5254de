// The checks of orlenna-manifest, in the order a check makes them: the
// launcher's transfer and any request that only its outcome calls for (the
// chain of a refused certificate, the TLS probes after a failed handshake,
// the request with a User-Agent after a status that is not 200), all in
// checktransfer.cpp; then the judges of what they got, each of which returns
// its findings: HTTP (checkhttp.cpp), the certificate (checkcertificate.cpp,
// over checkchain.cpp), TLS (checktls.cpp) and the body (checkbody.cpp),
// which checkBody judges alone. checkreport.cpp writes the findings out.
#include "manifestcheck.h"

#include "checkbody.h"
#include "checkcertificate.h"
#include "checkhttp.h"
#include "checktls.h"
#include "checktransfer.h"
#include "launcherlog.h"
#include "mainwindow.h"

#include <QUrl>

#include <curl/curl.h>

namespace ManifestCheck {

using namespace detail;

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
    result.findings += judgeBody(pagedata, reading);
    result.players = playersRead(reading);
    return result;
}

namespace {

// A transfer that players' launchers fail: what they log, and why, with what
// the requests made after it show.
void judgeFailedTransfer(const QByteArray &url, const Transfer &t, Result &result)
{
    LauncherLog log;
    MainWindow::LogFailure(t.result);
    result.launcherLog = log.bytes();
    result.players = QStringLiteral("players' launchers fail the check");
    result.findings += judgeTime(t);
    const QString host = QUrl(QString::fromUtf8(url)).host();
    if (t.result == CURLE_PEER_FAILED_VERIFICATION)
        result.findings += judgeRefusedCertificate(host, t, fetch(url, Fetch::ChainOnly));
    else if (t.result == CURLE_SSL_CONNECT_ERROR)
        result.findings += judgeHandshake(t, probeTls(t.address, t.port, host));
    else if (t.result != CURLE_OPERATION_TIMEDOUT)
        result.findings += judgeFailure(t);
}

} // namespace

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
    const QUrl parsed(url);
    const bool plain = parsed.scheme().compare(QLatin1String("http"), Qt::CaseInsensitive) == 0;
    const curl_off_t connected = plain ? t.connectedAt : t.tlsDoneAt;
    if (connected > 0)
        result.measures.connectSeconds = double(connected) / 1e6;

    if (t.result != CURLE_OK) {
        judgeFailedTransfer(address, t, result);
        return result;
    }

    const std::optional<Transfer> identified = wantsUserAgentProbe(t)
        ? std::optional<Transfer>(fetch(address, Fetch::WithUserAgent))
        : std::nullopt;

    const Reading reading = readAsLauncher(t.body);
    result.launcherLog = reading.log;
    result.measures.bodyBytes = qint64(t.body.size());
    const std::optional<Expiry> expiry = earliestExpiry(t.chain);
    if (expiry)
        result.measures.daysLeft = expiry->days;
    result.findings += judgeTime(t);
    result.findings += judgeCertificate(parsed.host(), t.chain, expiry, options);
    result.findings += judgeStatus(t, reading, identified);
    result.findings += judgeContentEncoding(t, reading);
    result.findings += judgeBody(t.body, reading);
    result.players = playersRead(reading);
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
