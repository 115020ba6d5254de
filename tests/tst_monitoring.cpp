// orlenna-manifest as monitoring systems run it: a real Nagios 4 and a real
// Icinga 2, each started with a configuration of its own in a temporary
// folder, run the tool as the check command of one service per case. Each
// case sets up the suite's HTTPS server, has the engine run its service's
// check and reads back what the engine made of it: the state, the status
// text, the long output and the perfdata. Nagios is told through its external
// command pipe and read through its status file; Icinga is told and read
// through its REST API over loopback TLS, and parses the perfdata with its
// own parse_performance_data(), as its graphing writers do. The README's
// Icinga 2 definitions, pasted into the machine's own configuration, must
// pass Icinga's configuration check.
#include "childprocess.h"
#include "edges.h"
#include "fixtureprocess.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <curl/curl.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Both engine configurations and the expected status texts are built from this one value, so the
// service target and the patterns in serviceChecks() stay in step.
const QString manifestUrl = ManifestServer::manifestUrl();
// The rows that use this manifest and expect it to be read look for version 1.4.2 in the status
// line, so a change here needs the patterns in serviceChecks() changed too.
const QByteArray goodManifest = R"({"Launcher":{"Version":"1.4.2"}})";
// The single host that carries all the services. The same text goes into both configurations,
// Nagios' command line, Icinga's filter and its object path, so these must agree.
const QString hostName = QStringLiteral("status-host");
// A target that is a path instead of a URL, in a folder that is not meant to exist, so that
// reading it fails whatever the server is doing.
const QString unreadableFile = QStringLiteral("/nonexistent/index.json");

// Icinga's API, beside the suite's fixture server and nginx (tst_webserver).
constexpr int icingaApiPort = LAUNCHER_TEST_PORT + 3;

// The services, one per case, each with what the tool is given to check.
struct Service
{
    QString name;
    QString target;
    QString expect = {}; // the version that --expect asks for; empty: none
};
const QList<Service> services = { { QStringLiteral("healthy"), manifestUrl },
    { QStringLiteral("refused-chain"), manifestUrl }, { QStringLiteral("host-down"), manifestUrl },
    { QStringLiteral("pipe-in-body"), manifestUrl },
    { QStringLiteral("chain-out-of-order"), manifestUrl },
    { QStringLiteral("unreadable-file"), unreadableFile },
    { QStringLiteral("host-down-expected"), manifestUrl, QStringLiteral("1.4.2") } };

// Takes the effective user, the one whose rights the started engines have. Yields an empty string
// when the user database has no entry for that id.
QString userName()
{
    const passwd *user = getpwuid(geteuid());
    return user ? QString::fromLocal8Bit(user->pw_name) : QString();
}

// The group's counterpart of userName(), with the same empty result when the id has no entry.
QString groupName()
{
    const group *entry = getgrgid(getegid());
    return entry ? QString::fromLocal8Bit(entry->gr_name) : QString();
}

// Replaces any earlier content, as WriteOnly truncates the file. A write that takes fewer bytes
// than given counts as failure, like a failed open.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// What an engine recorded of one check, as plain text: the status line, the
// long output after it, the perfdata with its items separated by spaces,
// and the state.
struct Recorded
{
    QString statusText;
    QString longOutput;
    QString perfdata;
    // No expected state is -1 (the rows use 0 to 3), so a Recorded whose state was never filled in
    // cannot pass verifyRecorded().
    int state = -1;
};

// --- Nagios 4 ---

// One service's block of Nagios' status file, as name=value pairs, the
// values as Nagios writes them (a line feed as "\n", a backslash as two).
using Status = QHash<QString, QString>;

// Walks the file line by line, collecting pairs only between "servicestatus {" and its closing
// brace, and returns the first block whose service_description fits. Blocks of other kinds, such
// as the host's, are passed over. The host name is not compared, which is enough while there is
// one host. An unknown service gives an empty Status.
Status serviceStatus(const QByteArray &statusFile, const QString &service)
{
    Status status;
    bool inBlock = false;
    for (const QByteArray &raw : statusFile.split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line == QLatin1String("servicestatus {")) {
            inBlock = true;
            // Drops the pairs of the previous block, which would otherwise show through for any
            // name that the new block lacks.
            status.clear();
        } else if (inBlock && line == QLatin1String("}")) {
            if (status.value(QStringLiteral("service_description")) == service)
                return status;
            inBlock = false;
        } else if (inBlock) {
            // Splits at the first equals sign only, since perfdata has its own:
            // "performance_data=time=0.012s;5" gives the name "performance_data" and the value
            // "time=0.012s;5".
            const qsizetype equals = line.indexOf(QLatin1Char('='));
            status.insert(line.left(equals), line.mid(equals + 1));
        }
    }
    return {};
}

// A status file's value as the text that the plugin wrote.
QString unescaped(const QString &value)
{
    // Goes from left to right and consumes each backslash together with the character after it,
    // which two successive replacements could not do: two backslashes followed by "n" become one
    // backslash and a plain "n", not a line feed.
    QString text;
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (value[i] == QLatin1Char('\\') && i + 1 < value.size()) {
            ++i;
            text += value[i] == QLatin1Char('n') ? QLatin1Char('\n') : value[i];
        } else {
            // Also reached by a backslash that ends the value, which has nothing to escape and is
            // kept.
            text += value[i];
        }
    }
    return text;
}

// The parent of process `pid`, from /proc; 0 when it has gone.
qint64 parentOf(const QString &pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("PPid:"))
            return line.mid(5).trimmed().toLongLong();
    return 0;
}

// A Nagios of its own in `dir`, in the foreground, as the test's user.
class Nagios
{
public:
    // Ends the daemon even when the test case's cleanup was not reached. After an explicit stop()
    // this does nothing.
    ~Nagios() { stop(); }

    QString start(const QString &dir)
    {
        QString failed = prepare(dir);
        if (failed.isEmpty())
            failed = launch();
        return failed.isEmpty() ? running() : failed;
    }

