// orlenna-manifest check --metrics FILE on real files, as node_exporter's
// textfile collector reads them: the real tool, in a private mount namespace
// with a small tmpfs to fill (testing/smallfs.sh). The host checked refuses
// every connection, which makes a quick check of a known state (CRITICAL).
// What is tested is the file: replaced whole, mode 0644 whatever the umask,
// its new file never named *.prom, and, where it cannot be written, the old
// one left as it was, with the check UNKNOWN.
#include "toolrun.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <cerrno>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString url = QStringLiteral("https://127.0.0.1:1/manifesto/index.json");

using ToolRun::Run;

Run check(const QStringList &more)
{
    return ToolRun::run(
        QStringLiteral(ORLENNA_MANIFEST), QStringList { QStringLiteral("check"), url } + more);
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList entries(const QString &dir)
{
    return QDir(dir).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

mode_t modeOf(const QString &path)
{
    struct stat status;
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_mode & 07777 : 0;
}

// A whole exposition, as the tool writes one: HELP first, the last metric's
// series last, a final line feed.
bool whole(const QByteArray &bytes)
{
    return bytes.startsWith("# HELP orlenna_manifest_state ") && bytes.endsWith("\n")
        && bytes.contains("\norlenna_manifest_last_check_timestamp_seconds{");
}

// Fills the file system of `folder` to its last block; false when it cannot.
bool fill(const QString &folder)
{
    const QByteArray path = QFile::encodeName(folder + QStringLiteral("/filler"));
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const QByteArray chunk(65536, 'f');
    for (qsizetype piece = chunk.size(); piece > 0; piece /= 2) {
        while (::write(fd, chunk.constData(), std::size_t(piece)) > 0) { }
        if (errno != ENOSPC)
            break;
    }
    const bool full = errno == ENOSPC;
    ::close(fd);
    return full;
}

// The names made in a folder (created, or renamed into it), as inotify
// reports them.
class NamesMade
{
public:
    explicit NamesMade(const QString &dir)
        : fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        if (fd >= 0)
            ::inotify_add_watch(fd, QFile::encodeName(dir).constData(), IN_CREATE | IN_MOVED_TO);
    }
    ~NamesMade()
    {
        if (fd >= 0)
            ::close(fd);
    }
    bool valid() const { return fd >= 0; }
    QStringList read()
    {
        QStringList names;
        alignas(inotify_event) char buffer[65536];
        ssize_t got;
        while ((got = ::read(fd, buffer, sizeof buffer)) > 0)
            for (char *at = buffer; at < buffer + got;) {
                const auto *event = reinterpret_cast<const inotify_event *>(at);
                if (event->len > 0)
                    names << QFile::decodeName(event->name);
                at += sizeof(inotify_event) + event->len;
            }
        return names;
    }

private:
    int fd;
};

// Sets the umask for a scope; the tool inherits it.
class Umask
{
public:
    explicit Umask(mode_t mask)
        : old(::umask(mask))
    { }
    ~Umask() { ::umask(old); }

private:
    mode_t old;
};

} // namespace

class tst_MetricsFile : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void metricsToStandardOutput();
    void newFileInTheOldOnesPlace();
    void readerNeverSeesItMissingOrHalfWritten();
    void unwritableLeavesTheOldFile_data();
    void unwritableLeavesTheOldFile();

private:
    QTemporaryDir scratch;
    QString smallfs;
};

void tst_MetricsFile::initTestCase()
{
    QVERIFY(scratch.isValid());
    smallfs = qEnvironmentVariable("LAUNCHER_SMALLFS");
}

// Instead of the plugin's output, with the check's exit status.
void tst_MetricsFile::metricsToStandardOutput()
{
    const Run run = check({ QStringLiteral("--metrics"), QStringLiteral("-") });
    QVERIFY2(whole(run.out), run.out.constData());
    QVERIFY2(run.out.contains(
                 QStringLiteral("\norlenna_manifest_state{url=\"%1\"} 2\n").arg(url).toUtf8()),
        run.out.constData());
    QCOMPARE(run.exitCode, 2);
}

// 0644 under any umask, over an old file of another mode; the new file made
// beside it under a name that the collector never reads; nothing left.
void tst_MetricsFile::newFileInTheOldOnesPlace()
{
    const QString dir = scratch.filePath(QStringLiteral("replace"));
    QVERIFY(QDir().mkpath(dir));
    const QString file = dir + QStringLiteral("/orlenna-manifest-status.prom");
    NamesMade made(dir);
    QVERIFY(made.valid());
    for (const bool old : { false, true }) {
        if (old) {
            QVERIFY(writeFile(file, "old\n"));
            QVERIFY(::chmod(QFile::encodeName(file).constData(), 0600) == 0);
        }
        const Umask mask(077);
        const Run run = check({ QStringLiteral("--metrics"), file });
        QVERIFY2(run.out.startsWith("CRITICAL - "), run.out.constData());
        QCOMPARE(run.exitCode, 2);
        QCOMPARE(QString::number(modeOf(file), 8), QStringLiteral("644"));
        QVERIFY(whole(readAll(file)));
        QCOMPARE(entries(dir), QStringList { QFileInfo(file).fileName() });
    }
    const QStringList names = made.read();
    QVERIFY2(names.size() >= 4, qPrintable(names.join(QLatin1Char(' '))));
    for (const QString &name : names)
        if (name != QFileInfo(file).fileName())
            QVERIFY2(!name.endsWith(QLatin1String(".prom")), qPrintable(name));
}

