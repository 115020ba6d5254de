// Every request a check sends over the network, and what each left
// (checkdata.h).
// resolve() finds the addresses of a host as the launcher's libcurl does;
// fetch() makes one transfer with the launcher's options, to the address
// that libcurl picks or pinned to one, and keeps the answer, libcurl's
// verdicts and timers, the cache headers and the certificates sent;
// probeTls() makes TLS handshakes alone, one version at a time, and sends no
// request. The orchestrator (manifestcheck.cpp) makes each of them, within
// one time budget, and hands what they left to the judges, which never reach
// the network themselves.
#pragma once

#include "checkdata.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <QDeadlineTimer>

namespace ManifestCheck::detail {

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
// lists them alike from one run to the next. None when the name has no
// address, or its lookup does not end within the launcher's connect bound
// and `deadline`: the launcher's own transfer then says why.
QList<QByteArray> resolve(const QByteArray &url, const QDeadlineTimer &deadline);

// Handshakes of each TLS version alone (1.3 down to 1.0), at OpenSSL's lowest
// security level with every cipher allowed, over connections of their own to
// `address`:`port`, naming `host` as the launcher does; where none can be
// made, up to TLS 1.2, a hello that offers every cipher suite, to learn what
// the host picks. No request follows them. All of them end within the
// launcher's connect bound and `deadline`.
QList<TlsOffer> probeTls(
    const QByteArray &address, long port, const QString &host, const QDeadlineTimer &deadline);

} // namespace ManifestCheck::detail
