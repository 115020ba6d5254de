#include "manifestwrite.h"

#include "launcherlog.h"
#include "mainwindow.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QList>

#include <cerrno>
#include <cstdlib>
#include <optional>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace ManifestWrite {

namespace {

// A member of a JSON object in the text: its key and where its value lies.
struct Member
{
    QString key;
    qsizetype keyStart;
    qsizetype valueStart;
    qsizetype valueEnd;
};

// Finds members and values in a text that QJsonDocument has already accepted,
// so it need not diagnose anything.
class Scanner
{
public:
    explicit Scanner(const QByteArray &text)
        : text(text)
    { }

    qsizetype skipSpace(qsizetype at) const
    {
        while (at < text.size()
            && (text[at] == ' ' || text[at] == '\t' || text[at] == '\n' || text[at] == '\r'))
            ++at;
        return at;
    }

    // The end of the value that starts at `at`.
    qsizetype valueEnd(qsizetype at) const
    {
        if (text[at] == '"')
            return stringEnd(at);
        if (text[at] == '{' || text[at] == '[') {
            int depth = 0;
            while (at < text.size()) {
                const char c = text[at];
                if (c == '"') {
                    at = stringEnd(at);
                    continue;
                }
                if (c == '{' || c == '[')
                    ++depth;
                else if ((c == '}' || c == ']') && --depth == 0)
                    return at + 1;
                ++at;
            }
            return at;
        }
        while (at < text.size() && !QByteArrayView(",}] \t\r\n").contains(text[at]))
            ++at;
        return at;
    }

    // The members of the object whose opening brace is at `at`.
    QList<Member> members(qsizetype at) const
    {
        QList<Member> list;
        at = skipSpace(at + 1);
        while (at < text.size() && text[at] == '"') {
            const qsizetype keyEnd = stringEnd(at);
            const QString key = QJsonDocument::fromJson('[' + text.mid(at, keyEnd - at) + ']')
                                    .array()
                                    .at(0)
                                    .toString();
            const qsizetype valueStart = skipSpace(skipSpace(keyEnd) + 1); // past the colon
            const qsizetype end = valueEnd(valueStart);
            list.append({ key, at, valueStart, end });
            at = skipSpace(end);
            if (at < text.size() && text[at] == ',')
                at = skipSpace(at + 1);
        }
        return list;
    }

private:
    qsizetype stringEnd(qsizetype at) const
    {
        for (++at; at < text.size(); ++at) {
            if (text[at] == '\\')
                ++at;
            else if (text[at] == '"')
                return at + 1;
        }
        return at;
    }

