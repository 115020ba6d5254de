// orlenna-manifest write, as a deploy script runs it: the real executable on
// real files, in a private mount namespace (testing/smallfs.sh) that holds a
// small tmpfs to fill to its last block. What each case reads back is the
// file system itself: the bytes, the mode, the owner, the folder's entries.
// The syncs that the disk is asked for are seen, and failed, through a
// library preloaded into the tool (support/syncfault.cpp).
#include "toolrun.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>

#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

// Ids that the ownership cases give files and writers: www-data's and
// nobody's on Debian; only the numbers matter.
constexpr uid_t webServer = 33;
constexpr uid_t deployUser = 65534;

using ToolRun::Run;

QProcessEnvironment toolEnvironment()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The system's reasons in the words the cases look for.
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    return environment;
}

// The tool, run as this process's user, or through setpriv as `as`
// ("uid:gid[:group,...]").
void start(QProcess &process, const QStringList &arguments, const QString &as = {})
{
    process.setProcessEnvironment(toolEnvironment());
    if (as.isEmpty()) {
        process.start(QStringLiteral(ORLENNA_MANIFEST), arguments);
        return;
    }
    const QStringList ids = as.split(QLatin1Char(':'));
    QStringList setpriv { QStringLiteral("--reuid=") + ids.at(0),
        QStringLiteral("--regid=") + ids.at(1) };
    setpriv << (ids.size() > 2 ? QStringLiteral("--groups=") + ids.at(2)
                               : QStringLiteral("--clear-groups"));
    process.start(
        QStringLiteral(SETPRIV), setpriv << QStringLiteral(ORLENNA_MANIFEST) << arguments);
}

Run runTool(const QStringList &arguments, const QString &as = {})
{
    QProcess process;
    QElapsedTimer started;
    started.start();
    start(process, arguments, as);
    return ToolRun::finish(process, started);
}

Run write(const QString &version, const QString &file, const QString &as = {})
{
    return runTool({ QStringLiteral("write"), version, file }, as);
}

// The tool with the library of support/syncfault.cpp preloaded, set as
// `settings` ("SYNCFAULT_...=value") say.
Run writePreloaded(const QString &version, const QString &file, const QStringList &settings)
{
    QProcessEnvironment environment = toolEnvironment();
    const QString runtime = QStringLiteral(SANITIZER_RUNTIME);
    environment.insert(QStringLiteral("LD_PRELOAD"),
        (runtime.isEmpty() ? QString() : runtime + QLatin1Char(':'))
            + QStringLiteral(SYNCFAULT_LIBRARY));
    for (const QString &setting : settings)
        environment.insert(
            setting.section(QLatin1Char('='), 0, 0), setting.section(QLatin1Char('='), 1));
    return ToolRun::run(QStringLiteral(ORLENNA_MANIFEST),
        { QStringLiteral("write"), version, file }, {}, environment);
}

// The calls that the preloaded library logged, in their order.
QStringList calls(const QString &log)
{
    QFile file(log);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Whether `call` syncs the `kind` ("file", "folder") at `path`, with fsync
// or with fdatasync, which is as good for this.
bool syncs(const QString &call, const QString &kind, const QString &path)
{
    return (call.startsWith(QLatin1String("fsync "))
               || call.startsWith(QLatin1String("fdatasync ")))
        && call.section(QLatin1Char(' '), 1) == kind + QLatin1Char(' ') + path;
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.flush();
}

QByteArray manifest(const char *version, int padding = 0)
{
    QByteArray text = QByteArray("{\"Launcher\":{\"Version\":\"") + version + "\"}";
    if (padding > 0)
        text += ",\"News\":\"" + QByteArray(padding, 'x') + "\"";
    return text + "}";
}

// Every entry of the folder, hidden ones too: what a failed write must not
// leave behind.
QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

struct Status
{
    mode_t mode = 0;
    uid_t uid = 0;
    gid_t gid = 0;
    bool operator==(const Status &other) const
    {
        return mode == other.mode && uid == other.uid && gid == other.gid;
    }
};

Status statusOf(const QString &path)
{
    struct stat st = {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    return { st.st_mode, st.st_uid, st.st_gid };
}

char *toString(const Status &status)
{
    return QTest::toString(
        QStringLiteral("%1 %2:%3").arg(status.mode, 0, 8).arg(status.uid).arg(status.gid));
}

// A POSIX access control list, as the kernel keeps it in the extended
// attribute system.posix_acl_access: rw- for the owner, r-- for the group and
// for user `reader`, nothing for others (setfacl -m u:reader:r, mode 0640).
QByteArray accessList(uid_t reader)
{
    struct Entry
    {
        quint16 tag;
        quint16 permissions;
        quint32 id;
    };
    constexpr quint32 none = 0xffffffff;
    const Entry entries[] = { { 0x01, 6, none }, { 0x02, 4, reader }, { 0x04, 4, none },
        { 0x10, 4, none }, { 0x20, 0, none } };
    QByteArray bytes;
    const quint32 version = 2;
    bytes.append(reinterpret_cast<const char *>(&version), sizeof version);
    for (const Entry &entry : entries) {
        bytes.append(reinterpret_cast<const char *>(&entry.tag), 2);
        bytes.append(reinterpret_cast<const char *>(&entry.permissions), 2);
        bytes.append(reinterpret_cast<const char *>(&entry.id), 4);
    }
    return bytes;
}

QByteArray accessListOf(const QString &path)
{
    QByteArray value(256, '\0');
    const ssize_t size = ::lgetxattr(QFile::encodeName(path).constData(), "system.posix_acl_access",
        value.data(), std::size_t(value.size()));
    return size < 0 ? QByteArray() : value.left(size);
}

// Fills the file system of `folder` to its last block, then frees `room`
// bytes; false when it cannot.
bool fill(const QString &folder, qint64 room)
{
    const QByteArray path = QFile::encodeName(folder + QStringLiteral("/filler"));
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const QByteArray chunk(65536, 'f');
    qint64 size = 0;
    for (qsizetype piece = chunk.size(); piece > 0; piece /= 2) {
        ssize_t written;
        while ((written = ::write(fd, chunk.constData(), std::size_t(piece))) > 0)
            size += written;
        if (errno != ENOSPC)
            break;
    }
    const bool full = errno == ENOSPC && ::ftruncate(fd, qMax<qint64>(0, size - room)) == 0;
    ::close(fd);
    return full;
}

// Why files cannot be given other owners here, or an empty string.
QString whyNoOwners(const QString &folder)
{
    const QString probe = folder + QStringLiteral("/owner-probe");
    if (!writeFile(probe, "x"))
        return QStringLiteral("cannot make a file in %1").arg(folder);
    const bool chowned = ::chown(QFile::encodeName(probe).constData(), webServer, webServer) == 0;
    const int error = errno;
    QFile::remove(probe);
    if (!chowned)
        return QStringLiteral("giving a file another owner fails here (%1): the ownership cases "
                              "need root, or a user namespace with other ids mapped")
            .arg(qt_error_string(error));
    return {};
}

} // namespace

class tst_ManifestWrite : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void writeKeepsEverythingElse_data();
    void writeKeepsEverythingElse();
    void writeRefuses_data();
    void writeRefuses();
    void writeCreatesAReadableFile();
    void writeReplacesAtomically();
    void writeFailureLeavesTheOldFile_data();
    void writeFailureLeavesTheOldFile();
    void writeSyncsTheNewFileThenItsFolder_data();
    void writeSyncsTheNewFileThenItsFolder();
    void writeFailsWhenASyncFails_data();
    void writeFailsWhenASyncFails();
    void writeKeepsAChangeMadeMeanwhile_data();
    void writeKeepsAChangeMadeMeanwhile();
    void writeSeesAFileSwappedBeforeItsOpen();

    void writeOnAFullFileSystem_data();
    void writeOnAFullFileSystem();
    void writeFailedRenameLeavesTheOldFile();
    void writeKeepsModeAndOwner_data();
    void writeKeepsModeAndOwner();
    void writeRefusesWhatIsNotOneRegularFile_data();
    void writeRefusesWhatIsNotOneRegularFile();
    void writeThroughASymbolicLink_data();
    void writeThroughASymbolicLink();
    void writeWaitsForAnotherWrite_data();
    void writeWaitsForAnotherWrite();
    void writersRacingLoseNoVersion();

private:
    QString folder(const QString &name);

    QTemporaryDir scratch;
    QString smallfs;
};

