// The HTTP findings (checkhttp.h) on the launcher's transfer.
#include "checkhttp.h"

#include "checkreport.h"
#include "statustransfer.h"

namespace ManifestCheck::detail {

namespace {

// Microseconds in, as the transfer's Us times are kept, and milliseconds out with one decimal:
// 1234 gives "1.2 ms".
QString msText(curl_off_t us)
{
    return QStringLiteral("%1 ms").arg(double(us) / 1000, 0, 'f', 1);
}

// Takes milliseconds. The default number format drops trailing zeros, so 5000 gives "5 s" and 2500
// gives "2.5 s".
QString secondsText(long ms)
{
    return QStringLiteral("%1 s").arg(double(ms) / 1000);
}

} // namespace

QString boundsText()
{
    return QStringLiteral("the launcher's bounds are %1 to connect, TLS included, and %2 in all")
        .arg(secondsText(StatusTransfer::connectTimeoutMs),
            secondsText(StatusTransfer::transferTimeoutMs));
}

Findings judgeTime(const Transfer &t)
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
        return { { Level::Critical, QStringLiteral("time"),
            QStringLiteral("%1 did not end in time, and players' launchers give up (%2): %3; "
                           "make the host answer")
                .arg(stage, t.error, boundsText()),
            QStringLiteral("%1 did not end within the launcher's bounds").arg(stage) } };
    }
    const curl_off_t connectPhase = t.lookupUs + t.connectUs + t.tlsUs;
    const bool slow = connectPhase * 1000 > StatusTransfer::connectTimeoutMs * 1000000 / 2
        || t.totalUs * 1000 > StatusTransfer::transferTimeoutMs * 1000000 / 2;
    if (slow)
        return { { Level::Warning, QStringLiteral("time"),
            times
                + QStringLiteral(": more than half of a bound, so players on slower networks "
                                 "time out; ")
                + boundsText(),
            QStringLiteral("slow: the whole check took %1, connecting %2")
                .arg(msText(t.totalUs), msText(connectPhase)) } };
    return { { Level::Ok, QStringLiteral("time"), times + QStringLiteral(", within the bounds") } };
}

Findings judgeFailure(const Transfer &t)
{
    return { { Level::Critical, QStringLiteral("transfer"),
        QStringLiteral("players' launchers fail the check: %1").arg(t.error),
        QStringLiteral("the download fails: %1").arg(t.error) } };
}

// A Content-Encoding that the launcher did not ask for: it sends no
// Accept-Encoding and does not decode, so it reads the encoded bytes.
Findings judgeContentEncoding(const Transfer &t, const Reading &reading)
{
    if (t.contentEncoding.isEmpty()
        || t.contentEncoding.compare(QLatin1String("identity"), Qt::CaseInsensitive) == 0)
        return {};
    const QString encoding = shown(t.contentEncoding);
    return { { reading.wrongFormat ? Level::Critical : Level::Warning,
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
            .arg(encoding) } };
}

// A redirect needs no second request, since judgeStatus reports it before it looks at
// `identified`. A status of 0, which judgeCache takes as no answer, passes this test too, so ask
// it only about a transfer that got an answer.
bool wantsUserAgentProbe(const Transfer &t)
{
    return t.status != 200 && t.redirect.isEmpty();
}

Findings judgeStatus(
    const Transfer &t, const Reading &reading, const std::optional<Transfer> &identified)
{
    if (t.status == 200)
        return { { Level::Ok, QStringLiteral("HTTP"), QStringLiteral("200") } };
    const Level level = reading.wrongFormat ? Level::Critical : Level::Warning;
    const QString reads = QStringLiteral("the launcher does not look at the status and reads "
                                         "this answer's body as the manifest");
    if (!t.redirect.isEmpty())
        return { { level, QStringLiteral("HTTP"),
            QStringLiteral("%1, a redirect to %2, which the launcher does not follow: %3; "
                           "publish the manifest at this address itself")
                .arg(t.status)
                .arg(shown(t.redirect), reads),
            QStringLiteral("HTTP %1, a redirect, which the launcher does not follow")
                .arg(t.status) } };
    if (identified && identified->result == CURLE_OK && identified->status == 200)
        return { { level, QStringLiteral("HTTP"),
            QStringLiteral("%1 to a request without a User-Agent, 200 to one with it: the host "
                           "(a CDN or firewall rule) turns away requests without one, and "
                           "players' launchers send none; %2; let them through")
                .arg(t.status)
                .arg(reads),
            QStringLiteral("HTTP %1 to requests without a User-Agent, as players' launchers "
                           "send them")
                .arg(t.status) } };
    return { { level, QStringLiteral("HTTP"), QStringLiteral("%1: %2").arg(t.status).arg(reads),
        QStringLiteral("HTTP %1 instead of the manifest").arg(t.status) } };
}

} // namespace ManifestCheck::detail
