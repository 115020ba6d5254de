// Text from outside (a host, a manifest, a path) made safe for a terminal,
// as orlenna-manifest shows it in every message.
#pragma once

#include <QString>

namespace ShownText {

// `text` with control characters (C0, DEL, C1) as JSON-style \u escapes,
// which a studio can search for in its file.
QString shown(const QString &text);
// `text` shown, between double quotes.
QString quoted(const QString &text);
// Outside text for a status line, which stays short: shown, and cut to a few
// dozen characters; and the same between double quotes.
QString brief(const QString &text);
QString briefQuoted(const QString &text);

} // namespace ShownText
