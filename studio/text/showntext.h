// Text from outside (a host, a manifest, a path) made safe for a terminal,
// as orlenna-manifest shows it in every message, and the words that name a
// host's addresses, which the judges and the report share.
#pragma once

#include <QString>
#include <QStringList>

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
// `text` cut to `longest` characters, a surrogate pair kept whole, then
// "..."; as it is when it fits.
QString cut(const QString &text, qsizetype longest);

// Addresses named in a status line, a few of them in full: "[::1],
// 127.0.0.2, 127.0.0.3 and 2 more".
QString addressList(const QStringList &addresses);

} // namespace ShownText