    // start() in steps, so that two can start at once.
    QString prepare(const QString &dir)
    {
        this->dir = dir;
        const QString written = writeConfiguration();
        if (!written.isEmpty())
            return written;
        QProcess verify;
        verify.start(QStringLiteral(TEST_NAGIOS), { QStringLiteral("-v"), path("nagios.cfg") });
        if (!verify.waitForFinished(30000) || verify.exitCode() != 0)
            return QStringLiteral("Nagios refuses its configuration: %1")
                .arg(QString::fromLocal8Bit(verify.readAllStandardOutput()));
        return {};
    }

    QString launch()
    {
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(QStringLiteral(TEST_NAGIOS), { path("nagios.cfg") });
        return process.waitForStarted(10000) ? QString() : process.errorString();
    }

    QString running()
    {
        // Nagios makes its command pipe once it is running.
        const QDeadlineTimer deadline(30000);
        while (!QFileInfo::exists(path("nagios.cmd"))) {
            if (deadline.hasExpired() || process.state() != QProcess::Running)
                return QStringLiteral("Nagios made no command pipe: %1")
                    .arg(QString::fromLocal8Bit(process.readAll()));
            QTest::qSleep(50);
        }
        return {};
    }

    void stop() { stopChild(process, 10000); }

    // Writes one line to the command pipe. %1 is used twice, as the time of the command and as the
    // time at which to run the check, so the check is due immediately. A true result means only
    // that the command was handed over; waitForResult() tells whether the check ran.
    bool forceCheck(const QString &service, QString *why)
    {
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        const QByteArray command = QStringLiteral("[%1] SCHEDULE_FORCED_SVC_CHECK;%2;%3;%1\n")
                                       .arg(now)
                                       .arg(hostName, service)
                                       .toUtf8();
        // Non-blocking: a pipe that Nagios does not read fails at once.
        const int fd = ::open(QFile::encodeName(path("nagios.cmd")), O_WRONLY | O_NONBLOCK);
        if (fd < 0) {
            *why = QStringLiteral("cannot open Nagios' command pipe: %1")
                       .arg(QString::fromLocal8Bit(strerror(errno)));
            return false;
        }
        // A command counts as sent only when it was written whole, as a partial line would not be
        // the command that was meant.
        const bool written
            = ::write(fd, command.constData(), size_t(command.size())) == command.size();
        ::close(fd);
        if (!written)
            *why = QStringLiteral("cannot write to Nagios' command pipe");
        return written;
    }

    // The service's status once Nagios has recorded a check that ran at
    // `after` or later; empty when none came within a minute.
    Status waitForResult(const QString &service, qint64 after)
    {
        // The status file is read afresh on each round, because Nagios rewrites it as its records
        // change. A file that cannot be opened at the moment is simply tried again on the next
        // round.
        const QDeadlineTimer deadline(60000);
        while (!deadline.hasExpired() && process.state() == QProcess::Running) {
            QFile file(path("status.dat"));
            if (file.open(QIODevice::ReadOnly)) {
                const Status status = serviceStatus(file.readAll(), service);
                // Both conditions are needed: last_check rules out a record older than the forced
                // check, and has_been_checked rules out a service that has no result yet.
                if (status.value(QStringLiteral("last_check")).toLongLong() >= after
                    && status.value(QStringLiteral("has_been_checked")) == QLatin1String("1"))
                    return status;
            }
            QTest::qSleep(200);
        }
        return {};
    }

    QByteArray log() { return process.readAll(); }

    // The workers that have registered with this Nagios that it did not
    // start itself, by pid, or "none" when none has registered yet.
    QStringList foreignWorkers()
    {
        QFile file(path("nagios.log"));
        if (!file.open(QIODevice::ReadOnly))
            return { QStringLiteral("none") };
        const QRegularExpression registered(
            QStringLiteral(R"(Registry request: name=[^;]*;pid=(\d+))"));
        QStringList foreign;
        bool any = false;
        for (const QByteArray &line : file.readAll().split('\n')) {
            const QRegularExpressionMatch match = registered.match(QString::fromUtf8(line));
            if (!match.hasMatch())
                continue;
            any = true;
            if (parentOf(match.captured(1)) != process.processId())
                foreign << match.captured(1);
        }
        return any ? foreign : QStringList { QStringLiteral("none") };
    }

private:
    QString path(const char *name) const { return dir + QLatin1Char('/') + QLatin1String(name); }
    QString writeConfiguration();

    QString dir;
    QProcess process;
};

QString Nagios::writeConfiguration()
{
    QString objects = QStringLiteral(R"(define command {
    command_name check_manifest
    command_line %1 check $ARG1$
}
define command {
    command_name do_nothing
    command_line /bin/true
}
define timeperiod {
    timeperiod_name always
    alias always
    sunday 00:00-24:00
    monday 00:00-24:00
    tuesday 00:00-24:00
    wednesday 00:00-24:00
    thursday 00:00-24:00
    friday 00:00-24:00
    saturday 00:00-24:00
}
define contact {
    contact_name nobody
    service_notification_period always
    host_notification_period always
    service_notification_options n
    host_notification_options n
    service_notification_commands do_nothing
    host_notification_commands do_nothing
}
define host {
    host_name %2
    address 127.0.0.1
    max_check_attempts 1
    check_period always
    contacts nobody
    active_checks_enabled 0
}
)")
                          .arg(QStringLiteral(ORLENNA_MANIFEST_FIXTURE), hostName);
    // Not scheduled: each check runs when the test forces it.
    for (const Service &service : services)
        objects += QStringLiteral(R"(define service {
    host_name %1
    service_description %2
    check_command check_manifest!%3
    max_check_attempts 1
    check_interval 60
    retry_interval 60
    check_period always
    notification_period always
    contacts nobody
    active_checks_enabled 0
}
)")
                       .arg(hostName, service.name,
                           service.expect.isEmpty()
                               ? service.target
                               : service.target + QStringLiteral(" --expect ") + service.expect);
    // Every path of its own, the query handler's socket too: Nagios' workers
    // register with whichever Nagios holds that socket, so two of them
    // sharing Debian's (two suites side by side) take each other's workers,
    // and one runs the other's checks in its own namespaces, against its own
    // fixture server in another state.
    if (path("nagios.qh").toLocal8Bit().size() >= int(sizeof(sockaddr_un::sun_path)))
        return QStringLiteral("%1 is too long a folder for Nagios' query socket").arg(dir);
    const QString main = QStringLiteral(R"(log_file=%1/nagios.log
cfg_file=%1/objects.cfg
object_cache_file=%1/objects.cache
precached_object_file=%1/objects.precache
status_file=%1/status.dat
status_update_interval=1
lock_file=%1/nagios.lock
temp_file=%1/nagios.tmp
temp_path=%1
check_result_path=%1/results
state_retention_file=%1/retention.dat
retain_state_information=0
command_file=%1/nagios.cmd
query_socket=%1/nagios.qh
check_external_commands=1
command_check_interval=-1
check_result_reaper_frequency=1
max_check_result_reaper_time=1
interval_length=1
enable_notifications=0
use_syslog=0
nagios_user=%2
nagios_group=%3
)")
                             .arg(dir, userName(), groupName());
    if (!writeFile(path("objects.cfg"), objects.toUtf8())
        || !writeFile(path("nagios.cfg"), main.toUtf8())
        || !QDir(dir).mkpath(QStringLiteral("results")))
        return QStringLiteral("cannot write Nagios' configuration in %1").arg(dir);
    return {};
}

