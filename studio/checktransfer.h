// Every request a check sends over the network, and what each left. fetch()
// makes one transfer with the launcher's options and keeps the answer,
// libcurl's verdicts and timers, and the certificates sent; probeTls() makes
// TLS handshakes alone, one version at a time, and sends no request. The
// orchestrator (manifestcheck.cpp) makes each of them and hands what they
// left to the judges, which never reach the network themselves.
#pragma once

#include "checkchain.h"

#include <QByteArray>
#include <QList>
#include <QString>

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
    QByteArray address; // the address connected to, and its port
    long port = 0;
};

enum class Fetch { AsLauncher, ChainOnly, WithUserAgent };

// One fetch with the launcher's options. The two diagnostic kinds, made only
// after the launcher's own fetch failed, differ: ChainOnly skips verification
// to see the certificates the server sends, and stops after the handshake, so
// no request goes over the unverified connection; WithUserAgent sends one.
Transfer fetch(const QByteArray &url, Fetch kind);

// A TLS version that a host completed a handshake of, with the cipher it
// chose; for TLS 1.2 and later, also whether it does so at OpenSSL's default
// security level, which the launcher keeps.
struct TlsOffer
{
    int version;
    QString cipher;
    bool atDefaultLevel = false;
};

// Handshakes of each TLS version alone (1.3 down to 1.0), at OpenSSL's lowest
// security level with every cipher allowed, over connections of their own to
// `address`:`port`, naming `host` as the launcher does; no request follows
// them. All of them end within the launcher's connect bound.
QList<TlsOffer> probeTls(const QByteArray &address, long port, const QString &host);

} // namespace ManifestCheck::detail