    const QByteArray &text;
};

QByteArray jsonString(const QString &text)
{
    const QByteArray array = QJsonDocument(QJsonArray { text }).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

const Member *find(const QList<Member> &members, const QString &key, int *count)
{
    const Member *found = nullptr;
    *count = 0;
    for (const Member &member : members)
        if (member.key == key) {
            found = &member;
            ++*count;
        }
    return found;
}

// `member` put first into the object whose opening brace is at `brace`, with
// the spacing that the object's first member has.
QByteArray insertFirst(
    const QByteArray &text, qsizetype brace, const QList<Member> &members, const QByteArray &member)
{
    if (members.isEmpty())
        return text.left(brace + 1) + member + text.mid(Scanner(text).skipSpace(brace + 1));
    const QByteArray space = text.mid(brace + 1, members.first().keyStart - brace - 1);
    return text.left(brace + 1) + space + member + ',' + text.mid(brace + 1);
}

QString readBack(const QByteArray &text)
{
    LauncherLog quiet;
    return QString::fromStdString(
        MainWindow::VersionText(MainWindow::ParseBody(text.toStdString())));
}

QJsonObject withoutVersion(QJsonObject obj)
{
    QJsonObject launcher = obj.value(QStringLiteral("Launcher")).toObject();
    launcher.remove(QStringLiteral("Version"));
    if (launcher.isEmpty())
        obj.remove(QStringLiteral("Launcher"));
    else
        obj.insert(QStringLiteral("Launcher"), launcher);
    return obj;
}

} // namespace

QString unreadable(const QString &version)
{
    LauncherLog quiet; // the parse's own warning is not the tool's output
    const MainWindow::version value(version.toStdString());
    if (quiet.warnings() > 0)
        return QStringLiteral("\"%1\" is not a version that the launcher reads: it would log "
                              "\"Wrong version format\" and read 0.0.0; give major.minor.patch, "
                              "such as 1.4.2")
            .arg(version);
    const QString read = QString::fromStdString(value.toString());
    if (read != version)
        return QStringLiteral("the launcher would read \"%1\" as %2: write %2").arg(version, read);
    return {};
}

QByteArray withVersion(const QByteArray &text, const QString &version, QString *why)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(text, &error);
    if (!doc.isObject()) {
        *why = error.error != QJsonParseError::NoError
            ? QStringLiteral("it is not JSON (%1 at byte %2)")
                  .arg(error.errorString())
                  .arg(error.offset)
            : QStringLiteral("it is JSON, but not an object");
        return {};
    }
    // Players' launchers read a UTF-8 byte order mark and skip it; it stays.
    const qsizetype start = text.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    const Scanner scanner(text);
    const qsizetype root = scanner.skipSpace(start);
    const QList<Member> members = scanner.members(root);
    const QByteArray value = jsonString(version);
    int count = 0;
    const Member *launcher = find(members, QStringLiteral("Launcher"), &count);
    QByteArray result;
    if (count > 1) {
        *why = QStringLiteral("it has Launcher more than once, and readers differ on which counts");
        return {};
    }
    if (!launcher) {
        result = insertFirst(text, root, members, "\"Launcher\": {\"Version\": " + value + '}');
    } else if (text[launcher->valueStart] != '{') {
        *why = QStringLiteral("its Launcher is not an object; make it one");
        return {};
    } else {
        const QList<Member> inner = scanner.members(launcher->valueStart);
        const Member *old = find(inner, QStringLiteral("Version"), &count);
        if (count > 1) {
            *why = QStringLiteral(
                "its Launcher has Version more than once, and readers differ on which counts");
            return {};
        }
        if (old)
            result = text.left(old->valueStart) + value + text.mid(old->valueEnd);
        else
            result = insertFirst(text, launcher->valueStart, inner, "\"Version\": " + value);
    }
    // What the launcher reads from the result, and every other member, must be
    // exactly as meant.
    const QJsonDocument after = QJsonDocument::fromJson(result);
    if (!after.isObject() || readBack(result) != version
        || withoutVersion(after.object()) != withoutVersion(doc.object())) {
        *why = QStringLiteral("the edited text would not read back as written (a fault of this "
                              "tool); edit it by hand");
        return {};
    }
    return result;
}

namespace {

constexpr int lockWaitMs = 5000;

QString reason(int error)
{
    return qt_error_string(error);
}

// A descriptor that closes itself.
class Descriptor
{
public:
    explicit Descriptor(int fd = -1)
        : fd(fd)
    { }
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;

    int get() const { return fd; }
    // Closes it now, as close() reports a write that the file system kept
    // back until then (NFS does).
    int close()
    {
        const int result = ::close(fd);
        fd = -1;
        return result;
    }

private:
    int fd;
};

// The new file while it is not yet in the manifest's place: removed unless
// it got there.
class NewFile
{
public:
    explicit NewFile(const QByteArray &path)
        : path(path)
    { }
    ~NewFile()
    {
        if (!placed)
            ::unlink(path.constData());
    }
    NewFile(const NewFile &) = delete;
    NewFile &operator=(const NewFile &) = delete;

    void place() { placed = true; }

    const QByteArray path;

private:
    bool placed = false;
};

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

QString owners(uid_t uid, gid_t gid)
{
    return userName(uid) + QLatin1Char(':') + groupName(gid);
}

bool sameFile(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size
        && a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec
        && a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

// Takes the folder's lock that every write of this tool takes, waiting a
// bounded time for one that holds it. A lock on the folder, not on the
// manifest, as the manifest is replaced by another file, and a lock file
// would be a file beside it for the web server to serve. 0, or the error.
int lockFolder(int folder)
{
    QDeadlineTimer deadline(lockWaitMs);
    while (::flock(folder, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK && errno != EINTR)
            return errno;
        if (deadline.hasExpired())
            return EWOULDBLOCK;
        ::usleep(10000);
    }
    return 0;
}

bool writeAll(int fd, const QByteArray &bytes)
{
    const char *at = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, at, std::size_t(left));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        at += written;
        left -= written;
    }
    return true;
}

