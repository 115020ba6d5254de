// The checks of orlenna-manifest.
//
// A check reads a manifest as a player's launcher does, through the
// launcher's own code (MainWindow's static steps and StatusTransfer's
// options), and keeps two things: the bytes that the launcher writes to its
// standard error for that answer, captured from the Qt message log, and one
// finding per property of the host and the manifest, each with a level that
// monitoring systems read as the exit status (0 OK, 1 WARNING, 2 CRITICAL,
// 3 UNKNOWN).
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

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

struct Result
{
    QString subject; // what was checked: the URL or the file
    QByteArray launcherLog; // what the launcher writes for it, byte for byte
    QString players; // what players' launchers end up with, in a few words
    QList<Finding> findings;

    Level level() const;
    // The verdict line, then one line per finding.
    QByteArray verdicts() const;
};

struct Options
{
    int warnDays = 30;
};

// Fetches `url` with the launcher's transfer and judges the host and its answer.
Result checkHost(const QString &url, const Options &options);
// Judges a manifest's bytes as the launcher reads a body it received.
Result checkBody(const QByteArray &body, const QString &subject);
// The verdict of a check that cannot run at all.
Result unknown(const QString &subject, const QString &why);

QString levelName(Level level);

} // namespace ManifestCheck