void tst_ManifestWrite::initTestCase()
{
    QVERIFY(scratch.isValid());
    // Writers of other ids must reach the cases' folders.
    QVERIFY(QFile::setPermissions(scratch.path(),
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
            | QFileDevice::ExeGroup | QFileDevice::ExeOther));
    smallfs = qEnvironmentVariable("LAUNCHER_SMALLFS");
}

// An empty folder of its own for a case.
QString tst_ManifestWrite::folder(const QString &name)
{
    QDir(scratch.filePath(name)).removeRecursively();
    if (!QDir(scratch.path()).mkpath(name))
        return {};
    return scratch.filePath(name);
}

void tst_ManifestWrite::writeKeepsEverythingElse_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("after");
    QTest::addColumn<QByteArray>("was"); // as the tool reports it

    QTest::newRow("version replaced, nothing else touched")
        << QByteArray(
               "{\n  \"News\": \"}\\\"{\",\n  \"Launcher\": { \"Channel\": \"beta\", "
               "\"Version\" : \"1.4.1\" },\n  \"Build\": 123456789012345678901234567890\n}\n")
        << QByteArray(
               "{\n  \"News\": \"}\\\"{\",\n  \"Launcher\": { \"Channel\": \"beta\", "
               "\"Version\" : \"1.4.2\" },\n  \"Build\": 123456789012345678901234567890\n}\n")
        << QByteArray("1.4.1");
    QTest::newRow("a version that is not a string")
        << QByteArray(R"({"Launcher":{"Version":[1,4,1]}})")
        << QByteArray(R"({"Launcher":{"Version":"1.4.2"}})") << QByteArray();
    QTest::newRow("Version added to Launcher")
        << QByteArray("{\"Launcher\": {\n    \"Channel\": \"beta\"\n}}")
        << QByteArray(
               "{\"Launcher\": {\n    \"Version\": \"1.4.2\",\n    \"Channel\": \"beta\"\n}}")
        << QByteArray();
    QTest::newRow("Launcher added") << QByteArray("{\n    \"News\": []\n}\n")
                                    << QByteArray("{\n    \"Launcher\": {\"Version\": \"1.4.2\"},"
                                                  "\n    \"News\": []\n}\n")
                                    << QByteArray();
    QTest::newRow("empty object") << QByteArray("{ }")
                                  << QByteArray(R"({"Launcher": {"Version": "1.4.2"}})")
                                  << QByteArray();
    QTest::newRow("key written with an escape")
        << QByteArray(R"({"Launch\u0065r":{"Version":"1.0.0"}})")
        << QByteArray(R"({"Launch\u0065r":{"Version":"1.4.2"}})") << QByteArray("1.0.0");
    // Players' launchers read a manifest that starts with a UTF-8 byte order
    // mark (Windows editors save one), so it is kept.
    QTest::newRow("UTF-8 byte order mark")
        << QByteArray("\xEF\xBB\xBF{\"Launcher\":{\"Version\":\"1.4.1\"}}\r\n")
        << QByteArray("\xEF\xBB\xBF{\"Launcher\":{\"Version\":\"1.4.2\"}}\r\n")
        << QByteArray("1.4.1");
    QTest::newRow("byte order mark, Launcher added")
        << QByteArray("\xEF\xBB\xBF{\"News\":1}")
        << QByteArray("\xEF\xBB\xBF{\"Launcher\": {\"Version\": \"1.4.2\"},\"News\":1}")
        << QByteArray();
    QTest::newRow("old version with control characters")
        << QByteArray(R"({"Launcher":{"Version":"1.4.1\u001b[2J\u009b"}})")
        << QByteArray(R"({"Launcher":{"Version":"1.4.2"}})")
        << QByteArray(R"(1.4.1\u001b[2J\u009b)");
}

