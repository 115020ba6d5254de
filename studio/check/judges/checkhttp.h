// The findings on the launcher's transfer as HTTP: its times against the
// launcher's bounds, a failure that no other judge names, the status (with
// the User-Agent probe that the orchestrator makes after one that is not
// 200), a Content-Encoding that the launcher did not ask for, and what the
// answer lets caches keep.
#pragma once

#include "checkbody.h"
#include "checkdata.h"

#include <QString>

#include <optional>

namespace ManifestCheck::detail {

// The launcher's bounds, in words, from StatusTransfer's constants.
QString boundsText();

Findings judgeTime(const Transfer &t);
// A failed transfer that neither the certificate nor the TLS findings explain.
Findings judgeFailure(const Transfer &t);
// What failed, in a few words ("connection refused", "name not found").
QString failureWords(const Transfer &t);
// Whether an answer's status asks for the request once more with a
// User-Agent, to learn whether the host turns away requests without one.
bool wantsUserAgentProbe(const Transfer &t);
// `identified`: that request's transfer, when it was made.
Findings judgeStatus(
    const Transfer &t, const Reading &reading, const std::optional<Transfer> &identified);
Findings judgeContentEncoding(const Transfer &t, const Reading &reading);

// How long caches between the host and players may keep serving the answer
// after a write by its headers, and which header says so, as the least that
// a cache keeps it (one may add a grace of its own); an Age above that, or
// an Age where no header says, is a cache that keeps it longer. Nothing for
// a transfer that got no answer.
struct Cache
{
    Findings findings;
    // None when no header says and no cache answered; at least the Age.
    std::optional<qint64> seconds;
};

Cache judgeCache(const Transfer &t, const Options &options);

} // namespace ManifestCheck::detail
