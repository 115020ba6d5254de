// The manifest's text for orlenna-manifest write: Launcher.Version set in the
// old text, and nothing else changed.
//
// The new text is the old one with only the version's value replaced (or the
// member added), so every other member keeps its bytes: its order, its
// spacing, numbers that a JSON library would round, a byte order mark. What
// the launcher reads from it is read back through the launcher's own code.
#pragma once

#include "writefailure.h"

#include <QByteArray>
#include <QString>

namespace ManifestWrite {

// Why the launcher would not read `version` back as it is written: a refusal,
// or no failure when it would.
Failure unreadable(const QString &version);

// Sets Launcher.Version to `version` in the manifest `text`, into `edited`.
Failure withVersion(const QByteArray &text, const QString &version, QByteArray *edited);

// A manifest that holds only Launcher.Version.
QByteArray newManifest(const QString &version);

// The version that the launcher reads from the manifest `text`.
QString versionRead(const QByteArray &text);

} // namespace ManifestWrite
