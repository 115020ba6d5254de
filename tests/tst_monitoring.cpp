// orlenna-manifest as a monitoring system runs it: a real Nagios 4, started
// with a configuration of its own in a temporary folder, runs the tool as the
// check command of one service per case. Each case sets up the suite's HTTPS
// server, forces its service's check through Nagios' external command pipe
// and reads back what Nagios recorded in its status file: the state, the
// status text, the long output and the perfdata.
#include "edges.h"
#include "fixtureprocess.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <unistd.h>

namespace {

const QString manifestUrl = ManifestServer::manifestUrl();
const QByteArray goodManifest = R"({"Launcher":{"Version":"1.4.2"}})";
const QString hostName = QStringLiteral("status-host");

// The services, one per case; each runs the tool on the suite's server.
const QStringList services = { QStringLiteral("healthy"), QStringLiteral("refused-chain"),
    QStringLiteral("host-down"), QStringLiteral("pipe-in-body") };

QString userName()
{
    const passwd *user = getpwuid(geteuid());
    return user ? QString::fromLocal8Bit(user->pw_name) : QString();
}

QString groupName()
{
    const group *entry = getgrgid(getegid());
    return entry ? QString::fromLocal8Bit(entry->gr_name) : QString();
}

// One service's block of Nagios' status file, as name=value pairs (values
// as Nagios writes them: a line feed of the long output as "\n").
using Status = QHash<QString, QString>;

Status serviceStatus(const QByteArray &statusFile, const QString &service)
{
    Status status;
    bool inBlock = false;
    for (const QByteArray &raw : statusFile.split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line == QLatin1String("servicestatus {")) {
            inBlock = true;
            status.clear();
        } else if (inBlock && line == QLatin1String("}")) {
            if (status.value(QStringLiteral("service_description")) == service)
                return status;
            inBlock = false;
        } else if (inBlock) {
            const qsizetype equals = line.indexOf(QLatin1Char('='));
            status.insert(line.left(equals), line.mid(equals + 1));
        }
    }
    return {};
}

} // namespace

class tst_Monitoring : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void serviceCheck_data();
    void serviceCheck();

private:
    QString writeConfiguration();
    bool forceCheck(const QString &service, QString *why);
    Status waitForResult(const QString &service, qint64 after);

    ManifestServer server;
    QTemporaryDir folder;
    QProcess nagios;
};

QString tst_Monitoring::writeConfiguration()
{
    const QString dir = folder.path();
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
    for (const QString &service : services)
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
                       .arg(hostName, service, manifestUrl);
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
    QFile objectsFile(dir + QStringLiteral("/objects.cfg"));
    QFile mainFile(dir + QStringLiteral("/nagios.cfg"));
    if (!objectsFile.open(QIODevice::WriteOnly) || objectsFile.write(objects.toUtf8()) < 0
        || !mainFile.open(QIODevice::WriteOnly) || mainFile.write(main.toUtf8()) < 0
        || !QDir(dir).mkpath(QStringLiteral("results")))
        return QStringLiteral("cannot write Nagios' configuration in %1").arg(dir);
    return {};
}

void tst_Monitoring::initTestCase()
{
    QVERIFY(folder.isValid());
    const QString untrusted = Sandbox::whyTestCaNotTrusted();
    if (!untrusted.isEmpty())
        QSKIP(qPrintable(untrusted));
    const QString error = server.start(Edges::localhostAddresses());
    QVERIFY2(error.isEmpty(), qPrintable(error));
    const QString written = writeConfiguration();
    QVERIFY2(written.isEmpty(), qPrintable(written));

    QProcess verify;
    verify.start(QStringLiteral(TEST_NAGIOS),
        { QStringLiteral("-v"), folder.filePath(QStringLiteral("nagios.cfg")) });
    QVERIFY(verify.waitForFinished(30000));
    QVERIFY2(verify.exitCode() == 0, verify.readAllStandardOutput().constData());

    nagios.setProcessChannelMode(QProcess::MergedChannels);
    nagios.start(QStringLiteral(TEST_NAGIOS), { folder.filePath(QStringLiteral("nagios.cfg")) });
    QVERIFY2(nagios.waitForStarted(10000), qPrintable(nagios.errorString()));
    // Nagios makes its command pipe once it is running.
    QTRY_VERIFY_WITH_TIMEOUT(
        QFileInfo(folder.filePath(QStringLiteral("nagios.cmd"))).exists(), 30000);
}

void tst_Monitoring::cleanupTestCase()
{
    if (nagios.state() == QProcess::Running) {
        nagios.terminate();
        if (!nagios.waitForFinished(10000))
            nagios.kill();
    }
    server.stop();
}

bool tst_Monitoring::forceCheck(const QString &service, QString *why)
{
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    const QByteArray command = QStringLiteral("[%1] SCHEDULE_FORCED_SVC_CHECK;%2;%3;%1\n")
                                   .arg(now)
                                   .arg(hostName, service)
                                   .toUtf8();
    // Non-blocking: a pipe that Nagios does not read fails at once.
    const int fd = ::open(
        QFile::encodeName(folder.filePath(QStringLiteral("nagios.cmd"))), O_WRONLY | O_NONBLOCK);
    if (fd < 0) {
        *why = QStringLiteral("cannot open Nagios' command pipe: %1")
                   .arg(QString::fromLocal8Bit(strerror(errno)));
        return false;
    }
    const bool written = ::write(fd, command.constData(), size_t(command.size())) == command.size();
    ::close(fd);
    if (!written)
        *why = QStringLiteral("cannot write to Nagios' command pipe");
    return written;
}

