// orlenna-manifest: the studio's tool for the status manifest.
//
//   orlenna-manifest check [URL|FILE|-]   what players' launchers log and read
//   orlenna-manifest write VERSION FILE   sets Launcher.Version in FILE
//
// check exits with the monitoring plugins' codes: 0 OK, 1 WARNING, 2 CRITICAL,
// 3 UNKNOWN; every wrong call exits with 3.
#include "checkreport.h"
#include "manifestcheck.h"
#include "manifestwrite.h"
#include "statustransfer.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cstdio>

namespace {

constexpr int usageError = 3;

void put(FILE *stream, const QByteArray &bytes)
{
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stream);
    std::fflush(stream);
}

[[noreturn]] void wrongCall(const QCommandLineParser &parser, const QString &why)
{
    put(stderr, (QStringLiteral("orlenna-manifest: ") + why + QLatin1Char('\n')).toLocal8Bit());
    put(stderr, parser.helpText().toLocal8Bit());
    std::exit(usageError);
}

bool isUrl(const QString &argument)
{
    return argument.startsWith(QLatin1String("https://"), Qt::CaseInsensitive)
        || argument.startsWith(QLatin1String("http://"), Qt::CaseInsensitive);
}

int days(const QCommandLineParser &parser, const QCommandLineOption &option)
{
    bool number = false;
    const int value = parser.value(option).toInt(&number);
    if (!number || value < 0)
        wrongCall(parser,
            QStringLiteral("--%1 takes a number of days, not \"%2\"")
                .arg(option.names().constFirst(), parser.value(option)));
    return value;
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

ManifestCheck::Result check(const QStringList &arguments, const ManifestCheck::Options &options)
{
    if (!arguments.isEmpty() && !isUrl(arguments.first()))
        return checkFile(arguments.first());
    const QString url = arguments.isEmpty() ? QString::fromLatin1(StatusTransfer::manifestUrl)
                                            : arguments.first();
    if (arguments.isEmpty() && LAUNCHER_BUILT_FOR_PLACEHOLDER) {
        ManifestCheck::Result result;
        result.subject = url;
        result.options = options;
        result.players = QStringLiteral("players' launchers fail the check");
        result.findings.append({ ManifestCheck::Level::Critical, QStringLiteral("build"),
            QStringLiteral("this build is made for the placeholder host %1, which never "
                           "resolves, so every launcher of this build fails its check; build the "
                           "launcher and this tool with -DLAUNCHER_STATUS_HOST=<your host>, or "
                           "give the URL to check")
                .arg(QLatin1String(StatusTransfer::manifestHost)),
            QStringLiteral("this build is made for the placeholder host %1")
                .arg(QLatin1String(StatusTransfer::manifestHost)) });
        return result;
    }
    return ManifestCheck::checkHostOnce(url, options);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("orlenna-manifest"));
    QCoreApplication::setApplicationVersion(QStringLiteral(LAUNCHER_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Checks the launcher's status manifest and its host as players' launchers "
                       "see them, and writes the manifest.\n\n"
                       "  check [URL|FILE|-]   what the launcher logs and reads for this host or "
                       "file\n"
                       "                       (default: %1);\n"
                       "                       exit status 0 OK, 1 WARNING, 2 CRITICAL, 3 "
                       "UNKNOWN\n"
                       "  write VERSION FILE   sets Launcher.Version in FILE, atomically")
            .arg(QLatin1String(StatusTransfer::manifestUrl)));
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    const QCommandLineOption launcherLog(QStringLiteral("launcher-log"),
        QStringLiteral("check: print only the lines that the launcher logs"));
    const QCommandLineOption warnDays(QStringLiteral("warn-days"),
        QStringLiteral("check: warn when a certificate expires in fewer days (30)"),
        QStringLiteral("days"), QStringLiteral("30"));
    const QCommandLineOption criticalDays(QStringLiteral("critical-days"),
        QStringLiteral("check: critical when a certificate expires in fewer days (7)"),
        QStringLiteral("days"), QStringLiteral("7"));
    parser.addOption(launcherLog);
    parser.addOption(warnDays);
    parser.addOption(criticalDays);
    parser.addPositionalArgument(QStringLiteral("command"), QStringLiteral("check or write"),
        QStringLiteral("check [URL|FILE|-] | write VERSION FILE"));

    if (!parser.parse(QCoreApplication::arguments()))
        wrongCall(parser, parser.errorText());
    if (parser.isSet(help)) {
        put(stdout, parser.helpText().toLocal8Bit());
        return 0;
    }
    if (parser.isSet(version)) {
        put(stdout,
            QStringLiteral("orlenna-manifest %1\n")
                .arg(QLatin1String(LAUNCHER_VERSION))
                .toLocal8Bit());
        return 0;
    }

    QStringList arguments = parser.positionalArguments();
    const QString command = arguments.isEmpty() ? QString() : arguments.takeFirst();
    if (command == QLatin1String("check")) {
        if (arguments.size() > 1)
            wrongCall(parser, QStringLiteral("check takes one URL or file at most"));
        ManifestCheck::Options options;
        options.warnDays = days(parser, warnDays);
        // A lower --warn-days alone lowers the critical threshold with it.
        options.criticalDays = parser.isSet(criticalDays)
            ? days(parser, criticalDays)
            : std::min(options.criticalDays, options.warnDays);
        if (options.criticalDays > options.warnDays)
            wrongCall(parser,
                QStringLiteral("--critical-days (%1) must not be more than --warn-days (%2)")
                    .arg(options.criticalDays)
                    .arg(options.warnDays));
        const ManifestCheck::Result result = check(arguments, options);
        put(stdout, parser.isSet(launcherLog) ? result.launcherLog : ManifestCheck::report(result));
        return int(result.level());
    }
    if (command == QLatin1String("write")) {
        if (arguments.size() != 2)
            wrongCall(parser, QStringLiteral("write takes a VERSION and a FILE"));
        if (parser.isSet(launcherLog) || parser.isSet(warnDays) || parser.isSet(criticalDays))
            wrongCall(parser,
                QStringLiteral("--launcher-log, --warn-days and --critical-days are for check"));
        const ManifestWrite::Result result = ManifestWrite::write(arguments.at(0), arguments.at(1));
        put(result.outcome == ManifestWrite::Outcome::Written ? stdout : stderr,
            (result.message + QLatin1Char('\n')).toLocal8Bit());
        return int(result.outcome);
    }
    wrongCall(parser,
        command.isEmpty() ? QStringLiteral("give a command: check or write")
                          : QStringLiteral("unknown command \"%1\"").arg(command));
}
