// Probes of the TLS versions and ciphers that a host offers, made when the
// launcher's handshake failed (manifestcheck.cpp calls judgeHandshake), to
// name what the launcher's libcurl could not agree on.
#pragma once

#include "checktransfer.h"
#include "manifestcheck.h"

#include <QByteArray>

namespace ManifestCheck::detail {

// A TLS handshake that the launcher's libcurl could not make: which versions
// (and ciphers) the host offers, learnt with handshakes of each version
// alone at the lowest security level, as far as that can be learnt.
void judgeHandshake(const QByteArray &url, const Transfer &t, Result &result);

} // namespace ManifestCheck::detail
