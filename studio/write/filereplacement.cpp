#include "filereplacement.h"

#include <QDeadlineTimer>
#include <QFile>

#include <cerrno>
#include <cstdlib>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

namespace ManifestWrite {

namespace {

constexpr int lockWaitMs = 5000;

QString kind(mode_t mode)
{
    if (S_ISDIR(mode))
        return QStringLiteral("a folder");
    if (S_ISFIFO(mode))
        return QStringLiteral("a FIFO");
    if (S_ISCHR(mode))
        return QStringLiteral("a character device");
    if (S_ISBLK(mode))
        return QStringLiteral("a block device");
    if (S_ISSOCK(mode))
        return QStringLiteral("a socket");
    if (S_ISLNK(mode))
        return QStringLiteral("a symbolic link");
    return QStringLiteral("not a regular file");
}

QString userName(uid_t uid)
{
    const passwd *entry = ::getpwuid(uid);
    return entry ? QString::fromLocal8Bit(entry->pw_name) : QString::number(uid);
}

QString groupName(gid_t gid)
{
    const group *entry = ::getgrgid(gid);
    return entry ? QString::fromLocal8Bit(entry->gr_name) : QString::number(gid);
}

QString owners(const struct stat &status)
{
    return userName(status.st_uid) + QLatin1Char(':') + groupName(status.st_gid);
}

QString octal(mode_t mode)
{
    return QString::number(mode, 8).rightJustified(4, QLatin1Char('0'));
}

bool sameOwners(const struct stat &a, const struct stat &b)
{
    return a.st_uid == b.st_uid && a.st_gid == b.st_gid;
}

bool sameFile(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size
        && a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec
        && a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

Failure writeAll(int fd, const QByteArray &bytes)
{
    const char *at = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, at, std::size_t(left));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return Failure::failed(Step::WriteNewFile, errno);
        }
        at += written;
        left -= written;
    }
    return {};
}

Failure readAll(int fd, QByteArray *bytes)
{
    char buffer[65536];
    *bytes = QByteArray("");
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return Failure::failed(Step::Read, errno);
        }
        if (got == 0)
            return {};
        bytes->append(buffer, got);
    }
}

// Gives `to` the access control list of the file at `from`, if it has one.
Failure copyAccessList(const QByteArray &from, int to)
{
    static const char name[] = "system.posix_acl_access";
    for (;;) {
        const ssize_t size = ::lgetxattr(from.constData(), name, nullptr, 0);
        if (size < 0) {
            if (errno == ENODATA || errno == ENOTSUP)
                return {};
            return Failure::refused(Step::AccessListNotGiven, {}, errno);
        }
        QByteArray value(size, Qt::Uninitialized);
        const ssize_t got = ::lgetxattr(from.constData(), name, value.data(), std::size_t(size));
        if (got < 0 && errno == ERANGE)
            continue; // changed in between
        if (got < 0 || ::fsetxattr(to, name, value.constData(), std::size_t(got), 0) != 0)
            return Failure::refused(Step::AccessListNotGiven, {}, errno);
        return {};
    }
}

mode_t creationMode()
{
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

} // namespace

FileReplacement::Descriptor::~Descriptor()
{
    if (fd >= 0)
        ::close(fd);
}

void FileReplacement::Descriptor::reset(int descriptor)
{
    if (fd >= 0)
        ::close(fd);
    fd = descriptor;
}

int FileReplacement::Descriptor::close()
{
    const int result = ::close(fd);
    fd = -1;
    return result;
}

FileReplacement::FileReplacement(const QString &path, std::optional<mode_t> mode)
    : given(path)
    , fixedMode(mode)
{ }

FileReplacement::~FileReplacement()
{
    if (!newPath.isEmpty() && !committed)
        ::unlink(newPath.constData());
}

