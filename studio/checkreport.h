// How the findings of a check are written: text from the host or the
// manifest made safe to show, which every finding uses, and the monitoring
// plugin's output of a whole check (its status line, perfdata and long
// output), which only the top of the program writes.
#pragma once

#include "checkresult.h"

#include <QByteArray>
#include <QString>

namespace ManifestCheck {

namespace detail {

// Text from the host or the manifest, made safe for a terminal: control
// characters (C0, DEL, C1) as JSON-style \u escapes, which a studio can
// search for in its file.
QString shown(const QString &text);
// `text` shown, between double quotes.
QString quoted(const QString &text);
// Outside text for a status line, which stays short: shown, and cut to a few
// dozen characters; and the same between double quotes.
QString brief(const QString &text);
QString briefQuoted(const QString &text);

} // namespace detail

QString levelName(Level level);

// The monitoring plugin's output: the status line with the worst fault and
// the perfdata, one line per finding, then the launcher's lines, marked and
// escaped so that no byte of them reads as plugin syntax.
QByteArray report(const Result &result);
QByteArray statusLine(const Result &result);
QByteArray perfdata(const Result &result);

} // namespace ManifestCheck
