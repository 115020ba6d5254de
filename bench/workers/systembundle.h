// The system's CA bundle, as libcurl was built to find it (empty when it was
// built without one): the file that the check's "bundle" variant loads as
// its CA file, and whose certificates the report counts. Inside the sandbox
// it holds the sandbox's store, which the CA directory holds too.
#pragma once

#include <QString>

#include <curl/curl.h>

inline QString systemBundle()
{
    const char *cainfo = curl_version_info(CURLVERSION_NOW)->cainfo;
    return cainfo ? QString::fromLocal8Bit(cainfo) : QString();
}