Failure FileReplacement::open()
{
    if (const Failure failed = resolve())
        return failed;
    // Until the lock is held, only for the messages.
    struct stat seen;
    existed = ::lstat(path.constData(), &seen) == 0 || errno != ENOENT;
    folder.reset(::open(folderPath.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() < 0)
        return Failure::failed(Step::OpenFolder, errno, { folderName });
    if (const Failure failed = lock())
        return failed;
    return readOld();
}

Failure FileReplacement::resolve()
{
    path = QFile::encodeName(given);
    struct stat link;
    if (::lstat(path.constData(), &link) == 0 && S_ISLNK(link.st_mode)) {
        char *resolved = ::realpath(path.constData(), nullptr);
        if (!resolved) {
            const int error = errno;
            char text[4096];
            const ssize_t size = ::readlink(path.constData(), text, sizeof text - 1);
            return Failure::refused(Step::LinkNotFollowed,
                { size < 0 ? QStringLiteral("?") : QFile::decodeName(QByteArray(text, size)) },
                error);
        }
        path = resolved;
        std::free(resolved);
    }
    const qsizetype slash = path.lastIndexOf('/');
    folderPath = slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : path.left(slash);
    folderName = QFile::decodeName(folderPath);
    name = path.mid(slash + 1);
    return {};
}

// Takes the folder's lock that every replacement takes, waiting a bounded
// time for one that holds it. A lock on the folder, not on the file, as the
// file is replaced by another one, and a lock file would be a file beside it
// for the web server to serve.
Failure FileReplacement::lock()
{
    QDeadlineTimer deadline(lockWaitMs);
    while (::flock(folder.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK && errno != EINTR)
            return Failure::failed(Step::LockFolder, errno, { folderName });
        if (deadline.hasExpired())
            return Failure::failed(
                Step::FolderLockHeld, 0, { folderName, QString::number(lockWaitMs / 1000) });
        ::usleep(10000);
    }
    return {};
}

// Reads what is at the name. Anything but a regular file is refused before it
// is opened, and it is opened without blocking: a FIFO would wait for a
// writer for ever.
Failure FileReplacement::readOld()
{
    existed = ::lstat(path.constData(), &oldStatus) == 0;
    if (!existed) {
        existed = errno != ENOENT;
        return existed ? Failure::failed(Step::Read, errno) : Failure();
    }
    if (!S_ISREG(oldStatus.st_mode))
        return Failure::refused(Step::NotARegularFile, { kind(oldStatus.st_mode) });
    if (oldStatus.st_nlink > 1)
        return Failure::refused(Step::HardLinks, { QString::number(oldStatus.st_nlink) });
    Descriptor old;
    old.reset(::open(path.constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    struct stat opened;
    if (old.get() < 0 || ::fstat(old.get(), &opened) != 0)
        return Failure::failed(Step::Read, errno);
    if (!sameFile(oldStatus, opened))
        return Failure::failed(Step::ReplacedWhileRead, 0);
    return readAll(old.get(), &oldBytes);
}

Failure FileReplacement::write(const QByteArray &bytes)
{
    // Beside the old file so that the rename stays in one file system;
    // hidden, so that a listing of the folder does not show it.
    QByteArray pattern = folderPath + "/." + name + ".XXXXXX";
    out.reset(::mkostemp(pattern.data(), O_CLOEXEC));
    if (out.get() < 0)
        return Failure::failed(Step::MakeNewFile, errno, { folderName });
    newPath = pattern;
    if (const Failure failed = giveAccess())
        return failed;
    return writeOut(bytes);
}

// Gives the new file the old one's owner, group, mode and access control
// list (no old file: the mode that the umask leaves), or says why not.
Failure FileReplacement::giveAccess()
{
    const int fd = out.get();
    if (fixedMode)
        return giveMode(fd, *fixedMode);
    struct stat made;
    if (::fstat(fd, &made) != 0)
        return Failure::failed(Step::ReadNewFileOwner, errno);
    // The owner first: changing it clears the set-user-ID and set-group-ID
    // bits that the mode sets next.
    if (existed && !sameOwners(made, oldStatus)
        && ::fchown(fd, oldStatus.st_uid, oldStatus.st_gid) != 0)
        return Failure::refused(Step::OwnerNotGiven, { owners(oldStatus), owners(made) }, errno);
    const mode_t mode = existed ? oldStatus.st_mode & 07777 : creationMode();
    if (::fchmod(fd, mode) != 0)
        return Failure::failed(Step::SetMode, errno);
    // An access control list says who else may read it (setfacl -m
    // u:www-data:r); it goes after the mode, which it changes.
    if (existed)
        if (const Failure failed = copyAccessList(path, fd))
            return failed;
    if (::fstat(fd, &made) != 0)
        return Failure::failed(Step::ReadNewFileOwner, errno);
    if (existed && !sameOwners(made, oldStatus))
        return Failure::refused(Step::OwnerDiffers, { owners(oldStatus), owners(made) });
    if ((made.st_mode & 07777) != mode)
        return Failure::refused(Step::ModeDiffers, { octal(mode), octal(made.st_mode & 07777) });
    return {};
}

// Web servers make a file's ETag and Last-Modified of its size and its
// modification time in whole seconds (nginx, Apache), and a cache that
// revalidates its copy with them and gets 304 Not Modified keeps the old
// body. Two writes of the same size within one second would look the same,
// so the new file's time is the clock's, or one second past the old file's
// where the clock is not yet later.
Failure FileReplacement::setLaterTime()
{
    if (!existed)
        return {};
    timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    if (now.tv_sec > oldStatus.st_mtim.tv_sec)
        return {};
    const timespec times[2] = { { 0, UTIME_OMIT }, { oldStatus.st_mtim.tv_sec + 1, 0 } };
    if (::futimens(out.get(), times) != 0)
        return Failure::failed(Step::SetTime, errno);
    return {};
}

Failure FileReplacement::giveMode(int fd, mode_t mode)
{
    struct stat made;
    if (::fchmod(fd, mode) != 0)
        return Failure::failed(Step::SetMode, errno);
    if (::fstat(fd, &made) != 0)
        return Failure::failed(Step::ReadNewFileOwner, errno);
    if ((made.st_mode & 07777) != mode)
        return Failure::refused(Step::ModeDiffers, { octal(mode), octal(made.st_mode & 07777) });
    return {};
}

// Every step reports its own failure: a write, the sync that makes the data
// reach the disk (where a full disk can show only then), the close.
Failure FileReplacement::writeOut(const QByteArray &bytes)
{
    if (const Failure failed = writeAll(out.get(), bytes))
        return failed;
    if (const Failure failed = setLaterTime())
        return failed;
    if (::fsync(out.get()) != 0)
        return Failure::failed(Step::SyncNewFile, errno);
    if (out.close() != 0)
        return Failure::failed(Step::CloseNewFile, errno);
    return {};
}

Failure FileReplacement::commit()
{
    // Writers that do not take the lock: what was read must still be there.
    struct stat now;
    const bool stillThere = ::lstat(path.constData(), &now) == 0;
    if (stillThere != existed || (existed && !sameFile(oldStatus, now)))
        return Failure::failed(Step::ChangedMeanwhile, 0);
    if (::rename(newPath.constData(), path.constData()) != 0)
        return Failure::failed(Step::Rename, errno);
    committed = true;
    // The rename itself reaches the disk only with the folder.
    if (::fsync(folder.get()) != 0)
        return Failure::failed(Step::SyncFolder, errno, { folderName });
    return {};
}

} // namespace ManifestWrite
