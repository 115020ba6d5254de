// The findings on the launcher's transfer as HTTP: its times against the
// launcher's bounds, a failure that no other judge names, the status (with
// the User-Agent probe that the orchestrator makes after one that is not
// 200) and a Content-Encoding that the launcher did not ask for.
#pragma once

#include "checkbody.h"
#include "checkresult.h"
#include "checktransfer.h"

#include <QString>

#include <optional>

namespace ManifestCheck::detail {

// The launcher's bounds, in words, from StatusTransfer's constants.
QString boundsText();

Findings judgeTime(const Transfer &t);
// A failed transfer that neither the certificate nor the TLS findings explain.
Findings judgeFailure(const Transfer &t);
// Whether an answer's status asks for the request once more with a
// User-Agent, to learn whether the host turns away requests without one.
bool wantsUserAgentProbe(const Transfer &t);
// `identified`: that request's transfer, when it was made.
Findings judgeStatus(
    const Transfer &t, const Reading &reading, const std::optional<Transfer> &identified);
Findings judgeContentEncoding(const Transfer &t, const Reading &reading);

} // namespace ManifestCheck::detail