void tst_ManifestWrite::writeKeepsEverythingElse()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);
    QFETCH(QByteArray, was);
    const QString file = scratch.filePath(QStringLiteral("keep.json"));
    QVERIFY(writeFile(file, before));
    const Run run = write(QStringLiteral("1.4.2"), file);
    QVERIFY2(run.exitCode == 0, run.err.constData());
    QCOMPARE(readAll(file), after);
    // Which is new and which was: a deploy log read the wrong way round
    // would hide a roll-back.
    QCOMPARE(
        run.out, QFile::encodeName(file) + ": Launcher.Version \"1.4.2\", was \"" + was + "\"\n");
    QCOMPARE(run.err, QByteArray());
    QCOMPARE(runTool({ QStringLiteral("check"), file }).exitCode, 0);
}

void tst_ManifestWrite::writeRefuses_data()
{
    QTest::addColumn<QString>("version");
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("says");

    const QString good = QStringLiteral("1.4.2");
    const QByteArray goodManifest = manifest("1.4.1");
    QTest::newRow("v prefix") << QStringLiteral("v1.4.2") << goodManifest
                              << QByteArray("\"v1.4.2\" is not a version that the launcher reads");
    QTest::newRow("two numbers") << QStringLiteral("1.4") << goodManifest
                                 << QByteArray("\"1.4\" is not a version that the launcher reads");
    QTest::newRow("leading zero") << QStringLiteral("01.4.2") << goodManifest
                                  << QByteArray("the launcher would read \"01.4.2\" as 1.4.2");
    QTest::newRow("pre-release suffix")
        << QStringLiteral("2.0.0-rc1") << goodManifest
        << QByteArray("the launcher would read \"2.0.0-rc1\" as 2.0.0");
    QTest::newRow("not JSON") << good << QByteArray("Launcher=1.4.1\n")
                              << QByteArray("it is not JSON");
    QTest::newRow("half-written") << good << QByteArray(R"({"Launcher":{"Vers)")
                                  << QByteArray("it is not JSON");
    QTest::newRow("empty file") << good << QByteArray() << QByteArray("it is not JSON");
    QTest::newRow("an array") << good << QByteArray("[]")
                              << QByteArray("it is JSON, but not an object");
    QTest::newRow("Launcher not an object") << good << QByteArray(R"({"Launcher":"1.4.1"})")
                                            << QByteArray("its Launcher is not an object");
    QTest::newRow("Launcher twice")
        << good << QByteArray(R"({"Launcher":{"Version":"1.4.1"},"Launcher":{}})")
        << QByteArray("it has Launcher more than once");
}

void tst_ManifestWrite::writeRefuses()
{
    QFETCH(QString, version);
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, says);
    const QString dir = folder(QStringLiteral("refused"));
    const QString file = dir + QStringLiteral("/index.json");
    QVERIFY(writeFile(file, before));
    const Run run = write(version, file);
    QCOMPARE(run.exitCode, 2);
    QVERIFY2(run.err.contains("left unchanged: " + says), run.err.constData());
    QCOMPARE(readAll(file), before);
    QCOMPARE(entries(dir), QStringList { QStringLiteral("index.json") });
}

void tst_ManifestWrite::writeCreatesAReadableFile()
{
    const QString file = folder(QStringLiteral("new")) + QStringLiteral("/index.json");
    const Run run = write(QStringLiteral("1.4.2"), file);
    QVERIFY2(run.exitCode == 0, run.err.constData());
    QCOMPARE(run.out, QFile::encodeName(file) + ": created, Launcher.Version \"1.4.2\"\n");
    QCOMPARE(QJsonDocument::fromJson(readAll(file)).object(),
        QJsonObject({ { "Launcher", QJsonObject { { "Version", "1.4.2" } } } }));
    // A web server running as another user must be able to read it (the
    // umask of the test run, 022 by default, decides the rest).
    QVERIFY(QFileInfo(file).permissions() & QFileDevice::ReadOther);
}

void tst_ManifestWrite::writeReplacesAtomically()
{
    // A reader that opened the old file reads it whole after the write: the
    // new one is a file of its own, renamed over the old name.
    const QString file = scratch.filePath(QStringLiteral("atomic.json"));
    const QByteArray old = manifest("1.4.1", 100000);
    QVERIFY(writeFile(file, old));
    QFile reader(file);
    QVERIFY(reader.open(QIODevice::ReadOnly));
    const Run run = write(QStringLiteral("1.4.2"), file);
    QVERIFY2(run.exitCode == 0, run.err.constData());
    QCOMPARE(reader.readAll(), old);
    QCOMPARE(readAll(file), manifest("1.4.2", 100000));
}

void tst_ManifestWrite::writeFailureLeavesTheOldFile_data()
{
    QTest::addColumn<QString>("xfsz");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("says");

    // A file size limit below the new manifest's size: the write stops
    // half-way, either with an error (the signal ignored) or by the signal
    // that ends the tool there, as the shell says.
    QTest::newRow("write fails") << QStringLiteral("trap '' XFSZ;") << 3
                                 << QByteArray("left unchanged: cannot write the new file: File "
                                               "too large");
    QTest::newRow("killed mid-write")
        << QString() << 128 + SIGXFSZ << QByteArray("ended by SIGXFSZ");
}

