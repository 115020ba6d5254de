// The checks of orlenna-manifest.
//
// A check reads a manifest as a player's launcher does, through the
// launcher's own code (MainWindow's static steps and StatusTransfer's
// options), and returns what it found (checkresult.h); checkreport.h writes
// that as the monitoring plugin's output.
#pragma once

#include "checkresult.h"

#include <QByteArray>
#include <QString>

namespace ManifestCheck {

// Fetches `url` with the launcher's transfer and judges the host and its answer.
Result checkHost(const QString &url, const Options &options);
// The same as the only check of a program: libcurl's global set-up before
// it, and its clean-up after it.
Result checkHostOnce(const QString &url, const Options &options);
// Judges a manifest's bytes as the launcher reads a body it received.
Result checkBody(const QByteArray &body, const QString &subject);
// The verdict of a check that cannot run at all.
Result unknown(const QString &subject, const QString &why);

} // namespace ManifestCheck
