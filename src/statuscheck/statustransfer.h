// The transfer of the status check: the manifest address and every option
// that a check sets on its libcurl easy handle, in one place, so that the
// launcher's GetStatus, the benchmarks and the studio's orlenna-manifest fetch
// exactly alike.
#pragma once

#include <cstddef>
#include <string>

#include <curl/curl.h>

namespace StatusTransfer {

// https://<LAUNCHER_STATUS_HOST><manifestPath>, its host (with the port, when
// the build setting names one) and its path on the host,
// "/manifesto/index.json" (LAUNCHER_MANIFEST_PATH in the build).
extern const char manifestUrl[];
extern const char manifestHost[];
extern const char manifestPath[];

// A stalled host must not freeze the window: connecting (name resolution and
// the TLS handshake included) and the whole transfer are bounded.
constexpr long connectTimeoutMs = 5000;
constexpr long transferTimeoutMs = 10000;

// Whether the check trusts the system's store through libcurl's CA directory
// alone (see statustransfer.cpp).
bool trustsThroughCaDirectory();

// Sets the check's options on `handle`: the body goes to `body` through
// WriteCallback, from `url`. Callers may add options that only report (such
// as CURLOPT_CERTINFO) after these; none that changes what is sent or
// verified.
void setOptions(CURL *handle, std::string *body, const char *url);

} // namespace StatusTransfer

// libcurl write callback: appends the received bytes to the std::string
// that CURLOPT_WRITEDATA points at.
std::size_t WriteCallback(char *contents, std::size_t size, std::size_t nmemb, void *userp);
