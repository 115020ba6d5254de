// orlenna-manifest: the studio's tool for the status manifest.
//
//   orlenna-manifest check [URL|FILE|-]   what players' launchers log and read
//   orlenna-manifest write VERSION FILE   sets Launcher.Version in FILE
//
// check exits with the monitoring plugins' codes: 0 OK, 1 WARNING, 2 CRITICAL,
// 3 UNKNOWN. A wrong call of either command is UNKNOWN, on standard output as
// a check's verdict is, and exits with 3.
#include "manifestcheck.h"
#include "manifestwrite.h"
#include "statustransfer.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <algorithm>
#include <cstdio>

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
        result.statusLine()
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

int days(const QCommandLineParser &parser, const QCommandLineOption &option)
{
    // A negative threshold would silence every alert of its kind.
    bool number = false;
    const int value = parser.value(option).toInt(&number);
    if (!number || value < 0)
        wrongCall(QStringLiteral("--%1 takes a whole number of days, 0 or more, not \"%2\"")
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

// Players' launchers fetch one path of their host. Another one is checked
// all the same, but named: its answer says nothing of what players read,
// and a service watching it would stay green whatever they meet. A WARNING,
// not a CRITICAL: the fault is the check's address, not the players' host.
void judgePath(const QUrl &url, ManifestCheck::Result &result)
{
    const QString launchers = QLatin1String(StatusTransfer::manifestPath);
    // What libcurl asks the host for: the path ("/" for none) and the query.
    QString asked = url.toString(
        QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemoveFragment | QUrl::FullyEncoded);
    if (asked == launchers)
        return;
    if (!asked.startsWith(QLatin1Char('/')))
        asked.prepend(QLatin1Char('/'));
    QUrl fetched = url.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment);
    fetched.setPath(launchers);
    result.findings.prepend({ ManifestCheck::Level::Warning, QStringLiteral("URL"),
        QStringLiteral("players' launchers fetch %1, not %2: this check reads an address that no "
                       "launcher reads, and its verdict is not what players meet; check %3")
            .arg(launchers, asked, fetched.toString(QUrl::FullyEncoded)),
        QStringLiteral("no launcher fetches %1 (they fetch %2)").arg(asked, launchers) });
}

ManifestCheck::Result checkUrl(const QString &argument, const ManifestCheck::Options &options)
{
    const QUrl url(argument);
    if (!url.isValid() || url.host().isEmpty())
        wrongCall(QStringLiteral("\"%1\" is not a URL that can be fetched").arg(argument));
    ManifestCheck::Result result = ManifestCheck::checkHostOnce(argument, options);
    judgePath(url, result);
    return result;
}

ManifestCheck::Result check(const QStringList &arguments, const ManifestCheck::Options &options)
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
        return checkUrl(argument, options);
    }
    const QString url = QString::fromLatin1(StatusTransfer::manifestUrl);
    if (LAUNCHER_BUILT_FOR_PLACEHOLDER) {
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
        wrongCall(parser.errorText());
    if (parser.isSet(QStringLiteral("help-all")))
        parser.process(QCoreApplication::arguments()); // prints Qt's options too, and exits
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
            wrongCall(QStringLiteral("check takes one URL or file at most"));
        ManifestCheck::Options options;
        options.warnDays = days(parser, warnDays);
        // A lower --warn-days alone lowers the critical threshold with it.
        options.criticalDays = parser.isSet(criticalDays)
            ? days(parser, criticalDays)
            : std::min(options.criticalDays, options.warnDays);
        if (options.criticalDays > options.warnDays)
            wrongCall(QStringLiteral("--critical-days (%1) must not be more than --warn-days (%2)")
                          .arg(options.criticalDays)
                          .arg(options.warnDays));
        const ManifestCheck::Result result = check(arguments, options);
        put(stdout, parser.isSet(launcherLog) ? result.launcherLog : result.report());
        return int(result.level());
    }
    if (command == QLatin1String("write")) {
        if (arguments.size() != 2)
            wrongCall(QStringLiteral("write takes a VERSION and a FILE"));
        if (parser.isSet(launcherLog) || parser.isSet(warnDays) || parser.isSet(criticalDays))
            wrongCall(
                QStringLiteral("--launcher-log, --warn-days and --critical-days are for check"));
        const ManifestWrite::Result result = ManifestWrite::write(arguments.at(0), arguments.at(1));
        put(result.outcome == ManifestWrite::Outcome::Written ? stdout : stderr,
            (result.message + QLatin1Char('\n')).toLocal8Bit());
        return int(result.outcome);
    }
    wrongCall(command.isEmpty() ? QStringLiteral("give a command: check or write")
                                : QStringLiteral("unknown command \"%1\"").arg(command));
}
