// The data that flows between the steps of a check of orlenna-manifest:
// what the transfer asks for and gets (Request, Transfer, the certificates
// sent, the TLS versions offered), which the judges read; and what a check
// finds (Finding, Measures, AddressCheck, Result), which the judges return
// and the report writes. A finding is one property of the host or the
// manifest, with a level that monitoring systems read as the exit status (0
// OK, 1 WARNING, 2 CRITICAL, 3 UNKNOWN); a result holds the measures for the
// perfdata, and the bytes that the launcher writes to its standard error for
// that answer. Text from outside is kept here as it came; the judges make it
// safe to show where they put it into a finding.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QList>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>

#include <curl/curl.h>
#include <openssl/x509.h>

namespace ManifestCheck {

enum class Level { Ok = 0, Warning = 1, Critical = 2, Unknown = 3 };

// OK, WARNING, CRITICAL or UNKNOWN, as monitoring systems name the level.
QString levelName(Level level);

struct Finding
{
    Level level;
    QString property;
    QString text; // what was found and, for a fault, its fix
    // A fault in a few words, for the status line that dashboards and alerts
    // show ("certificate chain incomplete as sent: the server does not send
    // \"Example CA R1\""); empty for a finding that is OK.
    QString summary = {};
    // Its text is figures measured at one address, which differ at every
    // other: where the addresses agree on its level, the slowest stands for all.
    bool measured = false;
    // It is about the URL as a whole (how long caches may keep its answer),
    // though found at one address: it does not make that address faulty.
    bool aboutUrl = false;
    // It is a deploy's gate (--expect), which follows from what the addresses
    // serve: an address's own fault of the same level is the cause, and the
    // status line names that instead.
    bool gate = false;
};

using Findings = QList<Finding>;

struct Options
{
    int warnDays = 30; // a certificate that expires in fewer days is a WARNING
    int criticalDays = 7; // and in fewer than these, CRITICAL
    // Caches that may keep serving the manifest longer after a write are a WARNING.
    qint64 cacheWarnSeconds = 300;
    QString address; // the one address to check; empty: every address of the host
    QString expect; // the version that every address must serve; empty: none
    QString caFile; // certificates to verify against instead of the system's store
};

// A stage that takes more than half of the launcher's bound for it is slow:
// on a network slower than the check's, players' launchers time out. The
// time finding warns past it, and the perfdata's warning threshold is it.
constexpr long slowAfterMs(long boundMs)
{
    return boundMs / 2;
}

// What a check measured, for the perfdata; a measure not taken stays empty.
struct Measures
{
    std::optional<double> checkSeconds; // the whole check, every request of it
    std::optional<double> transferSeconds; // the launcher's transfer (the slowest address's)
    std::optional<double> connectSeconds; // name lookup, connection and TLS handshake
    std::optional<qint64> bodyBytes;
    std::optional<qint64> daysLeft; // until the earliest expiry in the chain sent
    std::optional<qint64> expiresAt; // that expiry, as Unix time
    std::optional<qint64> cacheSeconds; // how long caches may keep serving the answer
};

inline Level worstOf(const Findings &findings)
{
    Level worst = Level::Ok;
    for (const Finding &finding : findings)
        worst = std::max(worst, finding.level);
    return worst;
}

// What one address of the host gave: the findings on its transfers and
// answer, its measures, and the version that players' launchers which reach
// it read.
struct AddressCheck
{
    QString address; // as a URL writes it: 192.0.2.1, [2001:db8::1]
    Findings findings;
    Measures measures;
    QString players; // what players' launchers that reach it end up with
    QString version; // the version they read; empty when they fail the check
    bool readsNoVersion = false; // the check passes, but they read 0.0.0
    bool notTrustedByPlayers = false; // verified only against --ca-file
    QByteArray launcherLog; // what a launcher that reaches it writes, byte for byte
    // Under --expect, each version that its reads of one check gave ("no
    // version" for a read that gave none), oldest first, when they disagree:
    // more than one cache behind one address.
    QStringList answered;

    Level level() const { return worstOf(findings); }
    // Whether players' launchers that reach it read a version.
    bool readsVersion() const { return !version.isEmpty() && !readsNoVersion; }
    // Whether players' launchers that reach it read `wanted`, at every read.
    bool serves(const QString &wanted) const
    {
        return !readsNoVersion && version == wanted && answered.isEmpty();
    }
    // The version they read: 0.0.0 when they read none.
    QString versionRead() const { return readsVersion() ? version : QStringLiteral("0.0.0"); }
};

struct Result
{
    QString subject; // what was checked: the URL or the file
    QByteArray launcherLog; // what the launcher writes for it, byte for byte
    QString players; // what players' launchers end up with, in a few words
    Findings findings; // on the check as a whole, or on its only subject
    Measures measures;
    Options options; // the thresholds it was judged by
    // Each address of the host that was checked, in the order listed; none
    // for a file, or when the host's name gave no address.
    QList<AddressCheck> addresses;
    qsizetype addressesFound = 0; // more than were checked when capped
    // A check of a URL's host, not of a file: its addresses are counted,
    // as none where its name gave none.
    bool ofHost = false;
    QDateTime ended; // when the check ended, for the metrics