// The collector reads at any moment: while the tool rewrites the file 50
// times, a reader finds it there and whole at every read.
void tst_MetricsFile::readerNeverSeesItMissingOrHalfWritten()
{
    const QString dir = scratch.filePath(QStringLiteral("reader"));
    QVERIFY(QDir().mkpath(dir));
    const QString file = dir + QStringLiteral("/orlenna-manifest-status.prom");
    const Run first = check({ QStringLiteral("--metrics"), file });
    QCOMPARE(first.exitCode, 2);

    std::atomic<bool> done { false };
    std::atomic<int> reads { 0 }, missing { 0 }, partial { 0 };
    const QByteArray path = QFile::encodeName(file);
    std::thread reader([&] {
        while (!done) {
            const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
            if (fd < 0) {
                ++missing;
                continue;
            }
            QByteArray bytes;
            char buffer[4096];
            ssize_t got;
            while ((got = ::read(fd, buffer, sizeof buffer)) > 0)
                bytes.append(buffer, got);
            ::close(fd);
            ++reads;
            if (!whole(bytes))
                ++partial;
        }
    });
    int failed = 0;
    for (int i = 0; i < 50; ++i)
        if (check({ QStringLiteral("--metrics"), file }).exitCode != 2)
            ++failed;
    done = true;
    reader.join();
    QCOMPARE(failed, 0);
    QCOMPARE(missing.load(), 0);
    QCOMPARE(partial.load(), 0);
    QVERIFY2(reads > 50, qPrintable(QString::number(reads)));
    QCOMPARE(entries(dir), QStringList { QFileInfo(file).fileName() });
}

void tst_MetricsFile::unwritableLeavesTheOldFile_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QByteArray>("says");
    QTest::newRow("no such folder") << QStringLiteral(
        "missing") << QByteArray("cannot open its folder FOLDER (No such file or directory)");
    QTest::newRow("a read-only folder")
        << QStringLiteral("read-only")
        << QByteArray("cannot make a new file in its folder FOLDER (Read-only file system)");
    QTest::newRow("a full file system") << QStringLiteral(
        "full") << QByteArray("cannot write the new file (No space left on device)");
}

// UNKNOWN, naming the file and why, with the check's own state in the long
// output; the old file as it was, nothing beside it.
void tst_MetricsFile::unwritableLeavesTheOldFile()
{
    QFETCH(QString, how);
    QFETCH(QByteArray, says);
    if (smallfs.isEmpty())
        QSKIP(qPrintable(QStringLiteral("no small file system of its own to fill or make "
                                        "read-only: ")
            + qEnvironmentVariable("LAUNCHER_SMALLFS_UNAVAILABLE",
                QStringLiteral("not run through testing/smallfs.sh"))));
    const QString dir = smallfs + QStringLiteral("/textfile");
    QDir(dir).removeRecursively();
    QVERIFY(QDir().mkpath(dir));
    const QString file = dir
        + (how == QLatin1String("missing") ? QStringLiteral("/gone/x.prom")
                                           : QStringLiteral("/x.prom"));
    const QByteArray old = "# HELP old Old.\n# TYPE old gauge\nold 1\n";
    if (how != QLatin1String("missing"))
        QVERIFY(writeFile(file, old));
    if (how == QLatin1String("full"))
        QVERIFY(fill(dir));
    const bool readOnly = how == QLatin1String("read-only");
    if (readOnly) {
        QCOMPARE(
            QProcess::execute(QStringLiteral("mount"), { QStringLiteral("--bind"), dir, dir }), 0);
        QCOMPARE(QProcess::execute(QStringLiteral("mount"),
                     { QStringLiteral("-o"), QStringLiteral("remount,bind,ro"), dir }),
            0);
    }
    const QStringList before = entries(dir);
    const Run run = check({ QStringLiteral("--metrics"), file });
    const QStringList after = entries(dir);
    const QByteArray kept = readAll(file);
    if (readOnly)
        QCOMPARE(QProcess::execute(QStringLiteral("umount"), { dir }), 0);
    QDir(dir).removeRecursively();

    const QByteArray first = run.out.left(run.out.indexOf('\n'));
    const QByteArray why
        = QByteArray(says).replace("FOLDER", QFile::encodeName(QFileInfo(file).path()));
    QVERIFY2(first.startsWith("UNKNOWN - " + url.toUtf8() + ": cannot write the metrics to "
                 + QFile::encodeName(file) + ": " + why),
        run.out.constData());
    QVERIFY2(run.out.contains("the check itself is CRITICAL (exit status 2)"), run.out.constData());
    QVERIFY2(run.out.contains("\nCRITICAL transfer: "), run.out.constData());
    QCOMPARE(run.exitCode, 3);
    QCOMPARE(after, before);
    QCOMPARE(kept, how == QLatin1String("missing") ? QByteArray() : old);
}

QTEST_GUILESS_MAIN(tst_MetricsFile)
#include "tst_metricsfile.moc"
