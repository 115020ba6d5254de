// The launcher's status check, apart from its window: the launcher version
// that the status manifest publishes, and the steps of a check after its
// transfer, each with the log line it writes; statustransfer.h holds the
// transfer. It needs Qt Core and libcurl alone, so that the launcher's
// MainWindow, the studio's orlenna-manifest and the benchmarks run the very
// code, and write the very lines, of a player's launcher. Every result and
// failure goes to the Qt message log, with the context that the window's
// log has always given it (statuscheck.cpp).
#pragma once

#include <cstdint>
#include <string>

#include <curl/curl.h>

class QJsonObject;

namespace StatusCheck {

// The launcher version: major.minor.patch as three 32-bit signed integers.
struct version
{
    version(std::int32_t major, std::int32_t minor, std::int32_t patch);
    // Parses a major.minor.patch text. A text of other than three pieces,
    // or with a piece that is not a 32-bit decimal integer, logs one
    // "Wrong version format" warning and gives 0.0.0.
    explicit version(std::string text);

    std::string toString() const;

    std::int32_t major;
    std::int32_t minor;
    std::int32_t patch;
};

// The steps of a check after its transfer, in the order MainWindow's
// GetStatus and SaveStatus take them, each with the log line it writes: the
// warning of a failed transfer; the raw body's info line (its control
// characters shown, not sent raw to the console); the body read as JSON (an
// empty object when it is not one); the text of Launcher.Version (empty when
// missing or not a string); the version line.
void LogFailure(CURLcode res);
void LogBody(const std::string &pagedata);
QJsonObject ParseBody(const std::string &pagedata);
std::string VersionText(const QJsonObject &obj);
void LogVersion(const version &value);

} // namespace StatusCheck
