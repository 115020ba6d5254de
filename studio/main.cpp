// orlenna-manifest: the studio's tool for the status manifest.
//
//   orlenna-manifest check [URL|FILE|-]   what players' launchers log and read
//                  [--metrics FILE|-]     and its figures for Prometheus
//   orlenna-manifest write VERSION FILE   sets Launcher.Version in FILE
//
// check exits with the monitoring plugins' codes: 0 OK, 1 WARNING, 2 CRITICAL,
// 3 UNKNOWN. A wrong call of either command is UNKNOWN, on standard output as
// a check's verdict is, and exits with 3.
#include "checkmetrics.h"
#include "checkreport.h"
#include "checkurl.h"
#include "manifestcheck.h"
#include "manifestedit.h"
#include "manifestwrite.h"
#include "metricsfile.h"
#include "statustransfer.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <optional>

#include <arpa/inet.h>

namespace {

constexpr int usageError = 3;

void put(FILE *stream, const QByteArray &bytes)
{
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stream);
    std::fflush(stream);
}

// A wrong call, written as a monitoring engine reads a plugin's output: the
// UNKNOWN state and what is wrong on the first line of standard output. The
// usage is for --help alone: an engine would keep its first line only.
[[noreturn]] void wrongCall(const QString &why)
{
    const ManifestCheck::Result result = ManifestCheck::unknown(QStringLiteral("wrong call"), why);
    put(stdout,
        ManifestCheck::statusLine(result)
            + QByteArrayLiteral("orlenna-manifest --help shows the commands and options\n"));
    std::exit(usageError);
}

// The scheme of an argument written as a URL ("https", "http", "ftp"), or
// nothing for a file name.
QString schemeOf(const QString &argument)
{
    static const QRegularExpression scheme(
        QStringLiteral("^([a-z][a-z0-9+.-]*)://"), QRegularExpression::CaseInsensitiveOption);
    return scheme.match(argument).captured(1).toLower();
}

// The value of `option`, a whole number of `unit`, 0 or more, and at most
// `most`. A negative threshold would silence every alert of its kind.
qint64 wholeNumber(const QCommandLineParser &parser, const QCommandLineOption &option,
    const QString &unit, qint64 most)
{
    bool number = false;
    const qint64 value = parser.value(option).toLongLong(&number);
    if (!number || value < 0 || value > most)
        wrongCall(QStringLiteral("--%1 takes a whole number of %2, 0 or more, not \"%3\"")
                      .arg(option.names().constFirst(), unit, parser.value(option)));
    return value;
}

int days(const QCommandLineParser &parser, const QCommandLineOption &option)
{
    return int(
        wholeNumber(parser, option, QStringLiteral("days"), std::numeric_limits<int>::max()));
}

qint64 seconds(const QCommandLineParser &parser, const QCommandLineOption &option)
{
    return wholeNumber(
        parser, option, QStringLiteral("seconds"), std::numeric_limits<qint64>::max());
}

bool isAddress(QString text)
{
    if (text.startsWith(QLatin1Char('[')) && text.endsWith(QLatin1Char(']')))
        text = text.mid(1, text.size() - 2);
    const QByteArray bytes = text.toLatin1();
    in6_addr parsed {};
    return inet_pton(AF_INET, bytes.constData(), &parsed) == 1
        || inet_pton(AF_INET6, bytes.constData(), &parsed) == 1;
}

ManifestCheck::Result checkFile(const QString &argument)
{
    QFile file;
    QString subject = argument;
    bool opened = false;
    if (argument == QLatin1String("-")) {
        subject = QStringLiteral("standard input");
        opened = file.open(stdin, QIODevice::ReadOnly);
    } else {
        file.setFileName(argument);
        opened = file.open(QIODevice::ReadOnly);
    }
    if (!opened)
        return ManifestCheck::unknown(subject,
            QStringLiteral("cannot read %1 (%2); to check a host, give its URL, "
                           "https://HOST%3")
                .arg(argument, file.errorString(), QLatin1String(StatusTransfer::manifestPath)));
    return ManifestCheck::checkBody(file.readAll(), subject);
}

