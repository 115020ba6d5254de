// One transfer with the launcher's options and what it left: the answer,
// libcurl's verdicts and timers, and the certificates sent. fetch() is
// manifestcheck.cpp's; the certificate findings and the TLS probes, which it
// calls after a failed fetch, read its Transfer and can fetch once more.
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

} // namespace ManifestCheck::detail
