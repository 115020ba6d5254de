// The checks of orlenna-manifest.
//
// A check reads a manifest as a player's launcher does, through the
// launcher's own code (the steps of statuscheck.h and StatusTransfer's
// options), and keeps two things: the bytes that the launcher writes to its
// standard error for that answer, captured from the Qt message log, and one
// finding per property of the host and the manifest, each with a level that
// monitoring systems read as the exit status (0 OK, 1 WARNING, 2 CRITICAL,
// 3 UNKNOWN).
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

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
    QList<Finding> findings;
    Measures measures;
    Options options; // the thresholds it was judged by

    Level level() const;
    // The monitoring plugin's output: the status line with the worst fault
    // and the perfdata, one line per finding, then the launcher's lines,
    // marked and escaped so that no byte of them reads as plugin syntax.
    QByteArray report() const;
    QByteArray statusLine() const;
    QByteArray perfdata() const;
};

// Fetches `url` with the launcher's transfer and judges the host and its answer.
Result checkHost(const QString &url, const Options &options);
// The same as the only check of a program: libcurl's global set-up before
// it, and its clean-up after it.
Result checkHostOnce(const QString &url, const Options &options);
// Judges a manifest's bytes as the launcher reads a body it received.
Result checkBody(const QByteArray &body, const QString &subject);
// The verdict of a check that cannot run at all.
Result unknown(const QString &subject, const QString &why);

QString levelName(Level level);

} // namespace ManifestCheck
