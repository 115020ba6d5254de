#include "statustransfer.h"

namespace StatusTransfer {

// Built from the LAUNCHER_STATUS_HOST build setting and the manifest's fixed
// path; the scheme is always HTTPS.
const char manifestUrl[] = "https://" LAUNCHER_STATUS_HOST LAUNCHER_MANIFEST_PATH;
const char manifestHost[] = LAUNCHER_STATUS_HOST;
const char manifestPath[] = LAUNCHER_MANIFEST_PATH;

// Where libcurl was built with a CA directory (OpenSSL on Debian and its
// kin), the system's trust store is there twice: as the bundle and as a
// directory of certificates hashed by subject, written together from the same
// certificates. The directory alone lets OpenSSL read only the issuers that a
// server's chain needs, instead of parsing the whole bundle on every check.
// Builds without one (Schannel with the system's store, bundle-only builds)
// keep libcurl's defaults. Verification stays on either way.
bool trustsThroughCaDirectory()
{
    const curl_version_info_data *info = curl_version_info(CURLVERSION_NOW);
    return info->age >= CURLVERSION_SEVENTH && info->capath;
}

void setOptions(CURL *handle, std::string *body, const char *url)
{
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, WriteCallback);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, body);
    curl_easy_setopt(handle, CURLOPT_URL, url);
    // Time-outs without signals, as libcurl asks of a process with other
    // threads; a lookup still running at the time-out is abandoned rather
    // than waited for.
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_QUICK_EXIT, 1L);
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, connectTimeoutMs);
    curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, transferTimeoutMs);
    // Schannel: refuse a revoked certificate, not one whose revocation it cannot check.
    curl_easy_setopt(handle, CURLOPT_SSL_OPTIONS, long(CURLSSLOPT_REVOKE_BEST_EFFORT));
    if (trustsThroughCaDirectory())
        curl_easy_setopt(handle, CURLOPT_CAINFO, nullptr);
}

} // namespace StatusTransfer

std::size_t WriteCallback(char *contents, std::size_t size, std::size_t nmemb, void *userp)
{
    const std::size_t count = size * nmemb;
    static_cast<std::string *>(userp)->append(contents, count);
    return count;
}
