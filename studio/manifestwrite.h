// orlenna-manifest write: sets Launcher.Version in a manifest file.
//
// The new text is the old one with only the version's value replaced (or the
// member added), so every other member keeps its bytes: its order, its
// spacing, numbers that a JSON library would round, a byte order mark.
//
// The new file is written beside the old one, synced to disk and renamed over
// it, so a web server reading it at any moment sees the old manifest or the
// new one. It gets the old one's mode, owner, group and access control list
// before the rename, or the write is refused. Every step's failure is reported with the system's
// reason and leaves the old file as it was, with nothing beside it. A
// symbolic link is followed and stays a link; a hard-linked file, and
// anything that is not a regular file, is refused. Writes of this tool to one
// folder take turns through a lock on the folder.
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
