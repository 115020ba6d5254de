// orlenna-manifest write: sets Launcher.Version in a manifest file.
//
// Two parts: the manifest's new text, which changes the version and keeps
// every other byte (manifestedit.h), and the file's replacement, through which
// a web server reading it at any moment serves the old manifest or the new one
// (filereplacement.h). Every step fails with one type (writefailure.h), which
// write() turns into its one message, with the system's reason; on a failure
// before the rename, the old file is left as it was, with nothing beside it.
#pragma once

#include "writefailure.h"

#include <QString>

namespace ManifestWrite {

struct Result
{
    Outcome outcome;
    QString message;
};

Result write(const QString &version, const QString &path);

} // namespace ManifestWrite