void tst_ManifestWrite::writeFailureLeavesTheOldFile()
{
    QFETCH(QString, xfsz);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, says);
    const QString dir = folder(QStringLiteral("limit"));
    const QString file = dir + QStringLiteral("/index.json");
    const QByteArray old = manifest("1.4.1", 200000);
    QVERIFY(writeFile(file, old));
    QProcess shell;
    shell.setProcessEnvironment(toolEnvironment());
    QElapsedTimer started;
    started.start();
    shell.start(QStringLiteral("/bin/sh"),
        { QStringLiteral("-c"),
            xfsz
                + QStringLiteral("ulimit -f 64; \"$0\" write 1.4.2 \"$1\"; status=$?; "
                                 "[ $status -le 128 ] || echo \"ended by SIG$(kill -l $status)\" "
                                 ">&2; exit $status"),
            QStringLiteral(ORLENNA_MANIFEST), file });
    const Run run = ToolRun::finish(shell, started);
    QCOMPARE(run.exitCode, exitCode);
    QVERIFY2(run.err.contains(says), run.err.constData());
    QCOMPARE(readAll(file), old);
    if (exitCode < 128) {
        QCOMPARE(entries(dir), QStringList { QStringLiteral("index.json") });
        return;
    }
    // Ended part-way through the new file, which the tool could not remove:
    // it is beside the old one, hidden, with the first part of the new text.
    QCOMPARE(run.out, QByteArray());
    QStringList left = entries(dir);
    QVERIFY2(left.removeOne(QStringLiteral("index.json")) && left.size() == 1,
        qPrintable(entries(dir).join(QLatin1Char(' '))));
    QVERIFY2(left.at(0).startsWith(QLatin1String(".index.json.")), qPrintable(left.at(0)));
    const QByteArray part = readAll(dir + QLatin1Char('/') + left.at(0));
    const QByteArray whole = manifest("1.4.2", 200000);
    QVERIFY2(!part.isEmpty() && part.size() < whole.size() && whole.startsWith(part),
        QByteArray::number(part.size()).constData());
}

void tst_ManifestWrite::writeSyncsTheNewFileThenItsFolder_data()
{
    QTest::addColumn<QByteArray>("before"); // empty: no manifest yet

    QTest::newRow("a manifest replaced") << manifest("1.4.1");
    QTest::newRow("a new manifest") << QByteArray();
}

void tst_ManifestWrite::writeSyncsTheNewFileThenItsFolder()
{
    // The new file reaches the disk before it takes the manifest's name, and
    // the rename reaches it with the folder: after a crash at any moment the
    // folder holds the old manifest or the whole new one.
    QFETCH(QByteArray, before);
    const QString dir = folder(QStringLiteral("synced"));
    const QString file = dir + QStringLiteral("/index.json");
    if (!before.isEmpty())
        QVERIFY(writeFile(file, before));
    const QString log = scratch.filePath(QStringLiteral("synced.log"));
    QFile::remove(log);

    const Run run
        = writePreloaded(QStringLiteral("1.4.2"), file, { QStringLiteral("SYNCFAULT_LOG=") + log });
    QVERIFY2(run.exitCode == 0, run.err.constData());
    const QStringList seen = calls(log);
    const QString at = QFileInfo(dir).canonicalFilePath();
    const QString into = QLatin1Char(' ') + at + QStringLiteral("/index.json");
    const auto rename = std::find_if(seen.begin(), seen.end(), [&](const QString &call) {
        return call.startsWith(QLatin1String("rename ")) && call.endsWith(into);
    });
    QVERIFY2(rename != seen.end(), qPrintable(seen.join(QLatin1Char('\n'))));
    const QString written = rename->section(QLatin1Char(' '), 1, 1);
    QVERIFY2(written.startsWith(at + QStringLiteral("/.index.json.")), qPrintable(*rename));
    QVERIFY2(std::any_of(seen.begin(), rename,
                 [&](const QString &call) { return syncs(call, QStringLiteral("file"), written); }),
        qPrintable(seen.join(QLatin1Char('\n'))));
    QVERIFY2(std::any_of(rename + 1, seen.end(),
                 [&](const QString &call) { return syncs(call, QStringLiteral("folder"), at); }),
        qPrintable(seen.join(QLatin1Char('\n'))));
}

void tst_ManifestWrite::writeFailsWhenASyncFails_data()
{
    QTest::addColumn<QByteArray>("before"); // empty: no manifest yet
    QTest::addColumn<QString>("fails"); // the kind whose sync fails
    QTest::addColumn<int>("error");
    QTest::addColumn<bool>("placed"); // whether the new manifest is in place
    QTest::addColumn<QByteArray>("says"); // after the path; <folder>: the case's folder

    // The disk fails the new file's data: nothing has changed yet.
    QTest::newRow("the new file's sync fails")
        << manifest("1.4.1") << QStringLiteral("file") << EIO << false
        << QByteArray(" left unchanged: cannot write the new file to disk: Input/output error");
    // NFS, a quota or a thin volume can find the disk full only then.
    QTest::newRow("the new file's sync finds the disk full")
        << manifest("1.4.1") << QStringLiteral("file") << ENOSPC << false
        << QByteArray(
               " left unchanged: cannot write the new file to disk: No space left on device");
    QTest::newRow("a new manifest's sync fails")
        << QByteArray() << QStringLiteral("file") << EIO << false
        << QByteArray(" not created: cannot write the new file to disk: Input/output error");
    // The rename is done, and readers get the new manifest; only the disk may
    // not hold it yet, and the message says so.
    QTest::newRow("the folder's sync after the rename fails")
        << manifest("1.4.1") << QStringLiteral("folder") << EIO << true
        << QByteArray(": Launcher.Version \"1.4.2\" written, but its folder <folder> could not "
                      "be written to disk (Input/output error): after a crash it may hold the "
                      "old file");
}

