// A file replaced by a new one so that a web server reading it at any moment
// sees the old file or the new one, whole, before a crash and after it.
//
// The new file is written beside the old one, given its owner, group, mode
// and access control list (or the replacement is refused), synced to disk,
// and renamed over it; then the folder is synced, which makes the rename
// itself reach the disk. Its modification time is later than the old one's
// in whole seconds, so that web servers' validators change with every write.
// A symbolic link is followed and stays a link; a hard-linked file, and
// anything that is not a regular file, is refused.
// Replacements of this class in one folder take turns through a lock on the
// folder, and a program that takes no lock (rsync, an editor) and changes the
// file meanwhile keeps its change: the rename happens only while the file at
// the name is still the one that was read.
//
//     FileReplacement file(path);
//     if (const Failure failed = file.open()) ...  // locked, read: file.bytes()
//     if (const Failure failed = file.write(text)) ...  // the new file, beside
//     if (const Failure failed = file.commit()) ...  // in the old one's place
//
// Until it is committed, the new file is removed when the object goes; every
// step's failure leaves the old file as it was.
//
// Given a mode, the new file has that mode whatever the umask and the old
// file, and belongs to the writer: for a file that a reader of another user
// (node_exporter, as prometheus) reads, which no earlier file decides.
#pragma once

#include "writefailure.h"

#include <QByteArray>
#include <QString>

#include <optional>

#include <sys/stat.h>

namespace ManifestWrite {

class FileReplacement
{
public:
    explicit FileReplacement(const QString &path, std::optional<mode_t> mode = std::nullopt);
    ~FileReplacement();
    FileReplacement(const FileReplacement &) = delete;
    FileReplacement &operator=(const FileReplacement &) = delete;

    // Takes the folder's lock and reads what is at the name.
    Failure open();
    // Whether a file is at the name: once open, the one that was read.
    bool exists() const { return existed; }
    // Its bytes, once open.
    const QByteArray &bytes() const { return oldBytes; }

    // Writes `bytes` into a new file beside it, to disk. Once.
    Failure write(const QByteArray &bytes);
    // Puts the new file in the old one's place.
    Failure commit();

private:
    // A descriptor that closes itself.
    class Descriptor
    {
    public:
        Descriptor() = default;
        ~Descriptor();
        Descriptor(const Descriptor &) = delete;
        Descriptor &operator=(const Descriptor &) = delete;

        void reset(int fd);
        int get() const { return fd; }
        // Closes it now, as close() reports a write that the file system kept
        // back until then (NFS does); 0 or -1 with errno.
        int close();

    private:
        int fd = -1;
    };

    Failure resolve();
    Failure lock();
    Failure readOld();
    Failure giveAccess();
    Failure setLaterTime();
    Failure giveMode(int fd, mode_t mode);
    Failure writeOut(const QByteArray &bytes);

    const QString given;
    const std::optional<mode_t> fixedMode;
    // The file replaced: the given name, or where a symbolic link at that
    // name leads, so that the link stays a link.
    QByteArray path;
    QByteArray folderPath;
    QString folderName;
    QByteArray name;

    Descriptor folder;
    bool existed = false;
    struct stat oldStatus = {};
    QByteArray oldBytes;

    Descriptor out;
    QByteArray newPath;
    bool committed = false;
};

} // namespace ManifestWrite
