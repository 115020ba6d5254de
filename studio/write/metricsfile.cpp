#include "metricsfile.h"

#include "filereplacement.h"

namespace MetricsFile {

using ManifestWrite::Failure;
using ManifestWrite::Step;

Failure write(const QString &path, const QByteArray &bytes)
{
    ManifestWrite::FileReplacement file(path, 0644);
    if (const Failure failed = file.open())
        return failed;
    if (const Failure failed = file.write(bytes))
        return failed;
    return file.commit();
}

namespace {

// The step that failed, before the system's reason where it gave one.
QString step(const Failure &failure)
{
    const QStringList &facts = failure.facts;
    switch (failure.step) {
    case Step::None:
        return {};
    case Step::LinkNotFollowed:
        return QStringLiteral("it is a symbolic link to %1, which cannot be followed")
            .arg(facts.at(0));
    case Step::NotARegularFile:
        return QStringLiteral("it is %1, not a regular file").arg(facts.at(0));
    case Step::HardLinks:
        return QStringLiteral("it has %1 hard links (names), which a new file in its place "
                              "would not update")
            .arg(facts.at(0));
    case Step::Read:
        return QStringLiteral("cannot read the file at its name");
    case Step::ReplacedWhileRead:
    case Step::ChangedMeanwhile:
        return QStringLiteral("another program changed it meanwhile");
    case Step::OpenFolder:
        return QStringLiteral("cannot open its folder %1").arg(facts.at(0));
    case Step::LockFolder:
        return QStringLiteral("cannot lock its folder %1").arg(facts.at(0));
    case Step::FolderLockHeld:
        return QStringLiteral("another write in its folder %1 has not ended in %2 s")
            .arg(facts.at(0), facts.at(1));
    case Step::MakeNewFile:
        return QStringLiteral("cannot make a new file in its folder %1").arg(facts.at(0));
    case Step::ReadNewFileOwner:
    case Step::SetMode:
        return QStringLiteral("cannot give the new file mode 0644");
    case Step::ModeDiffers:
        return QStringLiteral("the new file's mode would be %1, not %2")
            .arg(facts.at(1), facts.at(0));
    case Step::WriteNewFile:
    case Step::CloseNewFile:
        return QStringLiteral("cannot write the new file");
    case Step::SetTime:
        return QStringLiteral("cannot set the new file's modification time");
    case Step::SyncNewFile:
        return QStringLiteral("cannot write the new file to disk");
    case Step::Rename:
        return QStringLiteral("cannot put the new file in its place");
    case Step::SyncFolder:
        return QStringLiteral("written, but its folder %1 could not be written to disk")
            .arg(facts.at(0));
    // A manifest's own steps, which a metrics file never takes.
    case Step::VersionNotRead:
    case Step::VersionReadOtherwise:
    case Step::NotJson:
    case Step::NotAnObject:
    case Step::LauncherTwice:
    case Step::LauncherNotAnObject:
    case Step::VersionTwice:
    case Step::EditNotReadBack:
    case Step::OwnerNotGiven:
    case Step::AccessListNotGiven:
    case Step::OwnerDiffers:
        break;
    }
    return QStringLiteral("cannot write it");
}

} // namespace

QString message(const Failure &failure, const QString &path)
{
    QString text = QStringLiteral("cannot write the metrics to %1: %2").arg(path, step(failure));
    if (failure.error != 0)
        text += QStringLiteral(" (%1)").arg(qt_error_string(failure.error));
    return text;
}

} // namespace MetricsFile