    Level level() const
    {
        Level worst = worstOf(findings);
        for (const AddressCheck &address : addresses)
            worst = std::max(worst, address.level());
        return worst;
    }
};

// Whether `address` of `result` is OK: none of its findings is a fault (but
// those about the URL as a whole), players read a version there, the newest
// that the host's addresses serve, and, where the check expects a version,
// that one.
// The perfdata's addresses_ok and the metrics' address_ok both count by it.
bool addressOk(const Result &result, const AddressCheck &address);

namespace detail {

using X509Ref = std::shared_ptr<X509>;

// A reference to `certificate` that frees it with its last copy.
inline X509Ref adopted(X509 *certificate)
{
    return X509Ref(certificate, X509_free);
}

// One certificate of a chain, with the fields that the findings name.
struct Certificate
{
    X509Ref x509;
    QString commonName; // the subject's common name; empty without one
    QString subject; // the whole subject, in RFC 2253 form
    QString issuerCommonName; // likewise for the issuer
    QString issuer;
    QString names; // the subject alternative names
    QString caUrl; // where its issuer's certificate can be fetched (AIA)
    QDateTime starts;
    QDateTime expires;
    bool selfIssued = false;

    // How findings name it, and its issuer: the common name, or the whole
    // subject when there is none.
    QString displayName() const { return commonName.isEmpty() ? subject : commonName; }
    QString issuerDisplayName() const
    {
        return issuerCommonName.isEmpty() ? issuer : issuerCommonName;
    }

    static Certificate of(X509Ref x509);
};

// What one request left: the answer, libcurl's verdicts and timers, the
// cache headers and the certificates sent.
struct Transfer
{
    CURLcode result = CURLE_FAILED_INIT;
    std::string body;
    QString error; // libcurl's own words on a failure, which can quote the host's
    long verifyResult = 0;
    long status = 0;
    QString redirect;
    curl_off_t lookupUs = 0, connectUs = 0, tlsUs = 0, totalUs = 0; // each stage's own time
    curl_off_t connectedAt = 0, tlsDoneAt = 0; // from the start; 0: never reached
    QList<Certificate> chain;
    QString contentEncoding; // of the answer, as the server names it
    // What the answer says of caches between the host and players.
    QString cacheControl, expires, age, date;
    QByteArray address; // the address connected to, and its port
    long port = 0;
    long osErrno = 0; // the system's error of a failed connection
};

enum class Fetch { AsLauncher, ChainOnly, WithUserAgent };

struct Request
{
    QByteArray url;
    Fetch kind = Fetch::AsLauncher;
    // The address to connect to, numeric ("192.0.2.1", "2001:db8::1");
    // empty: the one that libcurl picks, as the launcher's does. The host name
    // stays the URL's for TLS and HTTP either way.
    QByteArray address;
    // Certificates to verify against instead of the system's trust store;
    // empty: the launcher's trust.
    QString caFile;
    // No stage of the transfer lasts beyond this, nor beyond the launcher's
    // own bounds.
    QDeadlineTimer deadline = QDeadlineTimer::Forever;
    // How long the name's lookup took before a transfer pinned to one of its
    // addresses, which looks up nothing: a player's libcurl spends it inside
    // its bounds, so they are that much shorter, and the times from the start
    // count it.
    curl_off_t lookedUpUs = 0;
};

// A TLS version that a host completed a handshake of, with the cipher it
// chose; for TLS 1.2 and later, also whether it does so at OpenSSL's default
// security level, which the launcher keeps.
struct TlsOffer
{
    int version;
    QString cipher;
    bool atDefaultLevel = false;
    // This machine's OpenSSL refuses the cipher: at every setting (what the
    // host picks was then learnt from its answer to a hello written by hand),
    // or its configuration leaves it out of what the launcher offers here.
    bool refusedHere = false;
};

// `t` as a player's launcher meets it after `lookedUpUs` of the name's
// lookup (Request::lookedUpUs): its lookup stage that much longer, and the
// times from the start each that much later.
Transfer afterLookup(Transfer t, curl_off_t lookedUpUs);

// A numeric address as a URL writes it, and as the check names it: an IPv6
// one in brackets.
inline QByteArray bracketed(const QByteArray &address)
{
    return address.contains(':') ? '[' + address + ']' : address;
}

// Numeric addresses (without brackets) as a check lists them, alike from
// one run to the next: each once, IPv4 first, each family in numeric order.
QList<QByteArray> listedOnce(QList<QByteArray> addresses);

} // namespace detail

} // namespace ManifestCheck