// --- Icinga 2 ---

size_t appendTo(char *data, size_t size, size_t count, void *buffer)
{
    // libcurl hands over an answer in as many pieces as it likes, so each is appended. Returning
    // anything but the full size would make libcurl abort the transfer with a write error.
    static_cast<QByteArray *>(buffer)->append(data, qsizetype(size * count));
    return size * count;
}

// The arguments that give an Icinga 2 every path of its own, the constants
// that --define overrides: its configuration in `configDir`, what it writes
// in `dir`. It runs as the test's user, so it reads only what that user may.
QStringList icingaOwnPaths(const QString &configDir, const QString &dir)
{
    const QStringList paths = { QStringLiteral("DataDir=%1/lib"), QStringLiteral("LogDir=%1/log"),
        QStringLiteral("CacheDir=%1/cache"), QStringLiteral("SpoolDir=%1/spool"),
        QStringLiteral("InitRunDir=%1/run"), QStringLiteral("PidPath=%1/run/icinga2.pid"),
        QStringLiteral("VarsPath=%1/cache/icinga2.vars"),
        QStringLiteral("ObjectsPath=%1/cache/icinga2.debug"),
        QStringLiteral("StatePath=%1/lib/icinga2.state"),
        QStringLiteral("ModAttrPath=%1/lib/modified-attributes.conf") };
    QStringList arguments { QStringLiteral("--define"), QStringLiteral("ConfigDir=") + configDir,
        QStringLiteral("--define"), QStringLiteral("ZonesDir=%1/zones.d").arg(configDir) };
    for (const QString &constant : paths)
        arguments << QStringLiteral("--define") << constant.arg(dir);
    arguments << QStringLiteral("--define") << QStringLiteral("RunAsUser=") + userName()
              << QStringLiteral("--define") << QStringLiteral("RunAsGroup=") + groupName();
    return arguments;
}

// An Icinga 2 of its own in `dir`, in the foreground and as the test's user,
// with every path of its own there (the constants that -D overrides), no
// feature but the checker and the API, and the API on loopback with the
// suite's localhost certificate.
class Icinga
{
public:
    // Ends the daemon on destruction, as Nagios' destructor does, and likewise does nothing after
    // stop().
    ~Icinga() { stop(); }

    QString start(const QString &dir)
    {
        this->dir = dir;
        password = QString::number(QRandomGenerator::system()->generate64(), 16);
        const QString written = writeConfiguration();
        if (!written.isEmpty())
            return written;
        const QStringList arguments = QStringList { QStringLiteral("daemon"),
            QStringLiteral("--config"), dir + QStringLiteral("/icinga2.conf"),
            QStringLiteral("--log-level"), QStringLiteral("warning") }
            + icingaOwnPaths(dir, dir);
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(QStringLiteral(TEST_ICINGA), arguments);
        if (!process.waitForStarted(10000))
            return process.errorString();
        // Ready once the API knows the services.
        const QDeadlineTimer deadline(60000);
        QString why;
        while (query(QStringLiteral("/v1/objects/services?attrs=name"), &why).isEmpty()) {
            if (deadline.hasExpired() || process.state() != QProcess::Running)
                return QStringLiteral("Icinga's API did not answer (%1): %2")
                    .arg(why, QString::fromLocal8Bit(process.readAll()));
            QTest::qSleep(100);
        }
        return {};
    }

    void stop() { stopChild(process, 30000); }

    // `why` has to be empty on entry: a message already in it is taken for one from call() and
    // kept, and is not cleared on success.
    bool forceCheck(const QString &service, QString *why)
    {
        // The filter needs both names to single out one service object. "force" makes the check
        // run although active checks are disabled for the service.
        const QJsonObject body { { "type", "Service" },
            { "filter",
                QStringLiteral("host.name==\"%1\" && service.name==\"%2\"")
                    .arg(hostName, service) },
            { "force", true } };
        const QJsonArray results = call(QStringLiteral("/v1/actions/reschedule-check"), body, why);
        // Exactly one result shows that the filter met one service, and its code of 200 that
        // Icinga accepted the action. Neither says that the check has finished.
        if (results.size() == 1 && results.at(0)[QLatin1String("code")].toInt() == 200)
            return true;
        if (why->isEmpty())
            *why = QStringLiteral("Icinga did not reschedule the check: %1")
                       .arg(QString::fromUtf8(QJsonDocument(results).toJson()));
        return false;
    }