// Progress of a wait, on standard error: the plugin's output stays the last
// check's alone.
void sayHowManyServe(const ManifestCheck::Result &result, const QString &version)
{
    QStringList serving, others;
    for (const ManifestCheck::AddressCheck &address : result.addresses)
        (address.serves(version) ? serving : others) << address.address;
    QString line = QStringLiteral("orlenna-manifest: %1 of %2 addresses serve %3")
                       .arg(serving.size())
                       .arg(result.addresses.size())
                       .arg(version);
    if (!others.isEmpty())
        line += QStringLiteral("; not yet: %1").arg(others.join(QStringLiteral(", ")));
    put(stderr, (line + QLatin1Char('\n')).toLocal8Bit());
}

// Once, or with a wait (options.expect and `waitSeconds`), again until every
// address serves that version.
ManifestCheck::Result checkHost(
    const QString &url, const ManifestCheck::Options &options, std::optional<qint64> waitSeconds)
{
    if (!waitSeconds)
        return ManifestCheck::checkHostWithGlobalSetUp(url, options);
    return ManifestCheck::checkHostUntil(url, options,
        int(std::min<qint64>(*waitSeconds, ManifestCheck::longestWaitSeconds)),
        [&](const ManifestCheck::Result &result) { sayHowManyServe(result, options.expect); });
}

ManifestCheck::Result checkUrl(const QString &argument, const ManifestCheck::Options &options,
    std::optional<qint64> waitSeconds)
{
    const QUrl url(argument);
    if (!url.isValid() || url.host().isEmpty())
        wrongCall(QStringLiteral("\"%1\" is not a URL that can be fetched").arg(argument));
    ManifestCheck::Result result = checkHost(argument, options, waitSeconds);
    if (const auto path = ManifestCheck::detail::judgePath(url))
        result.findings.prepend(*path);
    return result;
}

ManifestCheck::Result check(const QStringList &arguments, const ManifestCheck::Options &options,
    std::optional<qint64> waitSeconds)
{
    if (!arguments.isEmpty()) {
        const QString &argument = arguments.first();
        const QString scheme = schemeOf(argument);
        if (scheme.isEmpty())
            return checkFile(argument);
        if (scheme != QLatin1String("https")) {
            QUrl secure(argument);
            secure.setScheme(QStringLiteral("https"));
            wrongCall(QStringLiteral("%1: players' launchers fetch the manifest over HTTPS only, "
                                     "so a check over %2 tests nothing they do (no TLS, no "
                                     "certificate, no expiry); check %3")
                          .arg(argument, scheme.toUpper(), secure.toString(QUrl::FullyEncoded)));
        }
        return checkUrl(argument, options, waitSeconds);
    }
    const QString url = QString::fromLatin1(StatusTransfer::manifestUrl);
    if (LAUNCHER_BUILT_FOR_PLACEHOLDER)
        return ManifestCheck::detail::placeholderBuild(url, options);
    return checkHost(url, options, waitSeconds);
}

// The plugin's output, or with --metrics - the metrics instead; with
// --metrics FILE, the metrics go to FILE too.
int finish(ManifestCheck::Result result, const QString &metrics, bool launcherLog)
{
    result.ended = QDateTime::currentDateTimeUtc();
    if (metrics == QLatin1String("-")) {
        put(stdout, ManifestCheck::metrics(result));
        return int(result.level());
    }
    if (!metrics.isEmpty())
        if (const ManifestWrite::Failure failed
            = MetricsFile::write(metrics, ManifestCheck::metrics(result)))
            ManifestCheck::metricsNotWritten(result, MetricsFile::message(failed, metrics));
    put(stdout, launcherLog ? result.launcherLog : ManifestCheck::report(result));
    return int(result.level());
}