void tst_ManifestWrite::writeFailsWhenASyncFails()
{
    QFETCH(QByteArray, before);
    QFETCH(QString, fails);
    QFETCH(int, error);
    QFETCH(bool, placed);
    QFETCH(QByteArray, says);
    const QString dir = folder(QStringLiteral("unsynced"));
    const QString file = dir + QStringLiteral("/index.json");
    if (!before.isEmpty())
        QVERIFY(writeFile(file, before));
    const QString log = scratch.filePath(QStringLiteral("unsynced.log"));
    QFile::remove(log);

    const Run run = writePreloaded(QStringLiteral("1.4.2"), file,
        { QStringLiteral("SYNCFAULT_LOG=") + log, QStringLiteral("SYNCFAULT_FAIL=") + fails,
            QStringLiteral("SYNCFAULT_ERRNO=") + QString::number(error) });
    QCOMPARE(run.exitCode, 3);
    QCOMPARE(
        run.err, QFile::encodeName(file) + says.replace("<folder>", QFile::encodeName(dir)) + '\n');
    QCOMPARE(run.out, QByteArray());
    const QStringList seen = calls(log);
    QVERIFY2(std::any_of(seen.begin(), seen.end(),
                 [&](const QString &call) {
                     return call.contains(QLatin1Char(' ') + fails + QLatin1Char(' '))
                         && call.endsWith(QLatin1String(" failed"));
                 }),
        qPrintable(seen.join(QLatin1Char('\n'))));
    const QByteArray now = placed ? manifest("1.4.2") : before;
    QCOMPARE(QFile::exists(file), !now.isEmpty());
    if (!now.isEmpty())
        QCOMPARE(readAll(file), now);
    QCOMPARE(
        entries(dir), now.isEmpty() ? QStringList() : QStringList { QStringLiteral("index.json") });
}

void tst_ManifestWrite::writeKeepsAChangeMadeMeanwhile_data()
{
    QTest::addColumn<QByteArray>("before"); // empty: no manifest yet
    QTest::addColumn<QString>("command"); // another program's; <file>, <incoming>: paths
    QTest::addColumn<QByteArray>("incoming"); // what it brings
    QTest::addColumn<QByteArray>("after"); // empty: no manifest

    // A deploy's rsync writes a file of its own and renames it over the name.
    QTest::newRow("replaced by another file, as rsync does")
        << manifest("1.4.1") << QStringLiteral("mv <incoming> <file>") << manifest("1.4.3")
        << manifest("1.4.3");
    QTest::newRow("rewritten in place, as cp does")
        << manifest("1.4.1") << QStringLiteral("cp <incoming> <file>") << manifest("1.4.3", 10)
        << manifest("1.4.3", 10);
    QTest::newRow("removed") << manifest("1.4.1") << QStringLiteral("rm <file>") << QByteArray()
                             << QByteArray();
    QTest::newRow("made where there was none")
        << QByteArray() << QStringLiteral("cp <incoming> <file>") << manifest("1.4.3")
        << manifest("1.4.3");
}

void tst_ManifestWrite::writeKeepsAChangeMadeMeanwhile()
{
    // Another program, which takes no lock, changes the manifest after the
    // tool read it and before its rename: at the moment the tool syncs its
    // new file. The change must be kept, and the tool must say so.
    QFETCH(QByteArray, before);
    QFETCH(QString, command);
    QFETCH(QByteArray, incoming);
    QFETCH(QByteArray, after);
    const QString dir = folder(QStringLiteral("meanwhile"));
    const QString file = dir + QStringLiteral("/index.json");
    const QString brought = scratch.filePath(QStringLiteral("incoming.json"));
    if (!before.isEmpty())
        QVERIFY(writeFile(file, before));
    if (!incoming.isEmpty())
        QVERIFY(writeFile(brought, incoming));
    const QString log = scratch.filePath(QStringLiteral("meanwhile.log"));
    QFile::remove(log);
    command.replace(QLatin1String("<file>"), QLatin1Char('\'') + file + QLatin1Char('\''))
        .replace(QLatin1String("<incoming>"), QLatin1Char('\'') + brought + QLatin1Char('\''));

    const Run run = writePreloaded(QStringLiteral("1.4.2"), file,
        { QStringLiteral("SYNCFAULT_LOG=") + log,
            QStringLiteral("SYNCFAULT_MEANWHILE=") + command });
    const QStringList seen = calls(log);
    QVERIFY2(
        seen.contains(QLatin1String("meanwhile exit 0")), qPrintable(seen.join(QLatin1Char('\n'))));
    QCOMPARE(run.exitCode, 3);
    QCOMPARE(run.err,
        QFile::encodeName(file)
            + " not written: another program changed it meanwhile, and its change is kept; run "
              "the write again\n");
    QCOMPARE(run.out, QByteArray());
    QCOMPARE(QFile::exists(file), !after.isEmpty());
    if (!after.isEmpty())
        QCOMPARE(readAll(file), after);
    QCOMPARE(entries(dir),
        after.isEmpty() ? QStringList() : QStringList { QStringLiteral("index.json") });
}

void tst_ManifestWrite::writeSeesAFileSwappedBeforeItsOpen()
{
    // Another program puts a file of its own at the manifest's name between
    // the tool's look at what is there and its open: the tool reads neither,
    // and says why.
    const QString dir = folder(QStringLiteral("swapped"));
    const QString file = dir + QStringLiteral("/index.json");
    const QString brought = scratch.filePath(QStringLiteral("swapped-in.json"));
    QVERIFY(writeFile(file, manifest("1.4.1")));
    QVERIFY(writeFile(brought, manifest("1.4.3")));
    const QString log = scratch.filePath(QStringLiteral("swapped.log"));
    QFile::remove(log);

    const Run run = writePreloaded(QStringLiteral("1.4.2"), file,
        { QStringLiteral("SYNCFAULT_LOG=") + log,
            QStringLiteral("SYNCFAULT_MEANWHILE=mv '%1' '%2'").arg(brought, file),
            QStringLiteral("SYNCFAULT_MEANWHILE_AT=open") });
    const QStringList seen = calls(log);
    QVERIFY2(
        seen.contains(QLatin1String("meanwhile exit 0")), qPrintable(seen.join(QLatin1Char('\n'))));
    QCOMPARE(run.exitCode, 3);
    QCOMPARE(run.err,
        QFile::encodeName(file)
            + " left unchanged: another program replaced it while it was being read; run the "
              "write again\n");
    QCOMPARE(run.out, QByteArray());
    QCOMPARE(readAll(file), manifest("1.4.3"));
    QCOMPARE(entries(dir), QStringList { QStringLiteral("index.json") });
}

