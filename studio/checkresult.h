// What a check of orlenna-manifest finds, as the judges return it and the
// report writes it: one finding per property of the host and the manifest,
// each with a level that monitoring systems read as the exit status (0 OK,
// 1 WARNING, 2 CRITICAL, 3 UNKNOWN), the measures for the perfdata, and the
// bytes that the launcher writes to its standard error for that answer.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <algorithm>
#include <optional>

namespace ManifestCheck {

enum class Level { Ok = 0, Warning = 1, Critical = 2, Unknown = 3 };

struct Finding
{
    Level level;
    QString property;
    QString text; // what was found and, for a fault, its fix
    // A fault in a few words, for the status line that dashboards and alerts
    // show ("certificate chain incomplete as sent: the server does not send
    // \"Example CA R1\""); empty for a finding that is OK.
    QString summary = {};
};

using Findings = QList<Finding>;

struct Options
{
    int warnDays = 30; // a certificate that expires in fewer days is a WARNING
    int criticalDays = 7; // and in fewer than these, CRITICAL
};

// What a check measured, for the perfdata; a measure not taken stays empty.
struct Measures
{
    std::optional<double> seconds; // the whole check
    std::optional<double> connectSeconds; // name lookup, connection and TLS handshake
    std::optional<qint64> bodyBytes;
    std::optional<qint64> daysLeft; // until the earliest expiry in the chain sent
};

struct Result
{
    QString subject; // what was checked: the URL or the file
    QByteArray launcherLog; // what the launcher writes for it, byte for byte
    QString players; // what players' launchers end up with, in a few words
    Findings findings;
    Measures measures;
    Options options; // the thresholds it was judged by

    Level level() const
    {
        Level worst = Level::Ok;
        for (const Finding &finding : findings)
            worst = std::max(worst, finding.level);
        return worst;
    }
};

} // namespace ManifestCheck
