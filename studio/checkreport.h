// How the findings of a check are written: text from the host or the
// manifest made safe to show, which every finding uses, and (in
// checkreport.cpp) the monitoring plugin's output that Result gives, its
// status line, perfdata and long output.
#pragma once

#include <QString>

namespace ManifestCheck::detail {

// Text from the host or the manifest, made safe for a terminal: control
// characters (C0, DEL, C1) as JSON-style \u escapes, which a studio can
// search for in its file.
QString shown(const QString &text);
// `text` shown, between double quotes.
QString quoted(const QString &text);

} // namespace ManifestCheck::detail