void tst_ManifestWrite::writeOnAFullFileSystem_data()
{
    QTest::addColumn<QByteArray>("before"); // empty: no manifest yet
    QTest::addColumn<int>("room"); // bytes left free
    QTest::addColumn<QByteArray>("says");

    QTest::newRow("full to the last block")
        << manifest("1.4.2") << 0
        << QByteArray("left unchanged: cannot write the new file: No space left on device");
    // The write starts, then fails part of the way through.
    QTest::newRow("room for part of the new file")
        << manifest("1.4.2", 60000) << 16384
        << QByteArray("left unchanged: cannot write the new file: No space left on device");
    QTest::newRow("new manifest on a full disk")
        << QByteArray() << 0
        << QByteArray("not created: cannot write the new file: No space left on device");
}

void tst_ManifestWrite::writeOnAFullFileSystem()
{
    QFETCH(QByteArray, before);
    QFETCH(int, room);
    QFETCH(QByteArray, says);
    if (smallfs.isEmpty())
        QSKIP(qPrintable(QStringLiteral("no small file system to fill: ")
            + qEnvironmentVariable("LAUNCHER_SMALLFS_UNAVAILABLE",
                QStringLiteral("not run through testing/smallfs.sh"))));
    const QString dir = smallfs + QStringLiteral("/site");
    QDir(dir).removeRecursively();
    QVERIFY(QDir().mkpath(dir));
    const QString file = dir + QStringLiteral("/index.json");
    if (!before.isEmpty()) {
        QVERIFY(writeFile(file, before));
        QVERIFY(QFile::setPermissions(
            file, QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther));
    }
    const Status status = statusOf(file);
    QVERIFY(fill(dir, room));
    const QStringList present = entries(dir);

    const Run run = write(QStringLiteral("1.8.0"), file);
    const QStringList left = entries(dir);
    const QByteArray after = before.isEmpty() ? QByteArray() : readAll(file);
    const Status statusAfter = statusOf(file);
    QDir(dir).removeRecursively(); // so that the next case has room
    QCOMPARE(run.exitCode, 3);
    QVERIFY2(run.err.contains(QFile::encodeName(file) + ' ' + says), run.err.constData());
    QCOMPARE(run.out, QByteArray());
    QCOMPARE(left, present);
    QCOMPARE(after, before);
    QCOMPARE(statusAfter, status);
}

void tst_ManifestWrite::writeFailedRenameLeavesTheOldFile()
{
    // A file mounted over the manifest's name: everything works up to the
    // rename, which the kernel refuses (EBUSY).
    if (smallfs.isEmpty())
        QSKIP("needs the private mount namespace of testing/smallfs.sh to mount a file");
    const QString dir = folder(QStringLiteral("rename"));
    const QString file = dir + QStringLiteral("/index.json");
    const QString over = scratch.filePath(QStringLiteral("mounted.json"));
    QVERIFY(writeFile(file, manifest("1.0.0")));
    QVERIFY(writeFile(over, manifest("1.4.1")));
    QCOMPARE(
        QProcess::execute(QStringLiteral("mount"), { QStringLiteral("--bind"), over, file }), 0);
    const Run run = write(QStringLiteral("1.4.2"), file);
    const QByteArray seen = readAll(file);
    const QStringList left = entries(dir);
    QCOMPARE(QProcess::execute(QStringLiteral("umount"), { file }), 0);
    QCOMPARE(run.exitCode, 3);
    QVERIFY2(run.err.contains("left unchanged: cannot put the new file in its place: Device or "
                              "resource busy"),
        run.err.constData());
    QCOMPARE(seen, manifest("1.4.1"));
    QCOMPARE(left, QStringList { QStringLiteral("index.json") });
    QCOMPARE(readAll(file), manifest("1.0.0"));
}

void tst_ManifestWrite::writeKeepsModeAndOwner_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("uid"); // -1: the test's own, no other owner needed
    QTest::addColumn<int>("gid");
    QTest::addColumn<QString>("as"); // the writer, for setpriv; empty: the test's user
    QTest::addColumn<bool>("acl"); // an access control list for the web server
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("says");

    const QByteArray written("Launcher.Version \"1.4.2\", was \"1.4.1\"");
    for (const int mode : { 0444, 0440, 0400, 0600, 0664, 0604 })
        QTest::addRow("mode %04o", mode) << mode << -1 << -1 << QString() << false << 0 << written;
    QTest::newRow("owned by the web server, 0640, written by root")
        << 0640 << int(webServer) << int(webServer) << QString() << false << 0 << written;
    const QString deploy = QString::number(deployUser);
    // A deploy user in the web server's group keeps that group.
    QTest::newRow("the web server's group, written by a member")
        << 0640 << int(deployUser) << int(webServer)
        << deploy + ':' + deploy + ':' + QString::number(webServer) << false << 0 << written;
    QTest::newRow("another owner, written by a user who may not give it")
        << 0644 << int(webServer) << int(webServer) << deploy + ':' + deploy << false << 2
        << QByteArray("left unchanged: it belongs to ");
    QTest::newRow("a group the writer is not in")
        << 0644 << int(deployUser) << int(webServer) << deploy + ':' + deploy << false << 2
        << QByteArray("may not give it the old owner (Operation not permitted)");
    // The web server may read it through the list alone.
    QTest::newRow("an access control list, written by root")
        << 0640 << -1 << -1 << QString() << true << 0 << written;
    QTest::newRow("an access control list, written by its owner")
        << 0640 << int(deployUser) << int(deployUser) << deploy + ':' + deploy << true << 0
        << written;
}

