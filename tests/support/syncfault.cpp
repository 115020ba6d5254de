// syncfault: a library that a test preloads into a program (LD_PRELOAD) to see
// its syncs and renames, to make a sync fail as a failing disk makes it fail,
// and to let another program change a file at the moment that the program
// syncs one. Set in the program's environment:
//
//   SYNCFAULT_LOG=<file>           a line per call, appended in the order of
//                                  the calls: "fsync file <path>", "fsync
//                                  folder <path>" (fdatasync likewise, "other"
//                                  for anything else), "rename <from> <to>",
//                                  with absolute paths; " failed" ends the
//                                  line of a call that failed
//   SYNCFAULT_FAIL=file|folder     every sync of a regular file, or of a
//                                  folder, fails without syncing, with
//   SYNCFAULT_ERRNO=<number>       this error (EIO when not given)
//   SYNCFAULT_MEANWHILE=<command>  run by /bin/sh, without this library, just
//                                  before the first sync of a regular file;
//                                  the log says "meanwhile exit <status>"
//   SYNCFAULT_MEANWHILE_AT=open    the command runs instead just before the
//                                  first open that does not follow a link
//                                  (O_NOFOLLOW), as a reader that makes sure
//                                  of what it opens makes it
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

template <typename Function> Function next(const char *name)
{
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

std::string linkTarget(const std::string &link)
{
    char target[PATH_MAX];
    const ssize_t size = ::readlink(link.c_str(), target, sizeof target);
    return size < 0 ? std::string() : std::string(target, std::size_t(size));
}

std::string pathOf(int fd)
{
    return linkTarget("/proc/self/fd/" + std::to_string(fd));
}

// `path` as given relative to the folder `dirfd`, absolute: its folder
// resolved, its last part as it is (a rename's source is gone afterwards).
std::string absolute(int dirfd, const char *path)
{
    std::string full = path;
    if (path[0] != '/')
        full = (dirfd == AT_FDCWD ? linkTarget("/proc/self/cwd") : pathOf(dirfd)) + '/' + full;
    const std::size_t slash = full.rfind('/');
    char folder[PATH_MAX];
    const std::string parent = slash == 0 ? "/" : full.substr(0, slash);
    if (!::realpath(parent.c_str(), folder))
        return full;
    return (std::strcmp(folder, "/") == 0 ? "" : folder) + full.substr(slash);
}

void log(const std::string &line)
{
    const char *file = std::getenv("SYNCFAULT_LOG");
    if (!file)
        return;
    const int saved = errno;
    const int fd = ::open(file, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0) {
        const std::string text = line + '\n';
        if (::write(fd, text.data(), text.size()) < 0) { }
        ::close(fd);
    }
    errno = saved;
}

const char *kindOf(int fd)
{
    struct stat status;
    if (::fstat(fd, &status) != 0)
        return "other";
    return S_ISREG(status.st_mode) ? "file" : S_ISDIR(status.st_mode) ? "folder" : "other";
}

// The command of SYNCFAULT_MEANWHILE, once, at the `moment` it is set for.
void meanwhile(const char *moment)
{
    const char *command = std::getenv("SYNCFAULT_MEANWHILE");
    const char *at = std::getenv("SYNCFAULT_MEANWHILE_AT");
    if (!command || std::strcmp(at ? at : "sync", moment) != 0)
        return;
    const std::string text = command;
    ::unsetenv("SYNCFAULT_MEANWHILE");
    ::unsetenv("LD_PRELOAD");
    const int status = std::system(text.c_str());
    log("meanwhile exit "
        + std::to_string(status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1));
}

int sync(const char *call, int fd, int (*real)(int))
{
    const char *kind = kindOf(fd);
    if (std::strcmp(kind, "file") == 0)
        meanwhile("sync");
    const std::string line = std::string(call) + ' ' + kind + ' ' + pathOf(fd);
    const char *fail = std::getenv("SYNCFAULT_FAIL");
    if (fail && std::strcmp(fail, kind) == 0) {
        const char *error = std::getenv("SYNCFAULT_ERRNO");
        log(line + " failed");
        errno = error ? std::atoi(error) : EIO;
        return -1;
    }
    const int result = real(fd);
    log(result == 0 ? line : line + " failed");
    return result;
}

int opened(const char *path, int flags, va_list args, int (*real)(const char *, int, ...))
{
    // The mode is there only for calls that may create a file.
    const mode_t mode = (flags & (O_CREAT | O_TMPFILE)) ? va_arg(args, mode_t) : 0;
    if (flags & O_NOFOLLOW)
        meanwhile("open");
    return real(path, flags, mode);
}

int renamed(int result, int fromDir, const char *from, int toDir, const char *to)
{
    const int saved = errno;
    log("rename " + absolute(fromDir, from) + ' ' + absolute(toDir, to)
        + (result == 0 ? "" : " failed"));
    errno = saved;
    return result;
}

} // namespace

extern "C" {

int fsync(int fd)
{
    static const auto real = next<int (*)(int)>("fsync");
    return sync("fsync", fd, real);
}

int fdatasync(int fd)
{
    static const auto real = next<int (*)(int)>("fdatasync");
    return sync("fdatasync", fd, real);
}

int open(const char *path, int flags, ...)
{
    static const auto real = next<int (*)(const char *, int, ...)>("open");
    va_list args;
    va_start(args, flags);
    const int fd = opened(path, flags, args, real);
    va_end(args);
    return fd;
}

int open64(const char *path, int flags, ...)
{
    static const auto real = next<int (*)(const char *, int, ...)>("open64");
    va_list args;
    va_start(args, flags);
    const int fd = opened(path, flags, args, real);
    va_end(args);
    return fd;
}

int rename(const char *from, const char *to)
{
    static const auto real = next<int (*)(const char *, const char *)>("rename");
    return renamed(real(from, to), AT_FDCWD, from, AT_FDCWD, to);
}

int renameat(int fromDir, const char *from, int toDir, const char *to)
{
    static const auto real = next<int (*)(int, const char *, int, const char *)>("renameat");
    return renamed(real(fromDir, from, toDir, to), fromDir, from, toDir, to);
}

int renameat2(int fromDir, const char *from, int toDir, const char *to, unsigned int flags)
{
    static const auto real
        = next<int (*)(int, const char *, int, const char *, unsigned int)>("renameat2");
    return renamed(real(fromDir, from, toDir, to, flags), fromDir, from, toDir, to);
}

} // extern "C"