// The whole file, or an error; a null array for an error.
QByteArray readAll(int fd, int *error)
{
    QByteArray bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            *error = errno;
            return {};
        }
        if (got == 0)
            return bytes.isNull() ? QByteArray("") : bytes;
        bytes.append(buffer, got);
    }
}

QString octal(mode_t mode)
{
    return QString::number(mode, 8).rightJustified(4, QLatin1Char('0'));
}

// Gives `to` the access control list of the file at `from`, if it has one; 0
// or the error.
int copyAccessList(const QByteArray &from, int to)
{
    static const char name[] = "system.posix_acl_access";
    for (;;) {
        const ssize_t size = ::lgetxattr(from.constData(), name, nullptr, 0);
        if (size < 0)
            return errno == ENODATA || errno == ENOTSUP ? 0 : errno;
        QByteArray value(size, Qt::Uninitialized);
        const ssize_t got = ::lgetxattr(from.constData(), name, value.data(), std::size_t(size));
        if (got < 0 && errno == ERANGE)
            continue; // changed in between
        if (got < 0)
            return errno;
        return ::fsetxattr(to, name, value.constData(), std::size_t(got), 0) == 0 ? 0 : errno;
    }
}

mode_t creationMode()
{
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

// The file that the write replaces: the given name, or where a symbolic link
// at that name leads, so that the link stays a link.
struct Target
{
    QByteArray path;
    QByteArray folder;
    QByteArray name;
};

QString target(const QString &given, Target *target)
{
    QByteArray path = QFile::encodeName(given);
    struct stat link;
    if (::lstat(path.constData(), &link) == 0 && S_ISLNK(link.st_mode)) {
        char *resolved = ::realpath(path.constData(), nullptr);
        if (!resolved) {
            const int error = errno;
            char text[4096];
            const ssize_t size = ::readlink(path.constData(), text, sizeof text - 1);
            return QStringLiteral("it is a symbolic link to %1, which cannot be followed (%2)")
                .arg(size < 0 ? QStringLiteral("?") : QFile::decodeName(QByteArray(text, size)),
                    reason(error));
        }
        path = resolved;
        std::free(resolved);
    }
    const qsizetype slash = path.lastIndexOf('/');
    target->path = path;
    target->folder = slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : path.left(slash);
    target->name = path.mid(slash + 1);
    return {};
}

// `text` with control characters (C0, DEL, C1) as \u escapes: a path and the
// old version come from outside and go to a console.
QString shown(const QString &text)
{
    QString out;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 0x20 || (u >= 0x7f && u < 0xa0))
            out += QStringLiteral("\\u%1").arg(int(u), 4, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
}

Result refusal(const QString &path, const QString &why)
{
    return { Outcome::Refused, QStringLiteral("%1 left unchanged: %2").arg(path, why) };
}

// A step that failed, with the system's reason.
Result failure(const QString &path, bool exists, const QString &step, int error)
{
    return { Outcome::Failed,
        QStringLiteral("%1 %2: %3: %4")
            .arg(path, exists ? QStringLiteral("left unchanged") : QStringLiteral("not created"),
                step, reason(error)) };
}

// The file at the manifest's name when the write began.
struct Current
{
    bool exists = false;
    struct stat status = {};
    QByteArray bytes;
};

// Reads what is at the manifest's name. Anything but a regular file is
// refused before it is opened, and it is opened without blocking: a FIFO
// would wait for a writer for ever.
std::optional<Result> readCurrent(const QString &path, const Target &file, Current *current)
{
    current->exists = ::lstat(file.path.constData(), &current->status) == 0;
    if (!current->exists) {
        const int error = errno;
        return error == ENOENT
            ? std::nullopt
            : std::optional(failure(path, true, QStringLiteral("cannot read it"), error));
    }
    const struct stat &status = current->status;
    if (!S_ISREG(status.st_mode))
        return refusal(
            path, QStringLiteral("it is %1, not a regular file").arg(kind(status.st_mode)));
    if (status.st_nlink > 1)
        return refusal(path,
            QStringLiteral("it has %1 hard links (names): a new file in its place would leave the "
                           "other names with the old version; give it one name, or make the "
                           "others symbolic links to it")
                .arg(status.st_nlink));
    const Descriptor old(
        ::open(file.path.constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    struct stat opened;
    if (old.get() < 0 || ::fstat(old.get(), &opened) != 0) {
        const int error = errno;
        return failure(path, true, QStringLiteral("cannot read it"), error);
    }
    if (!sameFile(status, opened))
        return Result { Outcome::Failed,
            QStringLiteral("%1 left unchanged: another program replaced it while it was being "
                           "read; run the write again")
                .arg(path) };
    int error = 0;
    current->bytes = readAll(old.get(), &error);
    if (current->bytes.isNull())
        return failure(path, true, QStringLiteral("cannot read it"), error);
    return std::nullopt;
}

// Gives the new file `fd` the old one's owner, group, mode and access control
// list (a new manifest: the mode that the umask leaves), or says why not.
std::optional<Result> giveAccess(
    const QString &path, const Target &file, const Current &current, int fd)
{
    const struct stat &old = current.status;
    struct stat made;
    if (::fstat(fd, &made) != 0) {
        const int error = errno;
        return failure(
            path, current.exists, QStringLiteral("cannot read the new file's owner"), error);
    }
    // The owner first: changing it clears the set-user-ID and set-group-ID
    // bits that the mode sets next.
    if (current.exists && (made.st_uid != old.st_uid || made.st_gid != old.st_gid)
        && ::fchown(fd, old.st_uid, old.st_gid) != 0) {
        const int error = errno;
        return refusal(path,
            QStringLiteral("it belongs to %1, a new file in its place would belong to %2, and "
                           "this user may not give it the old owner (%3); a web server that "
                           "reads it as %1 might no longer read it: write it as its owner or as "
                           "root")
                .arg(owners(old.st_uid, old.st_gid), owners(made.st_uid, made.st_gid),
                    reason(error)));
    }
    const mode_t mode = current.exists ? old.st_mode & 07777 : creationMode();
    if (::fchmod(fd, mode) != 0) {
        const int error = errno;
        return failure(
            path, current.exists, QStringLiteral("cannot set the new file's mode"), error);
    }
    // An access control list says who else may read it (setfacl -m
    // u:www-data:r); it goes after the mode, which it changes.
    if (current.exists) {
        const int error = copyAccessList(file.path, fd);
        if (error != 0)
            return refusal(path,
                QStringLiteral("it has an access control list, which the new file cannot be "
                               "given (%1), so a web server that it lets read the file might no "
                               "longer read it")
                    .arg(reason(error)));
    }
    if (::fstat(fd, &made) != 0) {
        const int error = errno;
        return failure(
            path, current.exists, QStringLiteral("cannot read the new file's owner"), error);
    }
    if (current.exists && (made.st_uid != old.st_uid || made.st_gid != old.st_gid))
        return refusal(path,
            QStringLiteral("it belongs to %1, and the new file would belong to %2")
                .arg(owners(old.st_uid, old.st_gid), owners(made.st_uid, made.st_gid)));
    if ((made.st_mode & 07777) != mode)
        return refusal(path,
            QStringLiteral("its mode is %1, and the new file's would be %2")
                .arg(octal(mode), octal(made.st_mode & 07777)));
    return std::nullopt;
}

// Writes `text` into the new file and closes it. Every step reports its own
// failure: a write, the sync that makes the data reach the disk (where a full
// disk can show only then), the close.
std::optional<Result> writeOut(
    const QString &path, bool exists, Descriptor &out, const QByteArray &text)
{
    int error = 0;
    QString step;
    if (!writeAll(out.get(), text)) {
        error = errno;
        step = QStringLiteral("cannot write the new file");
    } else if (::fsync(out.get()) != 0) {
        error = errno;
        step = QStringLiteral("cannot write the new file to disk");
    } else if (out.close() != 0) {
        error = errno;
        step = QStringLiteral("cannot write the new file");
    } else {
        return std::nullopt;
    }
    return failure(path, exists, step, error);
}

Result replace(const QString &version, const QString &path)
{
    const QString cannot = unreadable(version);
    if (!cannot.isEmpty())
        return refusal(path, cannot);
    Target file;
    const QString unfollowed = target(path, &file);
    if (!unfollowed.isEmpty())
        return refusal(path, unfollowed);

    // Until the lock is held, only for the messages.
    struct stat seen;
    const bool seenThere = ::lstat(file.path.constData(), &seen) == 0 || errno != ENOENT;
    const QString folderName = QFile::decodeName(file.folder);
    const Descriptor folder(::open(file.folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() < 0) {
        const int error = errno;
        return failure(
            path, seenThere, QStringLiteral("cannot open its folder %1").arg(folderName), error);
    }
    const int locked = lockFolder(folder.get());
    if (locked == EWOULDBLOCK)
        return { Outcome::Failed,
            QStringLiteral("%1 left unchanged: another write in its folder %2 has not ended in "
                           "%3 s; run this one again when it has")
                .arg(path, folderName)
                .arg(lockWaitMs / 1000) };
    if (locked != 0)
        return failure(path, seenThere,
            QStringLiteral("cannot lock its folder %1 against other writes at the same moment")
                .arg(folderName),
            locked);

    Current current;
    if (const std::optional<Result> stop = readCurrent(path, file, &current))
        return *stop;
    QByteArray text;
    QString was;
    if (current.exists) {
        QString why;
        text = withVersion(current.bytes, version, &why);
        if (text.isEmpty())
            return refusal(path, why);
        was = readBack(current.bytes);
    } else {
        text = "{\n    \"Launcher\": {\n        \"Version\": " + jsonString(version)
            + "\n    }\n}\n";
    }

    // The new file, beside the old one so that the rename stays in one file
    // system; hidden, so that a listing of the folder does not show it.
    QByteArray pattern = file.folder + "/." + file.name + ".XXXXXX";
    Descriptor out(::mkostemp(pattern.data(), O_CLOEXEC));
    if (out.get() < 0) {
        const int error = errno;
        return failure(path, current.exists,
            QStringLiteral("cannot make a new file in its folder %1").arg(folderName), error);
    }
    NewFile created(pattern);
    if (const std::optional<Result> stop = giveAccess(path, file, current, out.get()))
        return *stop;
    if (const std::optional<Result> stop = writeOut(path, current.exists, out, text))
        return *stop;

    // Writers that do not take the lock: what was read must still be there.
    struct stat now;
    const bool stillThere = ::lstat(file.path.constData(), &now) == 0;
    if (stillThere != current.exists || (current.exists && !sameFile(current.status, now)))
        return { Outcome::Failed,
            QStringLiteral("%1 not written: another program changed it meanwhile, and its "
                           "change is kept; run the write again")
                .arg(path) };
    if (::rename(created.path.constData(), file.path.constData()) != 0) {
        const int error = errno;
        return failure(
            path, current.exists, QStringLiteral("cannot put the new file in its place"), error);
    }
    created.place();
    // The rename itself reaches the disk only with the folder.
    if (::fsync(folder.get()) != 0) {
        const int error = errno;
        return { Outcome::Failed,
            QStringLiteral("%1: Launcher.Version \"%2\" written, but its folder %3 could not be "
                           "written to disk (%4): after a crash it may hold the old file")
                .arg(path, version, folderName, reason(error)) };
    }
    return { Outcome::Written,
        was.isNull()
            ? QStringLiteral("%1: created, Launcher.Version \"%2\"").arg(path, version)
            : QStringLiteral("%1: Launcher.Version \"%2\", was \"%3\"").arg(path, version, was) };
}

} // namespace

Result write(const QString &version, const QString &path)
{
    const Result result = replace(version, path);
    return { result.outcome, shown(result.message) };
}

} // namespace ManifestWrite