void tst_ManifestWrite::writeKeepsModeAndOwner()
{
    QFETCH(int, mode);
    QFETCH(int, uid);
    QFETCH(int, gid);
    QFETCH(QString, as);
    QFETCH(bool, acl);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, says);
    const QString dir = folder(QStringLiteral("owned"));
    if (uid >= 0 || !as.isEmpty() || acl) {
        const QString why = whyNoOwners(dir);
        if (!why.isEmpty())
            QSKIP(qPrintable(why));
    }
    // The folder is the writer's to write in, as a deploy tree is.
    QVERIFY(::chmod(QFile::encodeName(dir).constData(), 0777) == 0);
    const QString file = dir + QStringLiteral("/index.json");
    QVERIFY(writeFile(file, manifest("1.4.1")));
    const QByteArray path = QFile::encodeName(file);
    if (uid >= 0)
        QVERIFY(::chown(path.constData(), uid_t(uid), gid_t(gid)) == 0);
    const QByteArray list = acl ? accessList(webServer) : QByteArray();
    if (acl)
        QVERIFY2(::setxattr(path.constData(), "system.posix_acl_access", list.constData(),
                     std::size_t(list.size()), 0)
                == 0,
            qPrintable(qt_error_string(errno)));
    QVERIFY(::chmod(path.constData(), mode_t(mode)) == 0);
    const Status before = statusOf(file);
    QCOMPARE(accessListOf(file), list);

    const Run run = write(QStringLiteral("1.4.2"), file, as);
    QCOMPARE(run.exitCode, exitCode);
    QVERIFY2((exitCode == 0 ? run.out : run.err).contains(says), (run.out + run.err).constData());
    QCOMPARE(statusOf(file), before);
    QCOMPARE(accessListOf(file), list);
    QCOMPARE(readAll(file), manifest(exitCode == 0 ? "1.4.2" : "1.4.1"));
    QCOMPARE(entries(dir), QStringList { QStringLiteral("index.json") });
}

void tst_ManifestWrite::writeRefusesWhatIsNotOneRegularFile_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QByteArray>("says");

    QTest::newRow("FIFO") << QStringLiteral("fifo")
                          << QByteArray("it is a FIFO, not a regular file");
    QTest::newRow("symbolic link to a FIFO")
        << QStringLiteral("link to fifo") << QByteArray("it is a FIFO, not a regular file");
    QTest::newRow("folder") << QStringLiteral("folder")
                            << QByteArray("it is a folder, not a regular file");
    QTest::newRow("dangling symbolic link")
        << QStringLiteral("dangling link")
        << QByteArray("it is a symbolic link to releases/index.json, which cannot be followed "
                      "(No such file or directory)");
    // Staging and served copy as two names of one file: a new file renamed
    // over one name would leave the other serving the old version.
    QTest::newRow("hard link") << QStringLiteral("hard link")
                               << QByteArray("it has 2 hard links (names)");
}

void tst_ManifestWrite::writeRefusesWhatIsNotOneRegularFile()
{
    QFETCH(QString, kind);
    QFETCH(QByteArray, says);
    const QString dir = folder(QStringLiteral("odd"));
    const QString file = dir + QStringLiteral("/index.json");
    const QByteArray path = QFile::encodeName(file);
    const QString other = dir + QStringLiteral("/other");
    if (kind == QLatin1String("fifo"))
        QVERIFY(::mkfifo(path.constData(), 0644) == 0);
    if (kind == QLatin1String("link to fifo")) {
        QVERIFY(::mkfifo(QFile::encodeName(other).constData(), 0644) == 0);
        QVERIFY(QFile::link(QStringLiteral("other"), file));
    }
    if (kind == QLatin1String("folder"))
        QVERIFY(QDir().mkpath(file));
    if (kind == QLatin1String("dangling link"))
        QVERIFY(::symlink("releases/index.json", path.constData()) == 0);
    if (kind == QLatin1String("hard link")) {
        QVERIFY(writeFile(other, manifest("1.4.1")));
        QVERIFY(::link(QFile::encodeName(other).constData(), path.constData()) == 0);
    }
    const QStringList present = entries(dir);
    const Status status = statusOf(file);

    const Run run = write(QStringLiteral("1.4.2"), file);
    QCOMPARE(run.exitCode, 2);
    QVERIFY2(run.err.contains(path + " left unchanged: " + says), run.err.constData());
    // At once: a FIFO opened for reading would wait for a writer for ever.
    QVERIFY2(run.ms < 10000, QByteArray::number(run.ms).constData());
    QCOMPARE(entries(dir), present);
    QCOMPARE(statusOf(file), status);
    if (kind == QLatin1String("hard link")) {
        QCOMPARE(readAll(file), manifest("1.4.1"));
        QCOMPARE(readAll(other), manifest("1.4.1"));
    }
}

void tst_ManifestWrite::writeThroughASymbolicLink_data()
{
    QTest::addColumn<QString>("link"); // where the link is, in the case's folder
    QTest::addColumn<QString>("points"); // what it holds
    QTest::addColumn<QString>("target"); // the file that it leads to

    QTest::newRow("in the same folder")
        << QStringLiteral("index.json") << QStringLiteral("index-1.json")
        << QStringLiteral("index-1.json");
    QTest::newRow("into another folder")
        << QStringLiteral("site/index.json") << QStringLiteral("../releases/1.4/index.json")
        << QStringLiteral("releases/1.4/index.json");
    QTest::newRow("through a linked folder") << QStringLiteral("current/index.json") << QString()
                                             << QStringLiteral("releases/1.4/index.json");
}

