// The checks of orlenna-manifest, in the order a check makes them: the
// host's addresses, then at each address, side by side, the launcher's
// transfer pinned to it (under --expect, readsPerAddress times, each on a
// connection of its own) and any request that only its outcome calls for
// (the chain of a refused certificate, the TLS probes after a failed
// handshake, the request with a User-Agent after a status that is not 200),
// and this machine's launcher's own transfer for its log; all in
// transfer/checktransfer.cpp, and all within one budget. Then the judges
// (judges/) of what they got, each of which returns its findings: HTTP
// (checkhttp.cpp), the certificate (checkcertificate.cpp, over
// checkchain.cpp), TLS (checktls.cpp), the body (checkbody.cpp), which
// checkBody judges alone, and the host as a whole (checkaddresses.cpp).
// report/checkreport.cpp writes the findings out.
#include "manifestcheck.h"

#include "checkaddresses.h"
#include "checkbody.h"
#include "checkcertificate.h"
#include "checkhttp.h"
#include "checktls.h"
#include "checktransfer.h"
#include "launcherlog.h"
#include "statuscheck.h"
#include "statustransfer.h"

#include <QElapsedTimer>
#include <QThread>
#include <QUrl>

#include <algorithm>
#include <condition_variable>
#include <future>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include <arpa/inet.h>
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

