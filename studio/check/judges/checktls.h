// The finding on a TLS handshake that the launcher's libcurl could not make,
// from the TLS probes (probeTls in checktransfer.h) that the orchestrator
// makes after it: which versions and ciphers the host offers, so as to name
// what the launcher could not agree on.
#pragma once

#include "checkdata.h"

namespace ManifestCheck::detail {

// The failed handshake `t`, judged by what the host offered to the probes,
// as far as that can be learnt.
Findings judgeHandshake(const Transfer &t, const QList<TlsOffer> &offers);

} // namespace ManifestCheck::detail