    // The service's last check result once Icinga has one that was started
    // at `after` (seconds since the epoch) or later; empty when none came
    // within a minute.
    QJsonObject waitForResult(const QString &service, double after)
    {
        const QDeadlineTimer deadline(60000);
        // Icinga names a service object by host and service joined with "!", as in
        // "status-host!healthy".
        const QString path = QStringLiteral("/v1/objects/services/%1!%2?attrs=last_check_result")
                                 .arg(hostName, service);
        QString why;
        while (!deadline.hasExpired() && process.state() == QProcess::Running) {
            const QJsonArray results = query(path, &why);
            // Also covers a failed query and a service without a result: indexing into missing
            // JSON values gives undefined ones, toObject() then an empty object, whose
            // schedule_start reads as 0 and is therefore earlier than `after`.
            const QJsonObject result
                = results.at(0)[QLatin1String("attrs")][QLatin1String("last_check_result")]
                      .toObject();
            if (result.value(QLatin1String("schedule_start")).toDouble() >= after)
                return result;
            QTest::qSleep(100);
        }
        return {};
    }

    // What Icinga's own parse_performance_data() makes of each perfdata item
    // of the service's last check result, in order.
    QJsonArray parsedPerfdata(const QString &service, QString *why)
    {
        // The script runs inside Icinga, where performance_data is the array of items from the
        // last check, so waitForResult() has to have succeeded first. map() keeps the order of the
        // items.
        const QString script
            = QStringLiteral("get_service(\"%1\", \"%2\").last_check_result.performance_data"
                             ".map((item) => parse_performance_data(item))")
                  .arg(hostName, service);
        // The session is merely a name chosen by the client, for which the random password serves
        // as well as any other text.
        const QJsonArray results = call(QStringLiteral("/v1/console/execute-script"),
            { { "command", script }, { "session", password } }, why);
        const QJsonObject reply = results.at(0).toObject();
        // A script that fails comes back as a result with a code other than 200 and a status text.
        // A message that call() already left is more exact and is not overwritten. In both cases
        // the caller gets an empty array, so it has to look at `why` to tell failure from a check
        // without perfdata.
        if (reply.value(QLatin1String("code")).toInt() != 200 && why->isEmpty())
            *why = reply.value(QLatin1String("status")).toString(QStringLiteral("no answer"));
        return reply.value(QLatin1String("result")).toArray();
    }

    QByteArray log() { return process.readAll(); }

private:
    QString writeConfiguration();
    // An empty body makes call() send a GET.
    QJsonArray query(const QString &path, QString *why) { return call(path, {}, why); }
    QJsonArray call(const QString &path, const QJsonObject &body, QString *why);

    QString dir;
    QString password;
    QProcess process;
};

QString Icinga::writeConfiguration()
{
    QString config = QStringLiteral(R"(const NodeName = "localhost"
const ZoneName = "master"
object Endpoint NodeName { }
object Zone ZoneName { endpoints = [ NodeName ] }
object ApiListener "api" {
    bind_host = "127.0.0.1"
    bind_port = %1
    accept_config = false
    accept_commands = false
}
object ApiUser "tests" {
    password = "%2"
    permissions = [ "objects/query/Service", "actions/reschedule-check", "console" ]
}
object CheckerComponent "checker" { }
object CheckCommand "nothing" { command = [ "/bin/true" ] }
object CheckCommand "orlenna-manifest" {
    command = [ "%3", "check" ]
    arguments = {
        "--warn-days" = "$orlenna_manifest_warn_days$"
        "--critical-days" = "$orlenna_manifest_critical_days$"
        "--expect" = "$orlenna_manifest_expect$"
        "url" = { value = "$orlenna_manifest_url$"; skip_key = true; order = 1 }
    }
}
object Host "%4" {
    check_command = "nothing"
    enable_active_checks = false
}
)")
                         .arg(icingaApiPort)
                         .arg(password, QStringLiteral(ORLENNA_MANIFEST_FIXTURE), hostName);
    // Not scheduled: each check runs when the test forces it.
    for (const Service &service : services)
        config += QStringLiteral(R"(object Service "%1" {
    host_name = "%2"
    check_command = "orlenna-manifest"
    vars.orlenna_manifest_url = "%3"
    %4
    enable_active_checks = false
    max_check_attempts = 1
}
)")
                      .arg(service.name, hostName, service.target,
                          service.expect.isEmpty()
                              ? QString()
                              : QStringLiteral("vars.orlenna_manifest_expect = \"%1\"")
                                    .arg(service.expect));
    // The API's certificate, key and CA, where Icinga looks for them.
    const QString certs = dir + QStringLiteral("/lib/certs/");
    const QString from = QStringLiteral(TEST_CERT_DIR "/");
    if (!writeFile(dir + QStringLiteral("/icinga2.conf"), config.toUtf8())
        || !QDir(dir).mkpath(QStringLiteral("lib/certs"))
        || !QFile::copy(
            from + QStringLiteral("localhost.pem"), certs + QStringLiteral("localhost.crt"))
        || !QFile::copy(
            from + QStringLiteral("localhost.key"), certs + QStringLiteral("localhost.key"))
        || !QFile::copy(from + QStringLiteral("test-ca.pem"), certs + QStringLiteral("ca.crt")))
        return QStringLiteral("cannot write Icinga's configuration in %1").arg(dir);
    for (const char *sub : { "log", "cache", "spool", "run" })
        if (!QDir(dir).mkpath(QLatin1String(sub)))
            return QStringLiteral("cannot make %1/%2").arg(dir, QLatin1String(sub));
    return {};
}