void metricsNotWritten(Result &result, const QString &why)
{
    const Level own = result.level();
    result.findings.prepend({ Level::Unknown, QStringLiteral("metrics"),
        QStringLiteral("%1; the check itself is %2 (exit status %3), as the other lines say")
            .arg(why, levelName(own))
            .arg(int(own)),
        why });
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

// Every request made at one address, or at the one libcurl picks.
struct Transfers
{
    Transfer launcher; // the launcher's own, as it makes it
    QList<Transfer> rereads; // the same again, each on a connection of its own
    std::optional<Transfer> chain; // after a refused certificate
    std::optional<Transfer> identified; // after a status that is not 200
    QList<TlsOffer> offers; // after a failed handshake
};

// The requests that the launcher's transfer `t` calls for, to explain it.
Transfers explained(Transfer t, const Request &asLauncher, const QString &host)
{
    Transfers made;
    made.launcher = std::move(t);
    const Transfer &launcher = made.launcher;
    Request again = asLauncher;
    if (launcher.result == CURLE_PEER_FAILED_VERIFICATION) {
        again.kind = Fetch::ChainOnly;
        made.chain = fetch(again);
    } else if (launcher.result == CURLE_SSL_CONNECT_ERROR) {
        made.offers = probeTls(launcher.address, launcher.port, host, asLauncher.deadline);
    } else if (launcher.result == CURLE_OK && wantsUserAgentProbe(launcher)) {
        again.kind = Fetch::WithUserAgent;
        made.identified = fetch(again);
    }
    return made;
}

// The addresses of `answer` as shown, unless `given` is among them (as
// bytes: a text can write one address in several ways); nothing then.
QStringList answerWithout(const QByteArray &given, const QList<QByteArray> &answer)
{
    const auto bytesOf = [](const QByteArray &address) {
        in6_addr bytes {};
        const int family = address.contains(':') ? AF_INET6 : AF_INET;
        return inet_pton(family, address.constData(), &bytes) == 1
            ? QByteArray(reinterpret_cast<const char *>(&bytes), family == AF_INET6 ? 16 : 4)
            : address;
    };
    QStringList shown;
    for (const QByteArray &address : answer) {
        if (bytesOf(address) == bytesOf(given))
            return {};
        shown << QString::fromLatin1(bracketed(address));
    }
    return shown;
}

// The launcher's transfer pinned to one address, `reads` times side by side,
// each on a connection of its own, and what the first calls for.
Transfers readAt(const Request &pinned, const QString &host, int reads)
{
    std::vector<std::future<Transfer>> again;
    for (int i = 1; i < reads; ++i)
        again.push_back(std::async(std::launch::async, [pinned] { return fetch(pinned); }));
    Transfers made = explained(fetch(pinned), pinned, host);
    for (auto &read : again)
        made.rereads.append(read.get());
    return made;
}

// How the first reads of a host's addresses have ended so far, as they end,
// side by side: whether they are alike, so that a launcher logs the same
// whichever address it reaches. Its log is libcurl's verdict alone on a
// failure, and the body's reading on a success (logOf).
class Alike
{
public:
    explicit Alike(qsizetype reads)
        : pending(reads)
    { }

    void add(const Transfer &t)
    {
        const std::lock_guard<std::mutex> hold(mutex);
        if (first
            && (first->first != t.result || (t.result == CURLE_OK && first->second != t.body)))
            differ = true;
        else if (!first)
            first = std::make_pair(t.result, t.body);
        --pending;
        changed.notify_all();
    }

    // Until every read has ended alike (true), or two differ (false).
    bool waitForAll()
    {
        std::unique_lock<std::mutex> hold(mutex);
        changed.wait(hold, [this] { return differ || pending == 0; });
        return !differ;
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    qsizetype pending;
    bool differ = false;
    std::optional<std::pair<CURLcode, std::string>> first;
};

QByteArray logOf(const Transfer &t)
{
    if (t.result == CURLE_OK)
        return readAsLauncher(t.body).log;
    LauncherLog log;
    StatusCheck::LogFailure(t.result);
    return log.bytes();
}

// The findings on one address's transfers, and what players read there.
AddressCheck judged(const Transfers &made, const QString &host, bool plain, const Options &options)
{
    const Transfer &t = made.launcher;
    AddressCheck check;
    check.measures.transferSeconds = double(t.totalUs) / 1e6;
    // Up to the end of the TLS handshake (of the connection, for plain
    // HTTP); for a connection that never got there, the whole time it was
    // tried: a stalled handshake is the slowest connection, not none.
    const curl_off_t connected = plain ? t.connectedAt : t.tlsDoneAt;
    check.measures.connectSeconds = double(connected > 0 ? connected : t.totalUs) / 1e6;
    // From the certificate that was sent, trusted or not.
    const QList<Certificate> &sent = made.chain ? made.chain->chain : t.chain;
    const std::optional<Expiry> expiry = earliestExpiry(sent);
    if (expiry) {
        check.measures.daysLeft = expiry->days;
        check.measures.expiresAt = expiry->certificate.expires.toSecsSinceEpoch();
    }
    // What came of the body; nothing, before any answer.
    check.measures.bodyBytes = qint64(t.body.size());

    if (t.result != CURLE_OK) {
        check.launcherLog = logOf(t);
        check.players = QStringLiteral("players' launchers fail the check");
        check.findings += judgeTime(t);
        if (made.chain)
            check.findings += judgeRefusedCertificate(host, t, *made.chain, options.caFile);
        else if (t.result == CURLE_SSL_CONNECT_ERROR)
            check.findings += judgeHandshake(t, made.offers);
        else if (t.result != CURLE_OPERATION_TIMEDOUT)
            check.findings += judgeFailure(t);
        return check;
    }

    const Reading reading = readAsLauncher(t.body);
    check.launcherLog = reading.log;
    check.findings += judgeTime(t);
    if (!options.caFile.isEmpty() && !t.chain.isEmpty()) {
        const TrustOfCaFile trust = judgeTrustOfCaFile(host, t.chain, options.caFile);
        check.findings.append(trust.finding);
        check.notTrustedByPlayers = !trust.playersTrust;
    }
    check.findings += judgeCertificate(host, t.chain, expiry, options);
    check.findings += judgeStatus(t, reading, made.identified);
    check.findings += judgeContentEncoding(t, reading);
    const Cache cache = judgeCache(t, options);
    check.findings += cache.findings;
    check.measures.cacheSeconds = cache.seconds;
    check.findings += judgeBody(t.body, reading);
    check.players = playersRead(reading);
    check.version = reading.version;
    check.readsNoVersion = reading.wrongFormat;
    check.answered = versionsAcrossReads(reading, made.rereads);
    return check;
}

} // namespace

Result checkHost(const QString &url, const Options &options)
{
    QElapsedTimer elapsed;
    elapsed.start();
    const QDeadlineTimer budget(checkBudgetMs);
    Result result;
    result.subject = url;
    result.options = options;
    result.ofHost = true;
    const QUrl parsed(url);
    const QString host = parsed.host();
    const bool plain = parsed.scheme().compare(QLatin1String("http"), Qt::CaseInsensitive) == 0;
    const Request asLauncher { url.toUtf8(), Fetch::AsLauncher, {}, options.caFile, budget };

    QList<QByteArray> addresses;
    const bool alone = !options.address.isEmpty();
    // The time the name's lookup took, which players' launchers spend before
    // they connect to any address. An address given alone is checked as a
    // server (often before the name leads to it): its name is looked up
    // beside its transfer, only to say whether players reach it.
    curl_off_t lookedUpUs = 0;
    if (alone) {
        QString address = options.address;
        if (address.startsWith(QLatin1Char('[')) && address.endsWith(QLatin1Char(']')))
            address = address.mid(1, address.size() - 2);
        addresses << address.toLatin1();
    } else {
        QElapsedTimer lookup;
        lookup.start();
        addresses = resolve(asLauncher.url, budget);
        lookedUpUs = curl_off_t(lookup.nsecsElapsed() / 1000);
    }
    result.addressesFound = addresses.size();
    addresses = addresses.mid(0, mostAddressesChecked);

    // Side by side: each address's requests, and this machine's launcher's
    // own transfer, whose log is the one that --launcher-log prints. Where
    // every address of the name is checked, that transfer waits for them: a
    // launcher logs the same whichever it reaches when they all end alike
    // (a host of one address always does), and it starts only once two
    // differ. An address given alone, or a name of more addresses than one
    // check takes, may not be the one that the launcher reaches: it starts
    // at once.
    const bool everyChecked = !alone && result.addressesFound == addresses.size();
    Alike alike(addresses.size());
    std::future<Transfer> own;
    const auto startOwn
        = [&] { own = std::async(std::launch::async, [&] { return fetch(asLauncher); }); };
    if (!everyChecked || addresses.isEmpty())
        startOwn();
    // What the name gives, beside an address given alone, to say whether
    // players' launchers reach that one at all.
    std::future<QList<QByteArray>> answer;
    if (alone)
        answer = std::async(std::launch::async, [&] { return resolve(asLauncher.url, budget); });
    // A deploy's gate reads each address more than once, as one read may
    // reach one of several caches behind it and miss a stale one.
    const int reads = options.expect.isEmpty() ? 1 : readsPerAddress;
    std::vector<std::future<Transfers>> at;
    for (const QByteArray &address : addresses) {
        Request pinned = asLauncher;
        pinned.address = address;
        pinned.lookedUpUs = lookedUpUs;
        at.push_back(std::async(std::launch::async, [pinned, &host, reads, &alike] {
            Transfers made = readAt(pinned, host, reads);
            alike.add(made.launcher);
            return made;
        }));
    }
    if (everyChecked && !addresses.isEmpty() && !alike.waitForAll())
        startOwn();
    const bool ownNeeded = own.valid();
    QList<Transfers> made;
    for (auto &transfers : at)
        made.append(transfers.get());
    const Transfer launcher = ownNeeded ? own.get() : made.first().launcher;
    if (launcher.result == CURLE_FAILED_INIT)
        return unknown(url, QStringLiteral("libcurl cannot start a transfer"));

    if (addresses.isEmpty()) {
        // No address of the name to pin: what the launcher's own transfer
        // met, with the requests it calls for, is the whole check.
        const AddressCheck only
            = judged(explained(launcher, asLauncher, host), host, plain, options);
        result.findings = only.findings;
        result.measures = only.measures;
        result.players = only.players;
        result.launcherLog = only.launcherLog;
    } else {
        for (qsizetype i = 0; i < made.size(); ++i) {
            result.addresses.append(judged(made.at(i), host, plain, options));
            result.addresses.last().address = QString::fromLatin1(bracketed(addresses.at(i)));
        }
        result.findings = judgeAddresses(host, result.addresses, result.addressesFound, alone,
            options, alone ? answerWithout(addresses.first(), answer.get()) : QStringList());
        result.measures = measuresAcross(result.addresses);
        result.players = playersAcross(result.addresses);
        // Where every address ended alike, the first one's own reading, not
        // a second reading of its body.
        result.launcherLog = ownNeeded ? logOf(launcher) : result.addresses.first().launcherLog;
    }
    result.measures.checkSeconds = double(elapsed.nsecsElapsed()) / 1e9;
    return result;
}

Result checkHostWithGlobalSetUp(const QString &url, const Options &options)
{
    curl_global_init(CURL_GLOBAL_ALL);
    Result result = checkHost(url, options);
    curl_global_cleanup();
    return result;
}

Result checkHostUntil(const QString &url, const Options &options, int waitSeconds,
    const std::function<void(const Result &)> &progress)
{
    curl_global_init(CURL_GLOBAL_ALL);
    const QDeadlineTimer deadline(qint64(waitSeconds) * 1000);
    Result result = checkHost(url, options);
    progress(result);
    while (!everyAddressServes(result, options.expect) && !deadline.hasExpired()) {
        // A pause between checks, shorter at the end of the wait.
        QThread::msleep(ulong(std::clamp<qint64>(deadline.remainingTime(), 0, roundPauseMs)));
        result = checkHost(url, options);
        progress(result);
    }
    curl_global_cleanup();
    return result;
}

bool everyAddressServes(const Result &result, const QString &version)
{
    if (result.addresses.isEmpty())
        return false;
    return std::all_of(result.addresses.begin(), result.addresses.end(),
        [&](const AddressCheck &address) { return address.serves(version); });
}

} // namespace ManifestCheck
