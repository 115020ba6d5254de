#include "manifestwrite.h"

#include "filereplacement.h"
#include "manifestedit.h"
#include "showntext.h"

namespace ManifestWrite {

namespace {

Failure writeVersion(FileReplacement &file, const QString &version)
{
    if (const Failure failed = unreadable(version))
        return failed;
    if (const Failure failed = file.open())
        return failed;
    QByteArray text = newManifest(version);
    if (file.exists())
        if (const Failure failed = withVersion(file.bytes(), version, &text))
            return failed;
    if (const Failure failed = file.write(text))
        return failed;
    return file.commit();
}

// Every message of a write that did not end as meant, one for each step
// that can stop it: a refusal ("left unchanged" and why), the system failing
// at a step (that step, and the system's reason), or a step with words of
// its own. No default: a step without a message does not compile silently.
QString message(const Failure &failure, const QString &path, const QString &version, bool existed)
{
    const QStringList &facts = failure.facts;
    const QString reason = qt_error_string(failure.error);
    const auto refused = [&](const QString &why) {
        return QStringLiteral("%1 left unchanged: %2").arg(path, why);
    };
    const auto failed = [&](const QString &step) {
        return QStringLiteral("%1 %2: %3: %4")
            .arg(path, existed ? QStringLiteral("left unchanged") : QStringLiteral("not created"),
                step, reason);
    };
    switch (failure.step) {
    case Step::None:
        break;
    case Step::VersionNotRead:
        return refused(QStringLiteral("\"%1\" is not a version that the launcher reads: it would "
                                      "log \"Wrong version format\" and read 0.0.0; give "
                                      "major.minor.patch, such as 1.4.2")
                           .arg(version));
    case Step::VersionReadOtherwise:
        return refused(QStringLiteral("the launcher would read \"%1\" as %2: write %2")
                           .arg(version, facts.at(0)));
    case Step::NotJson:
        return refused(
            QStringLiteral("it is not JSON (%1 at byte %2)").arg(facts.at(0), facts.at(1)));
    case Step::NotAnObject:
        return refused(QStringLiteral("it is JSON, but not an object"));
    case Step::LauncherTwice:
        return refused(
            QStringLiteral("it has Launcher more than once, and readers differ on which counts"));
    case Step::LauncherNotAnObject:
        return refused(QStringLiteral("its Launcher is not an object; make it one"));
    case Step::VersionTwice:
        return refused(QStringLiteral(
            "its Launcher has Version more than once, and readers differ on which counts"));
    case Step::EditNotReadBack:
        return refused(QStringLiteral("the edited text would not read back as written (a fault "
                                      "of this tool); edit it by hand"));
    case Step::LinkNotFollowed:
        return refused(QStringLiteral("it is a symbolic link to %1, which cannot be followed (%2)")
                           .arg(facts.at(0), reason));
    case Step::NotARegularFile:
        return refused(QStringLiteral("it is %1, not a regular file").arg(facts.at(0)));
    case Step::HardLinks:
        return refused(QStringLiteral("it has %1 hard links (names): a new file in its place "
                                      "would leave the other names with the old version; give "
                                      "it one name, or make the others symbolic links to it")
                           .arg(facts.at(0)));
    case Step::Read:
        return failed(QStringLiteral("cannot read it"));
    case Step::ReplacedWhileRead:
        return QStringLiteral("%1 left unchanged: another program replaced it while it was being "
                              "read; run the write again")
            .arg(path);
    case Step::OpenFolder:
        return failed(QStringLiteral("cannot open its folder %1").arg(facts.at(0)));
    case Step::LockFolder:
        return failed(
            QStringLiteral("cannot lock its folder %1 against other writes at the same moment")
                .arg(facts.at(0)));
    case Step::FolderLockHeld:
        return QStringLiteral("%1 left unchanged: another write in its folder %2 has not ended in "
                              "%3 s; run this one again when it has")
            .arg(path, facts.at(0), facts.at(1));
    case Step::MakeNewFile:
        return failed(QStringLiteral("cannot make a new file in its folder %1").arg(facts.at(0)));
    case Step::ReadNewFileOwner:
        return failed(QStringLiteral("cannot read the new file's owner"));
    case Step::OwnerNotGiven:
        return refused(QStringLiteral("it belongs to %1, a new file in its place would belong to "
                                      "%2, and this user may not give it the old owner (%3); a "
                                      "web server that reads it as %1 might no longer read it: "
                                      "write it as its owner or as root")
                           .arg(facts.at(0), facts.at(1), reason));
    case Step::SetMode:
        return failed(QStringLiteral("cannot set the new file's mode"));
    case Step::AccessListNotGiven:
        return refused(QStringLiteral("it has an access control list, which the new file cannot "
                                      "be given (%1), so a web server that it lets read the file "
                                      "might no longer read it")
                           .arg(reason));
    case Step::OwnerDiffers:
        return refused(QStringLiteral("it belongs to %1, and the new file would belong to %2")
                           .arg(facts.at(0), facts.at(1)));
    case Step::ModeDiffers:
        return refused(QStringLiteral("its mode is %1, and the new file's would be %2")
                           .arg(facts.at(0), facts.at(1)));
    case Step::WriteNewFile:
    case Step::CloseNewFile:
        return failed(QStringLiteral("cannot write the new file"));
    case Step::SetTime:
        return failed(QStringLiteral("cannot set the new file's modification time"));
    case Step::SyncNewFile:
        return failed(QStringLiteral("cannot write the new file to disk"));
    case Step::ChangedMeanwhile:
        return QStringLiteral("%1 not written: another program changed it meanwhile, and its "
                              "change is kept; run the write again")
            .arg(path);
    case Step::Rename:
        return failed(QStringLiteral("cannot put the new file in its place"));
    case Step::SyncFolder:
        return QStringLiteral("%1: Launcher.Version \"%2\" written, but its folder %3 could not be "
                              "written to disk (%4): after a crash it may hold the old file")
            .arg(path, version, facts.at(0), reason);
    }
    return {};
}

QString written(const FileReplacement &file, const QString &path, const QString &version)
{
    if (!file.exists())
        return QStringLiteral("%1: created, Launcher.Version \"%2\"").arg(path, version);
    return QStringLiteral("%1: Launcher.Version \"%2\", was \"%3\"")
        .arg(path, version, versionRead(file.bytes()));
}

} // namespace

Result write(const QString &version, const QString &path)
{
    FileReplacement file(path);
    const Failure failed = writeVersion(file, version);
    // A path and the old version come from outside and go to a console.
    return { failed.outcome,
        ShownText::shown(failed ? message(failed, path, version, file.exists())
                                : written(file, path, version)) };
}

} // namespace ManifestWrite