// A GET of `path`, or a POST of `body` when it has any; the "results" of the
// answer, or nothing with `why` said.
QJsonArray Icinga::call(const QString &path, const QJsonObject &body, QString *why)
{
    // The handle and the header list are released right after the transfer, ahead of the checks on
    // its result, so the later returns need no cleanup of their own.
    CURL *curl = curl_easy_init();
    if (!curl) {
        *why = QStringLiteral("curl_easy_init failed");
        return {};
    }
    // Addressed as "localhost" because the server's certificate is checked against the name in the
    // URL.
    const QByteArray url
        = QStringLiteral("https://localhost:%1%2").arg(icingaApiPort).arg(path).toUtf8();
    const QByteArray credentials = QStringLiteral("tests:%1").arg(password).toUtf8();
    // Must live until the transfer is over, since CURLOPT_POSTFIELDS keeps the pointer and makes
    // no copy. The headers and the error buffer are under the same rule.
    const QByteArray json = QJsonDocument(body).toJson(QJsonDocument::Compact);
    curl_slist *headers = curl_slist_append(nullptr, "Accept: application/json");
    QByteArray answer;
    char error[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(curl, CURLOPT_URL, url.constData());
    curl_easy_setopt(curl, CURLOPT_IPRESOLVE, long(CURL_IPRESOLVE_V4));
    // Icinga presents the suite's own localhost certificate, so the suite's test CA is given as
    // the one to verify it with.
    curl_easy_setopt(curl, CURLOPT_CAINFO, TEST_CERT_DIR "/test-ca.pem");
    curl_easy_setopt(curl, CURLOPT_USERPWD, credentials.constData());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    // Setting the fields is what turns the request into a POST; without them libcurl sends a GET.
    if (!body.isEmpty())
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, json.constData());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, appendTo);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, 30000L);
    const CURLcode result = curl_easy_perform(curl);
    // Stays 0 when no HTTP answer arrived.
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(curl);
    curl_slist_free_all(headers);
    // Only failures of the transfer end up here; an HTTP error status does not. libcurl's detailed
    // message is preferred, with the general text for the code when the buffer was left empty.
    if (result != CURLE_OK) {
        *why = QString::fromUtf8(error[0] ? error : curl_easy_strerror(result));
        return {};
    }
    // An answer that is not JSON, or has no "results", gives an empty array. That is treated as a
    // failure, as is an empty list of results, and the message then carries the HTTP status and
    // the raw answer.
    const QJsonArray results = QJsonDocument::fromJson(answer)[QLatin1String("results")].toArray();
    if (results.isEmpty())
        *why = QStringLiteral("HTTP %1: %2").arg(status).arg(QString::fromUtf8(answer));
    return results;
}

// A value of Icinga's parse_performance_data() as
// "label[unit];warn;crit;min;max", a missing figure empty.
QString describe(const QJsonObject &value)
{
    // Returns the number as text, or nothing when the member is absent or not a number. With warn
    // 5, crit 10, min 0 and max 10, the label "time" and the unit "seconds", the whole becomes
    // "time[seconds];5;10;0;10". The measured value is left out because it differs from run to
    // run.
    const auto figure = [&value](const char *name) {
        const QJsonValue number = value.value(QLatin1String(name));
        return number.isDouble() ? QString::number(number.toDouble()) : QString();
    };
    return QStringLiteral("%1[%2];%3;%4;%5;%6")
        .arg(value.value(QLatin1String("label")).toString(),
            value.value(QLatin1String("unit")).toString(), figure("warn"), figure("crit"),
            figure("min"), figure("max"));
}

// --- The README's Icinga 2 definitions ---

const QString machineIcingaConfig = QStringLiteral("/etc/icinga2");

// The README's code blocks that define Icinga objects, as a studio copies
// them into a file of its own.
QString readmeIcingaObjects()
{
    QFile file(QStringLiteral(LAUNCHER_README));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QString objects;
    QString block;
    bool inBlock = false;
    for (const QString &line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1String("```"))) {
            if (inBlock && block.trimmed().startsWith(QLatin1String("object ")))
                objects += block + QLatin1Char('\n');
            inBlock = !inBlock;
            block.clear();
        } else if (inBlock) {
            block += line + QLatin1Char('\n');
        }
    }
    return objects;
}

// In `to`, the machine's Icinga configuration in `from` as it is, but for
// conf.d, a copy of its own, where a file can be added as a studio adds one
// to the machine's. The rest links to the machine's, so that nothing of it
// (its keys) is copied, and the configuration's own includes, relative to
// their file, find it.
QString layOutConfiguration(const QString &from, const QString &to)
{
    if (!QDir().mkpath(to))
        return QStringLiteral("cannot make %1").arg(to);
    const QFileInfoList entries
        = QDir(from).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    for (const QFileInfo &entry : entries) {
        const QString target = to + QLatin1Char('/') + entry.fileName();
        if (entry.fileName() != QLatin1String("conf.d")) {
            if (!QFile::link(entry.absoluteFilePath(), target))
                return QStringLiteral("cannot link %1 to %2").arg(target, entry.absoluteFilePath());
            continue;
        }
        QDirIterator files(entry.absoluteFilePath(), QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString file = files.next();
            const QString copy = target + file.mid(entry.absoluteFilePath().size());
            if (!QDir().mkpath(QFileInfo(copy).path()) || !QFile::copy(file, copy))
                return QStringLiteral("cannot copy %1 to %2").arg(file, copy);
        }
    }
    return {};
}

// Whether `icinga2 daemon -C` accepts the configuration in `dir`/etc, with
// everything that it writes in `dir`; what it said in `log`.
bool icingaAccepts(const QString &dir, QString *log)
{
    for (const char *sub : { "lib", "log", "cache", "spool", "run" })
        QDir(dir).mkpath(QLatin1String(sub));
    const QString config = dir + QStringLiteral("/etc");
    QProcess validate;
    validate.setProcessChannelMode(QProcess::MergedChannels);
    validate.start(QStringLiteral(TEST_ICINGA),
        QStringList { QStringLiteral("daemon"), QStringLiteral("-C"), QStringLiteral("--config"),
            config + QStringLiteral("/icinga2.conf") }
            + icingaOwnPaths(config, dir));
    if (!validate.waitForFinished(120000)) {
        validate.kill();
        validate.waitForFinished(10000);
        *log = QStringLiteral("icinga2 daemon -C did not finish within 2 minutes");
        return false;
    }
    *log = QString::fromLocal8Bit(validate.readAll());
    return validate.exitStatus() == QProcess::NormalExit && validate.exitCode() == 0;
}

} // namespace