void tst_ManifestWrite::writeThroughASymbolicLink()
{
    QFETCH(QString, link);
    QFETCH(QString, points);
    QFETCH(QString, target);
    const QString dir = folder(QStringLiteral("linked"));
    const QString real = dir + QLatin1Char('/') + target;
    const QString name = dir + QLatin1Char('/') + link;
    QVERIFY(QDir().mkpath(QFileInfo(real).path()));
    QVERIFY(writeFile(real, manifest("1.4.1")));
    QVERIFY(::chmod(QFile::encodeName(real).constData(), 0640) == 0);
    if (points.isEmpty()) {
        QVERIFY(QFile::link(QStringLiteral("releases/1.4"), dir + QStringLiteral("/current")));
    } else {
        QVERIFY(QDir().mkpath(QFileInfo(name).path()));
        QVERIFY(
            ::symlink(QFile::encodeName(points).constData(), QFile::encodeName(name).constData())
            == 0);
    }
    const Status status = statusOf(real);
    const QStringList beside = entries(QFileInfo(real).path());
    const QStringList besideLink = entries(QFileInfo(name).path());

    const Run run = write(QStringLiteral("1.4.2"), name);
    QVERIFY2(run.exitCode == 0, run.err.constData());
    QCOMPARE(readAll(real), manifest("1.4.2"));
    QCOMPARE(statusOf(real), status);
    QCOMPARE(entries(QFileInfo(real).path()), beside);
    if (!points.isEmpty()) {
        QVERIFY(QFileInfo(name).isSymLink());
        QCOMPARE(QFile::encodeName(QFileInfo(name).symLinkTarget()),
            QFile::encodeName(QFileInfo(real).absoluteFilePath()));
        QCOMPARE(entries(QFileInfo(name).path()), besideLink);
    }
}

void tst_ManifestWrite::writeWaitsForAnotherWrite_data()
{
    QTest::addColumn<int>("heldMs"); // -1: held until the tool gives up

    QTest::newRow("the other write ends in 1 s") << 1000;
    QTest::newRow("the other write does not end") << -1;
}

void tst_ManifestWrite::writeWaitsForAnotherWrite()
{
    // Another write holds the folder's lock, as the tool's writes take it.
    QFETCH(int, heldMs);
    const QString dir = folder(QStringLiteral("locked"));
    const QString file = dir + QStringLiteral("/index.json");
    QVERIFY(writeFile(file, manifest("1.4.1")));
    const int lock = ::open(QFile::encodeName(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    QVERIFY(lock >= 0);
    QVERIFY(::flock(lock, LOCK_EX) == 0);

    QProcess tool;
    QElapsedTimer started;
    started.start();
    start(tool, { QStringLiteral("write"), QStringLiteral("1.4.2"), file });
    QVERIFY(tool.waitForStarted(10000));
    if (heldMs > 0) {
        // It waits while the lock is held, and writes once it is free.
        QVERIFY(!tool.waitForFinished(heldMs));
        QCOMPARE(readAll(file), manifest("1.4.1"));
        ::close(lock);
        const Run run = ToolRun::finish(tool, started);
        QVERIFY2(run.exitCode == 0, run.err.constData());
        QCOMPARE(readAll(file), manifest("1.4.2"));
        return;
    }
    const Run run = ToolRun::finish(tool, started);
    ::close(lock);
    QCOMPARE(run.exitCode, 3);
    QVERIFY2(run.err.contains("left unchanged: another write in its folder "), run.err.constData());
    QVERIFY2(run.err.contains("has not ended in 5 s"), run.err.constData());
    // The bound is 5 s: wide margins on both sides.
    QVERIFY2(run.ms >= 2500 && run.ms < 30000, QByteArray::number(run.ms).constData());
    QCOMPARE(readAll(file), manifest("1.4.1"));
    QCOMPARE(entries(dir), QStringList { QStringLiteral("index.json") });
}

void tst_ManifestWrite::writersRacingLoseNoVersion()
{
    // Two writes at once: one of them must read what the other wrote, and
    // say so, or the first's version is lost without a word.
    const QString dir = folder(QStringLiteral("race"));
    const QString file = dir + QStringLiteral("/index.json");
    constexpr int pairs = 40;
    for (int pair = 0; pair < pairs; ++pair) {
        QVERIFY(writeFile(file, manifest("1.0.0")));
        const QString first = QStringLiteral("2.0.%1").arg(pair);
        const QString second = QStringLiteral("3.0.%1").arg(pair);
        QProcess a, b;
        QElapsedTimer started;
        started.start();
        start(a, { QStringLiteral("write"), first, file });
        start(b, { QStringLiteral("write"), second, file });
        const Run ra = ToolRun::finish(a, started);
        const Run rb = ToolRun::finish(b, started);
        QVERIFY2(ra.exitCode == 0 && rb.exitCode == 0, (ra.err + rb.err).constData());
        const QString wasA = QString::fromUtf8(ra.out).section(QLatin1Char('"'), 3, 3);
        const QString wasB = QString::fromUtf8(rb.out).section(QLatin1Char('"'), 3, 3);
        const QString last = QJsonDocument::fromJson(readAll(file))
                                 .object()
                                 .value(QLatin1String("Launcher"))
                                 .toObject()
                                 .value(QLatin1String("Version"))
                                 .toString();
        const bool aThenB = wasA == QLatin1String("1.0.0") && wasB == first && last == second;
        const bool bThenA = wasB == QLatin1String("1.0.0") && wasA == second && last == first;
        QVERIFY2(aThenB || bThenA,
            qPrintable(QStringLiteral("pair %1: %2 / %3, file %4")
                           .arg(pair)
                           .arg(QString::fromUtf8(ra.out.trimmed()),
                               QString::fromUtf8(rb.out.trimmed()), last)));
        QCOMPARE(entries(dir), QStringList { QStringLiteral("index.json") });
    }
}

QTEST_GUILESS_MAIN(tst_ManifestWrite)
#include "tst_manifestwrite.moc"
