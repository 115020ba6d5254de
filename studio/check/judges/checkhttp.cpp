// The HTTP findings (checkhttp.h) on the launcher's transfer.
#include "checkhttp.h"

#include "showntext.h"
#include "statustransfer.h"

#include <QDateTime>
#include <QLocale>
#include <QStringList>
#include <QTimeZone>

#include <cerrno>

namespace ManifestCheck::detail {

using ShownText::brief;
using ShownText::shown;

namespace {

QString msText(curl_off_t us)
{
    return QStringLiteral("%1 ms").arg(double(us) / 1000, 0, 'f', 1);
}

QString secondsText(long ms)
{
    return QStringLiteral("%1 s").arg(double(ms) / 1000);
}

// The stage that a transfer timed out in. libcurl's words name it; its
// timers stop before a stage ends.
QString timedOutStage(const Transfer &t)
{
    if (t.error.startsWith(QLatin1String("Resolving")))
        return QStringLiteral("the name lookup");
    if (t.error.startsWith(QLatin1String("SSL connection")))
        return QStringLiteral("the TLS handshake");
    if (t.error.startsWith(QLatin1String("Connection")))
        return QStringLiteral("the connection");
    if (t.tlsDoneAt == 0)
        return QStringLiteral("the connection or the TLS handshake");
    return QStringLiteral("the answer");
}

// Whether a transfer's connection (name lookup and TLS included) or the
// whole of it took more than half of the launcher's bound for it.
bool slowPhases(curl_off_t connectingUs, curl_off_t totalUs)
{
    return connectingUs > slowAfterMs(StatusTransfer::connectTimeoutMs) * 1000
        || totalUs > slowAfterMs(StatusTransfer::transferTimeoutMs) * 1000;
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
        const QString stage = timedOutStage(t);
        // A lookup that times out is the name's servers' silence, not the host's.
        const QString fix = t.error.startsWith(QLatin1String("Resolving"))
            ? QStringLiteral("make the name's DNS servers answer")
            : QStringLiteral("make the host answer");
        return { { Level::Critical, QStringLiteral("time"),
            QStringLiteral("%1 did not end in time, and players' launchers give up (libcurl: "
                           "%2): %3; %4")
                .arg(stage, shown(t.error), boundsText(), fix),
            QStringLiteral("%1 timed out").arg(stage) } };
    }
    if (t.result != CURLE_OK) {
        // The stages that ended, each with its time, then what went wrong.
        QStringList reached;
        if (t.result != CURLE_COULDNT_RESOLVE_HOST)
            reached << QStringLiteral("name lookup %1").arg(msText(t.lookupUs));
        if (t.connectedAt > 0)
            reached << QStringLiteral("connection %1").arg(msText(t.connectUs));
        if (t.tlsDoneAt > 0)
            reached << QStringLiteral("TLS %1").arg(msText(t.tlsUs));
        const QString text = QStringLiteral("%1%2, %3 into the check")
                                 .arg(reached.isEmpty() ? QString()
                                                        : reached.join(QStringLiteral(", "))
                                             + QStringLiteral(", then "),
                                     failureWords(t), msText(t.totalUs));
        // A stage that failed ended at the failure: a handshake refused after
        // 4.9 s was as slow as one that succeeded then.
        const curl_off_t connecting = t.tlsDoneAt > 0 ? t.tlsDoneAt : t.totalUs;
        if (!slowPhases(connecting, t.totalUs))
            return { { Level::Ok, QStringLiteral("time"), text, QString(), true } };
        return { { Level::Warning, QStringLiteral("time"),
            text
                + QStringLiteral(": more than half of a bound before it failed, so players on "
                                 "slower networks time out; ")
                + boundsText(),
            QStringLiteral("slow: it failed %1 into the check").arg(msText(t.totalUs)), true } };
    }
    const curl_off_t connectPhase = t.lookupUs + t.connectUs + t.tlsUs;
    const bool slow = slowPhases(connectPhase, t.totalUs);
    if (slow)
        return { { Level::Warning, QStringLiteral("time"),
            times
                + QStringLiteral(": more than half of a bound, so players on slower networks "
                                 "time out; ")
                + boundsText(),
            QStringLiteral("slow: the whole check took %1, connecting %2")
                .arg(msText(t.totalUs), msText(connectPhase)),
            true } };
    return { { Level::Ok, QStringLiteral("time"), times + QStringLiteral(", within the bounds"),
        QString(), true } };
}

Findings judgeFailure(const Transfer &t)
{
    const QString words = failureWords(t);
    return { { Level::Critical, QStringLiteral("transfer"),
        QStringLiteral("players' launchers fail the check: %1 (libcurl: %2)")
            .arg(words, shown(t.error)),
        QStringLiteral("the download fails: %1").arg(words) } };
}

QString failureWords(const Transfer &t)
{
    const long error = t.osErrno;
    switch (t.result) {
    case CURLE_OK:
        return QStringLiteral("nothing failed");
    case CURLE_COULDNT_RESOLVE_HOST:
        return QStringLiteral("name not found");
    case CURLE_COULDNT_CONNECT:
        if (error == ECONNREFUSED)
            return QStringLiteral("connection refused");
        if (error == ENETUNREACH || error == EHOSTUNREACH)
            return QStringLiteral("host unreachable");
        return QStringLiteral("no connection");
    case CURLE_OPERATION_TIMEDOUT:
        return timedOutStage(t) + QStringLiteral(" timed out");
    case CURLE_SSL_CONNECT_ERROR:
        if (error == ECONNRESET)
            return QStringLiteral("connection reset in the TLS handshake");
        return QStringLiteral("TLS handshake failed");
    case CURLE_PEER_FAILED_VERIFICATION:
        return QStringLiteral("certificate refused");
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
        // libcurl keeps no errno of a failed read: its words name a reset.
        if (error == ECONNRESET || t.error.contains(QLatin1String("reset by peer")))
            return QStringLiteral("connection reset");
        return QStringLiteral("connection lost");
    case CURLE_PARTIAL_FILE:
        return QStringLiteral("answer cut short");
    case CURLE_GOT_NOTHING:
        return QStringLiteral("empty reply");
    case CURLE_WEIRD_SERVER_REPLY:
        return QStringLiteral("not an HTTP answer");
    default:
        break;
    }
    return QString::fromUtf8(curl_easy_strerror(t.result));
}

// A Content-Encoding that the launcher did not ask for: it sends no
// Accept-Encoding and does not decode, so it reads the encoded bytes.
Findings judgeContentEncoding(const Transfer &t, const Reading &reading)
{
    if (t.contentEncoding.isEmpty()
        || t.contentEncoding.compare(QLatin1String("identity"), Qt::CaseInsensitive) == 0)
        return {};
    const QString encoding = shown(t.contentEncoding);
    const QString named = brief(t.contentEncoding);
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
        QStringLiteral("Content-Encoding: %1 sent to launchers that asked for none").arg(named) } };
}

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
    // The request with a User-Agent that got no answer is said, with its why.
    const QString identifiedFailed = identified && identified->result != CURLE_OK
        ? QStringLiteral("; the same request with a User-Agent got no answer either: %1 "
                         "(libcurl: %2)")
              .arg(failureWords(*identified), shown(identified->error))
        : QString();
    return { { level, QStringLiteral("HTTP"),
        QStringLiteral("%1: %2%3").arg(t.status).arg(reads, identifiedFailed),
        QStringLiteral("HTTP %1 instead of the manifest").arg(t.status) } };
}

} // namespace ManifestCheck::detail

