// What this process holds, read from /proc (Linux): open descriptors,
// threads, resident memory now and at its peak.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QString>
#include <QtGlobal>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace ProcessResources {

inline int entriesIn(const char *dir)
{
    return int(QDir(QLatin1String(dir)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size());
}

// The listing holds a descriptor of its own while it reads, so the figure is
// one more than the process holds otherwise; compare figures, not counts.
inline int descriptors()
{
    return entriesIn("/proc/self/fd");
}

inline int threads()
{
    return entriesIn("/proc/self/task");
}

// A field of /proc/self/status in KiB (VmRSS, VmHWM), or -1. Windows has
// no /proc (what a Windows build under Wine would find there is not its own
// figure), so the Windows build of the tests reports no memory.
inline qint64 statusKiB(const char *field)
{
#ifdef Q_OS_WIN
    Q_UNUSED(field);
#else
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray prefix = QByteArray(field) + ':';
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(prefix)) {
            const QList<QByteArray> words = line.mid(prefix.size()).simplified().split(' ');
            return words.value(0).toLongLong();
        }
    }
#endif
    return -1;
}

inline qint64 residentKiB()
{
    return statusKiB("VmRSS");
}

inline qint64 peakResidentKiB()
{
    return statusKiB("VmHWM");
}

// Whether a mapped file of this process has `name` in its path.
inline bool mapsContain(const char *name)
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(name);
}

// Starts the peak (VmHWM) again from the current resident size. False where
// the kernel does not allow it.
inline bool resetPeak()
{
    QFile clearRefs(QStringLiteral("/proc/self/clear_refs"));
    return clearRefs.open(QIODevice::WriteOnly) && clearRefs.write("5") == 1;
}

// Gives freed heap pages back to the system, so that the resident size
// counts memory in use rather than free blocks the allocator keeps.
inline void returnFreeHeap()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

} // namespace ProcessResources
