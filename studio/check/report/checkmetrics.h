// The figures of a check as metrics in Prometheus's text exposition format
// (version 0.0.4), as node_exporter's textfile collector reads a *.prom file:
// every metric a gauge with its HELP and TYPE, every series labelled with the
// URL checked, and those of one address with the address too. HELP texts
// never change: the collector drops a metric whose HELP differs between two
// files. No sample has a time stamp, which the collector refuses.
#pragma once

#include "checkdata.h"

#include <QByteArray>
#include <QString>

namespace ManifestCheck {

// A version label is cut to this many characters, as the status line cuts
// outside text.
constexpr qsizetype metricsVersionLongest = 128;

QByteArray metrics(const Result &result);

// A label's value as the format writes it: \, " and line feed escaped;
// other control characters as the tool shows them (\u000d).
QString metricsLabelValue(const QString &text);

} // namespace ManifestCheck
