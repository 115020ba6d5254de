// The findings on a host's certificate: its chain, host name and expiry
// when players' launchers trusted it, and every fault when they refused it.
// manifestcheck.cpp hands them what its transfers got; the certificates
// themselves are read in checkdata.cpp and verified in checkchain.cpp.
#pragma once

#include "checkchain.h"
#include "checkdata.h"

#include <QString>

#include <optional>

namespace ManifestCheck::detail {

// The certificate of a chain that expires first, and the whole days left
// until then, as a monitoring threshold counts them.
struct Expiry
{
    Certificate certificate;
    bool isLeaf = false; // the certificate itself, not an intermediate
    qint64 days = 0; // negative once it has expired
    qint64 seconds = 0;
};

std::optional<Expiry> earliestExpiry(const QList<Certificate> &chain);

// Why the launcher refused the certificate of its transfer `t` for `host`:
// every fault of the chain that the server sends (`sent`, from a transfer
// that did not verify), verified once more against the launcher's trust
// (or `caFile`, when the check was given one); the launcher's own reason
// first.
Findings judgeRefusedCertificate(
    const QString &host, const Transfer &t, const Transfer &sent, const QString &caFile);
// Whether players' launchers, which verify against the system's trust store,
// trust a chain that the check verified against a CA file of its own.
struct TrustOfCaFile
{
    Finding finding;
    bool playersTrust = false;
};

TrustOfCaFile judgeTrustOfCaFile(
    const QString &host, const QList<Certificate> &chain, const QString &caFile);
// The certificate that players' launchers trusted: the order of its chain as
// sent, its host name, and its earliest expiry against `options`' thresholds.
Findings judgeCertificate(const QString &host, const QList<Certificate> &chain,
    const std::optional<Expiry> &expiry, const Options &options);

} // namespace ManifestCheck::detail
