// orlenna-manifest write: sets Launcher.Version in a manifest file.
//
// The new text is the old one with only the version's value replaced (or the
// member added), so every other member keeps its bytes: its order, its
// spacing, numbers that a JSON library would round. The file is replaced
// atomically through QSaveFile: a web server reading it at any moment sees
// the old manifest or the new one, and any failure leaves the old one alone.
#pragma once

#include <QByteArray>
#include <QString>

namespace ManifestWrite {

enum class Outcome { Written = 0, Refused = 2, Failed = 3 };

struct Result
{
    Outcome outcome;
    QString message;
};

// Why the launcher would not read `version` back as it is written, or an
// empty string when it would.
QString unreadable(const QString &version);

// `text` with Launcher.Version set to `version`; on refusal, an empty array
// and the reason in `why`.
QByteArray withVersion(const QByteArray &text, const QString &version, QString *why);

Result write(const QString &version, const QString &path);

} // namespace ManifestWrite