namespace ManifestCheck::detail {

namespace {

// A time span in the largest units that keep it exact enough to read.
QString durationText(qint64 seconds)
{
    if (seconds < 120)
        return seconds == 1 ? QStringLiteral("1 second")
                            : QStringLiteral("%1 seconds").arg(seconds);
    if (seconds < 2 * 3600)
        return QStringLiteral("%1 minutes").arg(seconds / 60);
    if (seconds < 2 * 86400)
        return QStringLiteral("%1 hours").arg(seconds / 3600);
    return QStringLiteral("%1 days").arg(seconds / 86400);
}

// An HTTP date (RFC 9110's IMF-fixdate, as servers send it); invalid when
// it is not one, which caches take as a time already past.
QDateTime httpDate(const QString &text)
{
    QDateTime date = QLocale::c().toDateTime(
        text.trimmed(), QStringLiteral("ddd, dd MMM yyyy HH:mm:ss 'GMT'"));
    date.setTimeZone(QTimeZone::utc());
    return date;
}

struct CacheControl
{
    bool noStore = false, noCache = false, privateOnly = false;
    std::optional<qint64> maxAge, sharedMaxAge, staleWhileRevalidate, staleIfError;
};

CacheControl cacheControlOf(const QString &header)
{
    CacheControl control;
    for (const QString &part : header.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QString name = part.section(QLatin1Char('='), 0, 0).trimmed().toLower();
        QString value = part.section(QLatin1Char('='), 1).trimmed();
        value.remove(QLatin1Char('"'));
        bool number = false;
        const qint64 seconds = value.toLongLong(&number);
        const std::optional<qint64> given
            = number && seconds >= 0 ? std::optional<qint64>(seconds) : std::nullopt;
        if (name == QLatin1String("no-store"))
            control.noStore = true;
        else if (name == QLatin1String("no-cache"))
            control.noCache = true;
        else if (name == QLatin1String("private"))
            control.privateOnly = true;
        else if (name == QLatin1String("max-age"))
            control.maxAge = given ? given : std::optional<qint64>(0);
        else if (name == QLatin1String("s-maxage"))
            control.sharedMaxAge = given ? given : std::optional<qint64>(0);
        else if (name == QLatin1String("stale-while-revalidate"))
            control.staleWhileRevalidate = given;
        else if (name == QLatin1String("stale-if-error"))
            control.staleIfError = given;
    }
    return control;
}

// A header of directives as quoted in a finding: whole directives, as many
// as fit, so that a cut never falls inside the one that explains a figure.
QString directivesShown(const QString &header)
{
    constexpr qsizetype longest = 120;
    QStringList kept;
    qsizetype size = 0;
    const QStringList directives = header.split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (const QString &directive : directives) {
        const QString piece = brief(directive.trimmed());
        if (size + piece.size() > longest)
            return kept.join(QStringLiteral(", ")) + QStringLiteral(", ...");
        kept << piece;
        size += piece.size() + 2;
    }
    return kept.join(QStringLiteral(", "));
}

// What a cache in front of the host may add to what the headers allow.
const QString cachesAdd = QStringLiteral(
    "; a cache may keep it longer on its own, so this is the least to allow for: Varnish serves "
    "an expired copy for its default grace of 10 seconds more where no stale-while-revalidate "
    "is sent, and nginx's proxy_cache_use_stale updating serves it to requests that come while "
    "it fetches the new one");

// Where the answer came through a cache: said without its figure, which
// changes from one check to the next.
QString throughCache(const QString &age)
{
    return age.isEmpty() ? QString()
                         : QStringLiteral("; this answer came through a cache (it sent Age)");
}

// The answer's Age in seconds; -1 for none, or one that is not a number.
qint64 ageOf(const Transfer &t)
{
    bool number = false;
    const qint64 age = t.age.toLongLong(&number);
    return number && age >= 0 ? age : -1;
}

// What the headers let caches keep the answer for, and the seconds of it.
Cache judgeCacheHeaders(const Transfer &t, const Options &options)
{
    Cache cache;
    if (t.status == 0)
        return cache; // no answer, nothing for a cache to keep
    const CacheControl control = cacheControlOf(t.cacheControl);
    const QString header = QStringLiteral("Cache-Control: ") + directivesShown(t.cacheControl);
    const QString atOnce = QStringLiteral(": a write reaches players' launchers at once");
    if (control.noStore || control.privateOnly || control.noCache) {
        const QString why = control.noStore ? QStringLiteral("caches keep no copy")
            : control.privateOnly ? QStringLiteral("shared caches (a CDN, a proxy) keep no copy")
                                  : QStringLiteral("caches ask the host before each use of a "
                                                   "copy");
        cache.seconds = 0;
        cache.findings.append({ Level::Ok, QStringLiteral("cache"),
            QStringLiteral("%1 (%2)%3%4").arg(why, header, atOnce, throughCache(t.age)) });
        return cache;
    }
    // What a shared cache (a CDN) keeps it for: s-maxage over max-age over
    // Expires; stale-while-revalidate lets it serve that copy longer still.
    QString source;
    std::optional<qint64> lifetime;
    if (control.sharedMaxAge) {
        lifetime = control.sharedMaxAge;
        source = header;
    } else if (control.maxAge) {
        lifetime = control.maxAge;
        source = header;
    } else if (!t.expires.isEmpty()) {
        const QDateTime expires = httpDate(t.expires);
        const QDateTime date
            = t.date.isEmpty() ? QDateTime::currentDateTimeUtc() : httpDate(t.date);
        lifetime
            = expires.isValid() && date.isValid() ? std::max<qint64>(0, date.secsTo(expires)) : 0;
        source = QStringLiteral("Expires: ") + brief(t.expires);
    }
    if (!lifetime) {
        cache.findings.append({ Level::Ok, QStringLiteral("cache"),
            QStringLiteral("no header says how long caches may keep this manifest (no "
                           "Cache-Control max-age or s-maxage, no Expires): a CDN in front of "
                           "the host applies its own default lifetime, which can be a day, so "
                           "how long after a write players may read an old one is unknown%1; to "
                           "decide it yourself, send Cache-Control: max-age=%2 or less")
                .arg(throughCache(t.age))
                .arg(options.cacheWarnSeconds) });
        return cache;
    }
    const qint64 allowed = *lifetime + control.staleWhileRevalidate.value_or(0);
    cache.seconds = allowed;
    QString keep = QStringLiteral("caches may keep serving this manifest for at least %1 after a "
                                  "write (%2)")
                       .arg(durationText(allowed), source);
    if (control.staleIfError)
        keep += QStringLiteral(", and %1 more while the host fails (stale-if-error)")
                    .arg(durationText(*control.staleIfError));
    keep += cachesAdd + throughCache(t.age);
    if (allowed > options.cacheWarnSeconds) {
        cache.findings.append({ Level::Warning, QStringLiteral("cache"),
            keep
                + QStringLiteral(": more than %1 (--warn-cache-seconds), so players' launchers "
                                 "may read the previous version that long after a release; "
                                 "send Cache-Control: max-age=%2 or less, or purge the CDN's "
                                 "copy after each write")
                      .arg(durationText(options.cacheWarnSeconds))
                      .arg(options.cacheWarnSeconds),
            QStringLiteral("caches may serve an old manifest for at least %1 after a write")
                .arg(durationText(allowed)) });
        return cache;
    }
    cache.findings.append({ Level::Ok, QStringLiteral("cache"), keep });
    return cache;
}

// An answer that a cache has held longer than the headers allow it to.
Finding heldBeyondHeaders(qint64 age, qint64 allowed)
{
    return { Level::Warning, QStringLiteral("cache"),
        QStringLiteral("a cache has held this answer for %1 (Age: %2), longer than the %3 that "
                       "its headers allow: it sets a lifetime of its own (a Varnish VCL that "
                       "sets beresp.ttl or a long grace, nginx's proxy_cache_valid, a CDN "
                       "rule), and players may read an old manifest that long after a write or "
                       "longer; make it keep to the headers, or purge it after each write")
            .arg(durationText(age))
            .arg(age)
            .arg(durationText(allowed)),
        QStringLiteral("a cache keeps the manifest longer than its headers allow (Age: %1, "
                       "allowed %2)")
            .arg(age)
            .arg(durationText(allowed)) };
}

// An answer from a cache where no header says how long to keep it.
Finding heldWithoutHeaders(qint64 age, const Options &options)
{
    return { Level::Warning, QStringLiteral("cache"),
        QStringLiteral("a cache answered, which %1, though no header says how long to keep "
                       "it: it keeps the manifest for a lifetime of its own, and how long after "
                       "a write players may read an old one is unknown (Varnish's default "
                       "lifetime is 2 minutes, a CDN's can be a day); send Cache-Control: "
                       "max-age=%2 or less")
            .arg(age == 0 ? QStringLiteral("had just fetched this answer from the host (Age: 0)")
                          : QStringLiteral("had held this answer for %1 (Age: %2)")
                                .arg(durationText(age))
                                .arg(age))
            .arg(options.cacheWarnSeconds),
        QStringLiteral("a cache keeps the manifest with no header to say how long (Age: %1)")
            .arg(age) };
}

} // namespace

// How long caches may keep the answer by its headers is the URL's, though
// each address says it; a cache whose Age goes beyond them, or that keeps
// the answer where they say nothing, is that address's own, and caches keep
// the manifest at least that long.
Cache judgeCache(const Transfer &t, const Options &options)
{
    Cache cache = judgeCacheHeaders(t, options);
    for (Finding &finding : cache.findings)
        finding.aboutUrl = true;
    const qint64 age = ageOf(t);
    if (t.status == 0 || age < 0 || (cache.seconds && age <= *cache.seconds))
        return cache;
    cache.findings.append(
        cache.seconds ? heldBeyondHeaders(age, *cache.seconds) : heldWithoutHeaders(age, options));
    cache.seconds = age;
    return cache;
}

} // namespace ManifestCheck::detail