// The service's status once Nagios has recorded a check that ran at `after`
// or later; empty when none came within a minute.
Status tst_Monitoring::waitForResult(const QString &service, qint64 after)
{
    QDeadlineTimer deadline(60000);
    while (!deadline.hasExpired() && nagios.state() == QProcess::Running) {
        QFile file(folder.filePath(QStringLiteral("status.dat")));
        if (file.open(QIODevice::ReadOnly)) {
            const Status status = serviceStatus(file.readAll(), service);
            if (status.value(QStringLiteral("last_check")).toLongLong() >= after
                && status.value(QStringLiteral("has_been_checked")) == QLatin1String("1"))
                return status;
        }
        QTest::qSleep(200);
    }
    return {};
}

void tst_Monitoring::serviceCheck_data()
{
    QTest::addColumn<QString>("service");
    QTest::addColumn<QString>("certificate");
    QTest::addColumn<bool>("listening");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("statusText"); // a pattern for Nagios' plugin_output
    QTest::addColumn<QString>("perfdata"); // and for its performance_data
    QTest::addColumn<QString>("longOutput"); // text its long_plugin_output holds, as written there

    const QString url = QRegularExpression::escape(manifestUrl);
    const QString timing
        = QStringLiteral(R"(time=\d+\.\d{3}s;5;10;0;10 connect=\d+\.\d{3}s;2\.5;5;0;5)");
    // A check that does not get as far as the end of a TLS handshake.
    const QString timeAlone = QStringLiteral(R"(time=\d+\.\d{3}s;5;10;0;10)");
    // localhost's two addresses, each checked, and the whole check's time.
    const QString addresses = QStringLiteral(R"( addresses=2;;;0 addresses_ok=%1;;;0;2)");
    const QString duration = QStringLiteral(R"( duration=\d+\.\d{3}s;;;0)");
    const QString full = timing + QStringLiteral(R"( size=\d+B;;;0 expiry_days=\d+;30:;7:)")
        + addresses.arg(2) + duration;
    QTest::newRow("healthy host")
        << services[0] << QStringLiteral("localhost") << true << goodManifest << 0
        << QStringLiteral("OK - %1: players read version 1\\.4\\.2 at all 2 addresses").arg(url)
        << full << QStringLiteral("OK version: players read 1.4.2\\nlauncher: ");
    QTest::newRow("refused chain")
        << services[1] << QStringLiteral("leaf-only") << true << goodManifest << 2
        << QStringLiteral("CRITICAL - %1: certificate chain incomplete as sent: .*").arg(url)
        << timeAlone + QStringLiteral(R"( expiry_days=\d+;30:;7:)") + addresses.arg(0) + duration
        << QStringLiteral("CRITICAL certificate chain: incomplete as sent");
    QTest::newRow("host down") << services[2] << QStringLiteral("localhost") << false
                               << goodManifest << 2
                               << QStringLiteral("CRITICAL - %1: the download fails: connection "
                                                 "refused at all 2 addresses")
                                      .arg(url)
                               << timeAlone + addresses.arg(0) + duration
                               << QStringLiteral("CRITICAL transfer: ");
    QTest::newRow("manifest text with a '|'")
        << services[3] << QStringLiteral("localhost") << true
        << QByteArray(R"({"Launcher":{"Version":"1.4.2"},"News":"a|b=1;2;3"})") << 0
        << QStringLiteral("OK - %1: players read version 1\\.4\\.2 at all 2 addresses").arg(url)
        << full
        // The status file writes a backslash as two.
        << QStringLiteral(R"(launcher: {"Launcher":{"Version":"1.4.2"},"News":"a\\u007cb=1;2;3"})");
}

void tst_Monitoring::serviceCheck()
{
    QFETCH(QString, service);
    QFETCH(QString, certificate);
    QFETCH(bool, listening);
    QFETCH(QByteArray, body);
    QFETCH(int, state);
    QFETCH(QString, statusText);
    QFETCH(QString, perfdata);
    QFETCH(QString, longOutput);
    QVERIFY_FIXTURE(server.useCertificate(certificate));
    QVERIFY_FIXTURE(server.behave(ManifestServer::answer(body)));
    QVERIFY_FIXTURE(server.listen(listening));

    const qint64 before = QDateTime::currentSecsSinceEpoch();
    QString why;
    QVERIFY2(forceCheck(service, &why), qPrintable(why));
    const Status status = waitForResult(service, before);
    QVERIFY2(!status.isEmpty(), nagios.readAll().constData());

    const QString output = status.value(QStringLiteral("plugin_output"));
    const QString data = status.value(QStringLiteral("performance_data"));
    QVERIFY2(QRegularExpression(QRegularExpression::anchoredPattern(statusText))
                 .match(output)
                 .hasMatch(),
        qPrintable(output));
    QVERIFY2(
        QRegularExpression(QRegularExpression::anchoredPattern(perfdata)).match(data).hasMatch(),
        qPrintable(data));
    QVERIFY2(status.value(QStringLiteral("long_plugin_output")).contains(longOutput),
        qPrintable(status.value(QStringLiteral("long_plugin_output"))));
    QCOMPARE(status.value(QStringLiteral("current_state")).toInt(), state);
}

QTEST_GUILESS_MAIN(tst_Monitoring)
#include "tst_monitoring.moc"
