// How a step of orlenna-manifest write fails: one type for the text edit
// (manifestedit.h), the file replacement (filereplacement.h) and the write as
// a whole (manifestwrite.h), and for the metrics file that a check replaces
// through the same replacement (metricsfile.h). A step returns a Failure,
// which is false when the step succeeded; its caller is one `if`. Each writer
// turns the first failure into its one message (manifestwrite.cpp,
// metricsfile.cpp), so a Failure carries the facts that the message names,
// not the message.
#pragma once

#include <QStringList>

#include <utility>

namespace ManifestWrite {

// The tool's exit codes for `write`.
enum class Outcome { Written = 0, Refused = 2, Failed = 3 };

// What stopped the write. A refusal is about the version, the manifest or
// the file at its name, which the write must not write or replace as they
// are; the other steps are the system failing.
enum class Step {
    None,
    // the version
    VersionNotRead,
    VersionReadOtherwise, // facts: what the launcher would read
    // the manifest's text
    NotJson, // facts: the parser's error, its byte offset
    NotAnObject,
    LauncherTwice,
    LauncherNotAnObject,
    VersionTwice,
    EditNotReadBack,
    // the file at the manifest's name
    LinkNotFollowed, // facts: what the link holds
    NotARegularFile, // facts: what it is
    HardLinks, // facts: how many names it has
    Read,
    ReplacedWhileRead,
    // its folder; facts: the folder
    OpenFolder,
    LockFolder,
    FolderLockHeld, // facts: the folder, the seconds waited
    // the new file beside it
    MakeNewFile, // facts: the folder
    ReadNewFileOwner,
    OwnerNotGiven, // facts: the old owners, the new file's
    SetMode,
    AccessListNotGiven,
    OwnerDiffers, // facts: the old owners, the new file's
    ModeDiffers, // facts: the old mode, the new file's
    WriteNewFile,
    SetTime,
    SyncNewFile,
    CloseNewFile,
    // the new file in the old one's place
    ChangedMeanwhile,
    Rename,
    SyncFolder, // facts: the folder
};

struct Failure
{
    Outcome outcome = Outcome::Written;
    Step step = Step::None;
    int error = 0; // the system's errno, where the system gave one
    QStringList facts; // what the message names besides the path and the version

    explicit operator bool() const { return step != Step::None; }

    static Failure refused(Step step, QStringList facts = {}, int error = 0)
    {
        return { Outcome::Refused, step, error, std::move(facts) };
    }
    static Failure failed(Step step, int error, QStringList facts = {})
    {
        return { Outcome::Failed, step, error, std::move(facts) };
    }
};

} // namespace ManifestWrite
