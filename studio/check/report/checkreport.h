// How the findings of a check are written: the monitoring plugin's output
// of a whole check (its status line, perfdata and long output), which only
// the top of the program writes. It reads what the judges found and never
// calls one.
#pragma once

#include "checkdata.h"

#include <QByteArray>

namespace ManifestCheck {

// The monitoring plugin's output: the status line with the worst fault and
// the perfdata, one line per finding, then the launcher's lines, marked and
// escaped so that no byte of them reads as plugin syntax.
QByteArray report(const Result &result);
QByteArray statusLine(const Result &result);
QByteArray perfdata(const Result &result);

} // namespace ManifestCheck
