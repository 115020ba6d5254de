// How the findings of a check are written: text from the host or the
// manifest made safe to show (showntext.h), which every finding uses, and
// the monitoring plugin's output of a whole check (its status line, perfdata
// and long output), which only the top of the program writes.
#pragma once

#include "checkresult.h"
#include "showntext.h"

#include <QByteArray>
#include <QString>

namespace ManifestCheck {

namespace detail {

using ShownText::brief;
using ShownText::briefQuoted;
using ShownText::quoted;
using ShownText::shown;

} // namespace detail

QString levelName(Level level);

// The monitoring plugin's output: the status line with the worst fault and
// the perfdata, one line per finding, then the launcher's lines, marked and
// escaped so that no byte of them reads as plugin syntax.
QByteArray report(const Result &result);
QByteArray statusLine(const Result &result);
QByteArray perfdata(const Result &result);

} // namespace ManifestCheck
