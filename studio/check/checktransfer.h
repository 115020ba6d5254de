// Every request a check sends over the network, and what each left.
// resolve() finds the addresses of a host as the launcher's libcurl does;
// fetch() makes one transfer with the launcher's options, to the address
// that libcurl picks or pinned to one, and keeps the answer, libcurl's
// verdicts and timers, the cache headers and the certificates sent;
// probeTls() makes TLS handshakes alone, one version at a time, and sends no
// request. The orchestrator (manifestcheck.cpp) makes each of them, within
// one time budget, and hands what they left to the judges, which never reach
// the network themselves.
#pragma once

#include "checkchain.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <QDeadlineTimer>

#include <string>

#include <curl/curl.h>

namespace ManifestCheck::detail {

struct Transfer
{
    CURLcode result = CURLE_FAILED_INIT;
    std::string body;
    QString error; // libcurl's own words on a failure, made safe to print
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
};

// One fetch with the launcher's options. The two diagnostic kinds, made only
// after the launcher's own fetch failed, differ: ChainOnly skips verification
// to see the certificates the server sends, and stops after the handshake, so
// no request goes over the unverified connection; WithUserAgent sends one.
Transfer fetch(const Request &request);

// The addresses of a host name, as the launcher's libcurl resolves it: a
// numeric address as it is, "localhost" and names under it as loopback
// (libcurl answers them itself), any other name through the system's
// resolver, for IPv6 too where this machine can open an IPv6 socket. Each
// address once, IPv4 first, each family in numeric order, so that a check
// lists them alike from one run to the next.
struct Resolution
{
    QList<QByteArray> addresses; // numeric, without brackets
    QString error; // why there are none: the resolver's words
    bool timedOut = false;
};

Resolution resolve(const QByteArray &url, const QDeadlineTimer &deadline);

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

// Handshakes of each TLS version alone (1.3 down to 1.0), at OpenSSL's lowest
// security level with every cipher allowed, over connections of their own to
// `address`:`port`, naming `host` as the launcher does; where none can be
// made, up to TLS 1.2, a hello that offers every cipher suite, to learn what
// the host picks. No request follows them. All of them end within the
// launcher's connect bound and `deadline`.
QList<TlsOffer> probeTls(
    const QByteArray &address, long port, const QString &host, const QDeadlineTimer &deadline);

} // namespace ManifestCheck::detail