// The command line: its options, each added to the parser.
struct CommandLine
{
    QCommandLineParser parser;
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    const QCommandLineOption launcherLog { QStringLiteral("launcher-log"),
        QStringLiteral("check: print only the lines that the launcher logs") };
    const QCommandLineOption warnDays { QStringLiteral("warn-days"),
        QStringLiteral("check: warn when a certificate expires in fewer days (30)"),
        QStringLiteral("days"), QStringLiteral("30") };
    const QCommandLineOption criticalDays { QStringLiteral("critical-days"),
        QStringLiteral("check: critical when a certificate expires in fewer days (7)"),
        QStringLiteral("days"), QStringLiteral("7") };
    const QCommandLineOption address { QStringLiteral("address"),
        QStringLiteral("check: check this address of the host alone (an IPv4 or IPv6 address), "
                       "instead of every address its name has"),
        QStringLiteral("address") };
    const QCommandLineOption expect { QStringLiteral("expect"),
        QStringLiteral("check: critical unless players' launchers read this version at every "
                       "address"),
        QStringLiteral("version") };
    const QCommandLineOption wait { QStringLiteral("wait"),
        QStringLiteral("check: with --expect, check again until every address serves it or "
                       "this many seconds have passed, saying how many do on standard error"),
        QStringLiteral("seconds") };
    const QCommandLineOption warnCache { QStringLiteral("warn-cache-seconds"),
        QStringLiteral("check: warn when caches may keep serving the manifest longer after a "
                       "write (300)"),
        QStringLiteral("seconds"), QStringLiteral("300") };
    const QCommandLineOption caFile { QStringLiteral("ca-file"),
        QStringLiteral("check: verify the host's certificate against the CA certificates in "
                       "this PEM file instead of the system's trust store, for a staging host "
                       "whose CA is private; the report says whether players' launchers trust "
                       "it"),
        QStringLiteral("file") };
    const QCommandLineOption metrics { QStringLiteral("metrics"),
        QStringLiteral("check: also write the check's figures as Prometheus metrics to this "
                       "file, replaced whole with mode 0644, for node_exporter's textfile "
                       "collector; - writes them to standard output instead of the plugin's "
                       "output"),
        QStringLiteral("file") };

    CommandLine()
    {
        parser.setApplicationDescription(
            QStringLiteral("Checks the launcher's status manifest and its host as players' "
                           "launchers see them, and writes the manifest.\n\n"
                           "  check [URL|FILE|-]   what the launcher logs and reads for this host "
                           "or file\n"
                           "                       (default: %1);\n"
                           "                       exit status 0 OK, 1 WARNING, 2 CRITICAL, 3 "
                           "UNKNOWN\n"
                           "  write VERSION FILE   sets Launcher.Version in FILE, atomically")
                .arg(QLatin1String(StatusTransfer::manifestUrl)));
        for (const QCommandLineOption *option : { &launcherLog, &warnDays, &criticalDays, &address,
                 &expect, &wait, &warnCache, &caFile, &metrics })
            parser.addOption(*option);
        parser.addPositionalArgument(QStringLiteral("command"), QStringLiteral("check or write"),
            QStringLiteral("check [URL|FILE|-] | write VERSION FILE"));
    }
};

// The expiry and cache thresholds. A lower --warn-days alone lowers the
// critical threshold with it.
void readThresholds(const CommandLine &line, ManifestCheck::Options &options)
{
    const QCommandLineParser &parser = line.parser;
    options.warnDays = days(parser, line.warnDays);
    options.criticalDays = parser.isSet(line.criticalDays)
        ? days(parser, line.criticalDays)
        : std::min(options.criticalDays, options.warnDays);
    if (options.criticalDays > options.warnDays)
        wrongCall(QStringLiteral("--critical-days (%1) must not be more than --warn-days (%2)")
                      .arg(options.criticalDays)
                      .arg(options.warnDays));
    options.cacheWarnSeconds = seconds(parser, line.warnCache);
}