class tst_Monitoring : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void nagiosServiceCheck_data() { serviceChecks(); }
    void nagiosServiceCheck();
    void nagiosKeepsItsWorkers();
    void icingaServiceCheck_data() { serviceChecks(); }
    void icingaServiceCheck();
    void icingaAcceptsReadmeDefinitions();

private:
    static void serviceChecks();
    void setUpServer();
    void verifyRecorded(const Recorded &recorded);

    ManifestServer server;
    // Declared before the engines, so it is destroyed after them and the folder is not removed
    // under a daemon that still runs.
    QTemporaryDir folder;
    Nagios nagios;
    Icinga icinga;
    // Why Nagios' cases are skipped; empty when Nagios was started. noIcinga does the same for
    // Icinga.
    QString noNagios;
    QString noIcinga;
};

void tst_Monitoring::initTestCase()
{
    QVERIFY(folder.isValid());
    // The skip has to come from initTestCase() to hold for all the tests: QtTest then runs none of
    // the test functions.
    const QString untrusted = Sandbox::whyTestCaNotTrusted();
    if (!untrusted.isEmpty())
        QSKIP(qPrintable(untrusted));
    const QString error = server.start(Edges::localhostAddresses());
    QVERIFY2(error.isEmpty(), qPrintable(error));

    // An engine that the build has no program for skips only its own cases. One that is there but
    // does not start is a failure.
    if (QLatin1String(TEST_NAGIOS).isEmpty()) {
        noNagios = QStringLiteral("needs Nagios 4 (package nagios4-core), so no check is run by "
                                  "Nagios; ./test.sh installs it");
    } else {
        QVERIFY(QDir(folder.path()).mkpath(QStringLiteral("nagios")));
        const QString started = nagios.start(folder.filePath(QStringLiteral("nagios")));
        QVERIFY2(started.isEmpty(), qPrintable(started));
    }
    if (QLatin1String(TEST_ICINGA).isEmpty()) {
        noIcinga = QStringLiteral("needs Icinga 2 (package icinga2), so no check is run by Icinga "
                                  "or its perfdata parsed; ./test.sh installs it");
    } else {
        QVERIFY(QDir(folder.path()).mkpath(QStringLiteral("icinga")));
        const QString started = icinga.start(folder.filePath(QStringLiteral("icinga")));
        QVERIFY2(started.isEmpty(), qPrintable(started));
    }
}

void tst_Monitoring::cleanupTestCase()
{
    // The engines go first, so that no check of theirs is running when the server goes away. Their
    // stop() does nothing for an engine that was not started.
    nagios.stop();
    icinga.stop();
    server.stop();
}

// The cases, which both engines run: what the server does, and what an engine
// must record of the check.
void tst_Monitoring::serviceChecks()
{
    QTest::addColumn<QString>("service");
    QTest::addColumn<QString>("certificate");
    QTest::addColumn<bool>("listening");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("statusText"); // a pattern for the status line
    QTest::addColumn<QString>("perfdata"); // and for the perfdata
    QTest::addColumn<QString>("longOutput"); // text that the long output holds
    // What Icinga's parse_performance_data() reads of each perfdata item,
    // as describe() writes it: Icinga takes "s" and "B" as seconds and bytes,
    // and leaves out a threshold that is a range ("30:").
    QTest::addColumn<QStringList>("parsed");

    const QString url = QRegularExpression::escape(manifestUrl);
    const QString timing
        = QStringLiteral(R"(time=\d+\.\d{3}s;5;10;0;10 connect=\d+\.\d{3}s;2\.5;5;0;5)");
    // A check that gets no answer: the connection's time until it failed,
    // and no byte of a body.
    const QString timeAlone = timing + QStringLiteral(" size=0B;;;0");
    // localhost's two addresses, each checked, and the whole check's time.
    const QString addresses = QStringLiteral(R"( addresses=2;;;0 addresses_ok=%1;;;0;2)");
    const QString duration = QStringLiteral(R"( duration=\d+\.\d{3}s;;;0)");
    const auto full = [&](int ok) {
        return timing + QStringLiteral(R"( size=\d+B;;;0 expiry_days=\d+;30:;7:)")
            + addresses.arg(ok) + duration;
    };
    // The OK count is in the perfdata's pattern; describe() gives no value.
    const QStringList parsedAddresses = { QStringLiteral("addresses[];;;0;"),
        QStringLiteral("addresses_ok[];;;0;2"), QStringLiteral("duration[seconds];;;0;") };
    // The labels that every check of a host has.
    const QStringList parsedTime = { QStringLiteral("time[seconds];5;10;0;10"),
        QStringLiteral("connect[seconds];2.5;5;0;5"), QStringLiteral("size[bytes];;;0;") };
    const QStringList parsedFull
        = parsedTime + QStringList { QStringLiteral("expiry_days[];;;;") } + parsedAddresses;
    QTest::newRow("healthy host")
        << services[0].name << QStringLiteral("localhost") << true << goodManifest << 0
        << QStringLiteral("OK - %1: players read version 1\\.4\\.2 at all 2 addresses").arg(url)
        << full(2) << QStringLiteral("OK version: players read 1.4.2\nlauncher: ") << parsedFull;
    QTest::newRow("refused chain")
        << services[1].name << QStringLiteral("leaf-only") << true << goodManifest << 2
        << QStringLiteral("CRITICAL - %1: certificate chain incomplete as sent: .*").arg(url)
        << timeAlone + QStringLiteral(R"( expiry_days=\d+;30:;7:)") + addresses.arg(0) + duration
        << QStringLiteral("CRITICAL certificate chain: incomplete as sent")
        << parsedTime + QStringList { QStringLiteral("expiry_days[];;;;") } + parsedAddresses;
    QTest::newRow("host down") << services[2].name << QStringLiteral("localhost") << false
                               << goodManifest << 2
                               << QStringLiteral("CRITICAL - %1: the download fails: connection "
                                                 "refused at all 2 addresses")
                                      .arg(url)
                               << timeAlone + addresses.arg(0) + duration
                               << QStringLiteral("CRITICAL transfer: ")
                               << parsedTime + parsedAddresses;
    QTest::newRow("manifest text with a '|'")
        << services[3].name << QStringLiteral("localhost") << true
        << QByteArray(R"({"Launcher":{"Version":"1.4.2"},"News":"a|b=1;2;3"})") << 0
        << QStringLiteral("OK - %1: players read version 1\\.4\\.2 at all 2 addresses").arg(url)
        << full(2)
        << QStringLiteral(R"(launcher: {"Launcher":{"Version":"1.4.2"},"News":"a\u007cb=1;2;3"})")
        << parsedFull;
    QTest::newRow("chain out of order")
        << services[4].name << QStringLiteral("chain-out-of-order") << true << goodManifest << 1
        << QStringLiteral("WARNING - %1: certificate chain sent out of order: .*").arg(url)
        << full(0)
        << QStringLiteral("WARNING certificate chain: out of order as sent: 3 certificates")
        << parsedFull;
    // The gate follows from the cause, which the status line names first.
    QTest::newRow("host down, a version expected")
        << services[6].name << QStringLiteral("localhost") << false << goodManifest << 2
        << QStringLiteral("CRITICAL - %1: the download fails: connection refused at all 2 "
                          "addresses \\(and 1 more below\\)")
               .arg(url)
        << timeAlone + addresses.arg(0) + QStringLiteral(" addresses_expected=0;;;0;2") + duration
        << QStringLiteral("CRITICAL expected version: 1.4.2 expected (--expect)")
        << parsedTime
            + QStringList { QStringLiteral("addresses[];;;0;"),
                  QStringLiteral("addresses_ok[];;;0;2"),
                  QStringLiteral("addresses_expected[];;;0;2"),
                  QStringLiteral("duration[seconds];;;0;") };
    QTest::newRow("unreadable file")
        << services[5].name << QStringLiteral("localhost") << true << goodManifest << 3
        << QStringLiteral("UNKNOWN - %1: cannot read %1 .*").arg(unreadableFile) << QString()
        << QStringLiteral("UNKNOWN check: cannot read ") << QStringList();
}

