// The findings on a host's certificate: its chain, host name and expiry
// when players' launchers trusted it, and every fault when they refused it.
// manifestcheck.cpp calls these after its fetch; the certificates themselves
// are read and verified in checkchain.cpp.
#pragma once

#include "checktransfer.h"
#include "manifestcheck.h"

#include <QByteArray>

namespace ManifestCheck::detail {

// Why the launcher refused the certificate: every fault of the chain that
// the server sends (from a second fetch that does not verify), verified once
// more against the launcher's trust; the launcher's own reason first.
void judgeRefusedCertificate(const QByteArray &url, const Transfer &t, Result &result);
// The certificate that players' launchers trusted: the order of its chain as
// sent, its host name, and the earliest expiry in the chain against
// `options`' thresholds.
void judgeCertificate(
    const QByteArray &url, const Transfer &t, const Options &options, Result &result);

} // namespace ManifestCheck::detail