// What only a host's check takes: the address, the version expected and
// the wait for it, and the CA file.
void readHostOptions(const CommandLine &line, const QStringList &arguments,
    ManifestCheck::Options &options, std::optional<qint64> &waitSeconds)
{
    const QCommandLineParser &parser = line.parser;
    const bool host = arguments.isEmpty() || !schemeOf(arguments.first()).isEmpty();
    for (const QCommandLineOption *hostOnly :
        { &line.address, &line.expect, &line.wait, &line.caFile, &line.metrics })
        if (parser.isSet(*hostOnly) && !host)
            wrongCall(QStringLiteral("--%1 is for a host's URL, not a file")
                          .arg(hostOnly->names().constFirst()));
    // QCommandLineParser would take the last one silently.
    if (parser.values(line.address).size() > 1)
        wrongCall(QStringLiteral("--address takes one address; leave it out to check every "
                                 "address of the host"));
    options.address = parser.value(line.address);
    if (parser.isSet(line.address) && !isAddress(options.address))
        wrongCall(QStringLiteral("--address takes an IPv4 or IPv6 address, not \"%1\"")
                      .arg(options.address));
    options.expect = parser.value(line.expect);
    // The rule that write keeps: what the launcher reads back, digit for digit.
    if (parser.isSet(line.expect) && ManifestWrite::unreadable(options.expect))
        wrongCall(QStringLiteral("--expect takes a version as players' launchers read it, "
                                 "major.minor.patch (1.4.2), not \"%1\"")
                      .arg(options.expect));
    if (parser.isSet(line.wait) && !parser.isSet(line.expect))
        wrongCall(QStringLiteral("--wait waits for the version of --expect"));
    if (parser.isSet(line.wait))
        waitSeconds = seconds(parser, line.wait);
    options.caFile = parser.value(line.caFile);
    if (parser.isSet(line.caFile) && !QFileInfo(options.caFile).isReadable())
        wrongCall(QStringLiteral("--ca-file: cannot read \"%1\"").arg(options.caFile));
}

int runCheck(const CommandLine &line, const QStringList &arguments)
{
    const QCommandLineParser &parser = line.parser;
    if (arguments.size() > 1)
        wrongCall(QStringLiteral("check takes one URL or file at most"));
    ManifestCheck::Options options;
    readThresholds(line, options);
    std::optional<qint64> waitSeconds;
    readHostOptions(line, arguments, options, waitSeconds);
    if (parser.isSet(line.metrics) && parser.value(line.metrics).isEmpty())
        wrongCall(QStringLiteral("--metrics takes a file, or - for standard output"));
    if (parser.isSet(line.metrics) && parser.isSet(line.launcherLog))
        wrongCall(QStringLiteral("--metrics and --launcher-log each say what standard output "
                                 "is; give one"));
    return finish(check(arguments, options, waitSeconds), parser.value(line.metrics),
        parser.isSet(line.launcherLog));
}

int runWrite(const CommandLine &line, const QStringList &arguments)
{
    const QCommandLineParser &parser = line.parser;
    if (arguments.size() != 2)
        wrongCall(QStringLiteral("write takes a VERSION and a FILE"));
    if (parser.isSet(line.launcherLog) || parser.isSet(line.warnDays)
        || parser.isSet(line.criticalDays))
        wrongCall(QStringLiteral("--launcher-log, --warn-days and --critical-days are for check"));
    for (const QCommandLineOption *checkOnly :
        { &line.address, &line.expect, &line.wait, &line.warnCache, &line.caFile, &line.metrics })
        if (parser.isSet(*checkOnly))
            wrongCall(QStringLiteral("--%1 is for check").arg(checkOnly->names().constFirst()));
    const ManifestWrite::Result result = ManifestWrite::write(arguments.at(0), arguments.at(1));
    put(result.outcome == ManifestWrite::Outcome::Written ? stdout : stderr,
        (result.message + QLatin1Char('\n')).toLocal8Bit());
    return int(result.outcome);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("orlenna-manifest"));
    QCoreApplication::setApplicationVersion(QStringLiteral(LAUNCHER_VERSION));

    CommandLine line;
    QCommandLineParser &parser = line.parser;
    if (!parser.parse(QCoreApplication::arguments()))
        wrongCall(parser.errorText());
    if (parser.isSet(QStringLiteral("help-all")))
        parser.process(QCoreApplication::arguments()); // prints Qt's options too, and exits
    if (parser.isSet(line.help)) {
        put(stdout, parser.helpText().toLocal8Bit());
        return 0;
    }
    if (parser.isSet(line.version)) {
        put(stdout,
            QStringLiteral("orlenna-manifest %1\n")
                .arg(QLatin1String(LAUNCHER_VERSION))
                .toLocal8Bit());
        return 0;
    }

    QStringList arguments = parser.positionalArguments();
    const QString command = arguments.isEmpty() ? QString() : arguments.takeFirst();
    if (command == QLatin1String("check"))
        return runCheck(line, arguments);
    if (command == QLatin1String("write"))
        return runWrite(line, arguments);
    wrongCall(command.isEmpty() ? QStringLiteral("give a command: check or write")
                                : QStringLiteral("unknown command \"%1\"").arg(command));
}