void tst_Monitoring::setUpServer()
{
    // QFETCH reads from the current row, so it works in a helper too. A failed check returns from
    // this function only, which is why the callers ask currentTestFailed() before going on. The
    // certificate and the answer are set before the listening state.
    QFETCH(QString, certificate);
    QFETCH(bool, listening);
    QFETCH(QByteArray, body);
    QVERIFY_FIXTURE(server.useCertificate(certificate));
    QVERIFY_FIXTURE(server.behave(ManifestServer::answer(body)));
    QVERIFY_FIXTURE(server.listen(listening));
}

void tst_Monitoring::verifyRecorded(const Recorded &recorded)
{
    QFETCH(int, state);
    QFETCH(QString, statusText);
    QFETCH(QString, perfdata);
    QFETCH(QString, longOutput);
    // Anchoring makes the pattern cover the whole text, so anything extra in the status line
    // fails. As "." does not match a line feed, a ".*" cannot hide a second line either.
    QVERIFY2(QRegularExpression(QRegularExpression::anchoredPattern(statusText))
                 .match(recorded.statusText)
                 .hasMatch(),
        qPrintable(recorded.statusText));
    QVERIFY2(QRegularExpression(QRegularExpression::anchoredPattern(perfdata))
                 .match(recorded.perfdata)
                 .hasMatch(),
        qPrintable(recorded.perfdata));
    // Plain text, not a pattern, so the braces and the backslash of the "|" case stand for
    // themselves.
    QVERIFY2(recorded.longOutput.contains(longOutput), qPrintable(recorded.longOutput));
    // Compared last, so that a wrong result is first reported by its text, which says more than a
    // number.
    QCOMPARE(recorded.state, state);
}

void tst_Monitoring::nagiosServiceCheck()
{
    QFETCH(QString, service);
    if (!noNagios.isEmpty())
        QSKIP(qPrintable(noNagios));
    setUpServer();
    if (QTest::currentTestFailed())
        return;

    // Taken before the check is forced, and in whole seconds because last_check is too: with a
    // fraction, a check at 100.8 recorded as 100 would seem older than a start at 100.7.
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    QString why;
    QVERIFY2(nagios.forceCheck(service, &why), qPrintable(why));
    const Status status = nagios.waitForResult(service, before);
    QVERIFY2(!status.isEmpty(), nagios.log().constData());

    Recorded recorded;
    // The three texts are stored escaped in the status file, so they are decoded before they are
    // compared with what the tool should have printed.
    recorded.statusText = unescaped(status.value(QStringLiteral("plugin_output")));
    recorded.longOutput = unescaped(status.value(QStringLiteral("long_plugin_output")));
    recorded.perfdata = unescaped(status.value(QStringLiteral("performance_data")));
    recorded.state = status.value(QStringLiteral("current_state")).toInt();
    verifyRecorded(recorded);
}

void tst_Monitoring::nagiosKeepsItsWorkers()
{
    // Two Nagios started at once, as two suites side by side start theirs:
    // each runs its checks with the workers it started, in its own namespaces.
    if (!noNagios.isEmpty())
        QSKIP(qPrintable(noNagios));
    Nagios first, second;
    const QString firstDir = folder.filePath(QStringLiteral("nagios-first"));
    const QString secondDir = folder.filePath(QStringLiteral("nagios-second"));
    QVERIFY(QDir().mkpath(firstDir) && QDir().mkpath(secondDir));
    for (const auto &[nagios, dir] :
        { std::pair { &first, firstDir }, std::pair { &second, secondDir } }) {
        const QString prepared = nagios->prepare(dir);
        QVERIFY2(prepared.isEmpty(), qPrintable(prepared));
    }
    for (Nagios *nagios : { &first, &second }) {
        const QString launched = nagios->launch();
        QVERIFY2(launched.isEmpty(), qPrintable(launched));
    }
    for (Nagios *nagios : { &first, &second }) {
        const QString running = nagios->running();
        QVERIFY2(running.isEmpty(), qPrintable(running));
    }
    QTRY_COMPARE_WITH_TIMEOUT(first.foreignWorkers(), QStringList(), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(second.foreignWorkers(), QStringList(), 10000);
}

void tst_Monitoring::icingaServiceCheck()
{
    QFETCH(QString, service);
    QFETCH(int, state);
    QFETCH(QStringList, parsed);
    // Skips before the server is touched, as there is no engine to run the check.
    if (!noIcinga.isEmpty())
        QSKIP(qPrintable(noIcinga));
    setUpServer();
    if (QTest::currentTestFailed())
        return;

    // Icinga gives its times with fractions of a second, so the start keeps its milliseconds.
    const double before = double(QDateTime::currentMSecsSinceEpoch()) / 1000;
    QString why;
    QVERIFY2(icinga.forceCheck(service, &why), qPrintable(why));
    const QJsonObject result = icinga.waitForResult(service, before);
    QVERIFY2(!result.isEmpty(), icinga.log().constData());

    // Icinga's output is the status line, without the perfdata but with the
    // space before the '|', then the long output.
    const QString output = result.value(QLatin1String("output")).toString();
    // This is -1 for output of a single line; left() then returns the whole text, which is what
    // the status line should be.
    const qsizetype lineEnd = output.indexOf(QLatin1Char('\n'));
    Recorded recorded;
    recorded.statusText = output.left(lineEnd);
    if (recorded.statusText.endsWith(QLatin1Char(' ')))
        recorded.statusText.chop(1);
    // The -1 has to be handled here, since mid(0) would repeat the status line as long output.
    recorded.longOutput = lineEnd < 0 ? QString() : output.mid(lineEnd + 1);
    QStringList items;
    // Icinga has already split the perfdata into items; joining them with spaces gives the form
    // that Nagios records, so one pattern serves for both engines.
    for (const QJsonValue item : result.value(QLatin1String("performance_data")).toArray())
        items << item.toString();
    recorded.perfdata = items.join(QLatin1Char(' '));
    recorded.state = result.value(QLatin1String("state")).toInt();
    verifyRecorded(recorded);
    if (QTest::currentTestFailed())
        return;
    // Checks the tool's own exit code next to the state that Icinga derived from it; for a service
    // the two use the same numbers.
    QCOMPARE(result.value(QLatin1String("exit_status")).toInt(), state);

    QStringList read;
    for (const QJsonValue value : icinga.parsedPerfdata(service, &why)) {
        read << describe(value.toObject());
        // The measured value is not part of describe(), so it is only required to be there and not
        // negative: a missing one reads as -1 and fails.
        QVERIFY2(value[QLatin1String("value")].toDouble(-1) >= 0, qPrintable(read.last()));
    }
    // Has to come before the comparison: a failed script also yields an empty list, which would
    // match the unreadable file's expectation.
    QVERIFY2(why.isEmpty(), qPrintable(why));
    QCOMPARE(read, parsed);
}

// The README's Icinga 2 definitions, pasted into a file under conf.d/ of the
// machine's own configuration (the icinga2 package's, as a studio's host
// has it), are accepted by `icinga2 daemon -C` and make each object that
// they define.
void tst_Monitoring::icingaAcceptsReadmeDefinitions()
{
    if (!noIcinga.isEmpty())
        QSKIP(qPrintable(noIcinga));
    if (!QFileInfo(machineIcingaConfig + QStringLiteral("/icinga2.conf")).isReadable())
        QSKIP("the README's Icinga 2 definitions are not validated: this user cannot read "
              "/etc/icinga2/icinga2.conf (package icinga2-common), the configuration they go in");
    const QString objects = readmeIcingaObjects();
    QVERIFY2(objects.contains(QLatin1String("object CheckCommand "))
            && objects.contains(QLatin1String("object Service ")),
        qPrintable(QStringLiteral("no Icinga CheckCommand and Service in " LAUNCHER_README)));

    const QString dir = folder.filePath(QStringLiteral("readme-icinga"));
    const QString laidOut = layOutConfiguration(machineIcingaConfig, dir + QStringLiteral("/etc"));
    QVERIFY2(laidOut.isEmpty(), qPrintable(laidOut));
    // A configuration that fails without them says nothing of the README's.
    QString log;
    if (!icingaAccepts(dir, &log))
        QSKIP(qPrintable(QStringLiteral("the README's Icinga 2 definitions are not validated: "
                                        "this machine's configuration in /etc/icinga2 fails "
                                        "icinga2 daemon -C on its own: %1")
                             .arg(log.right(1000))));

    const QString pasted = dir + QStringLiteral("/etc/conf.d/orlenna-manifest.conf");
    QVERIFY(writeFile(pasted, objects.toUtf8()));
    QVERIFY2(
        icingaAccepts(dir, &log), qPrintable(log.mid(log.indexOf(QLatin1String("critical/")))));
    QFile made(dir + QStringLiteral("/cache/icinga2.debug"));
    QVERIFY(made.open(QIODevice::ReadOnly));
    const QByteArray madeObjects = made.readAll();
    QVERIFY2(madeObjects.contains(pasted.toUtf8()), "Icinga made nothing of the pasted file");
    const QRegularExpression defined(
        QStringLiteral("^object (\\w+) \"([^\"]+)\""), QRegularExpression::MultilineOption);
    for (const QRegularExpressionMatch &object : defined.globalMatch(objects)) {
        const QByteArray name = QStringLiteral(R"("name":"%1")").arg(object.captured(2)).toUtf8();
        QVERIFY2(madeObjects.contains(name),
            qPrintable(QStringLiteral("Icinga made no %1 %2")
                           .arg(object.captured(1), object.captured(2))));
    }
}

// Runs with a core application only, so no display is needed.
QTEST_GUILESS_MAIN(tst_Monitoring)
#include "tst_monitoring.moc"
