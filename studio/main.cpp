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
#include <QFileInfo>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cstdio>

#include <arpa/inet.h>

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

qint64 seconds(const QCommandLineParser &parser, const QCommandLineOption &option)
{
    bool number = false;
    const qint64 value = parser.value(option).toLongLong(&number);
    if (!number || value < 0)
        wrongCall(parser,
            QStringLiteral("--%1 takes a number of seconds, not \"%2\"")
                .arg(option.names().constFirst(), parser.value(option)));
    return value;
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

// A version as players' launchers read it back, digit for digit.
bool isVersion(const QString &text)
{
    static const QRegularExpression form(
        QStringLiteral("^(0|[1-9][0-9]{0,8})\\.(0|[1-9][0-9]{0,8})\\.(0|[1-9][0-9]{0,8})$"));
    return form.match(text).hasMatch();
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

QString url(const QStringList &arguments)
{
    return arguments.isEmpty() ? QString::fromLatin1(StatusTransfer::manifestUrl)
                               : arguments.first();
}

// Progress of a wait, on standard error: the plugin's output stays the last
// check's alone.
void sayHowManyServe(const ManifestCheck::Result &result, const QString &version)
{
    QStringList serving, others;
    for (const ManifestCheck::AddressCheck &address : result.addresses)
        (address.version == version && !address.readsNoVersion ? serving : others)
            << address.address;
    QString line = QStringLiteral("orlenna-manifest: %1 of %2 addresses serve %3")
                       .arg(serving.size())
                       .arg(result.addresses.size())
                       .arg(version);
    if (!others.isEmpty())
        line += QStringLiteral("; not yet: %1").arg(others.join(QStringLiteral(", ")));
    put(stderr, (line + QLatin1Char('\n')).toLocal8Bit());
}

ManifestCheck::Result checkUntil(
    const QStringList &arguments, const ManifestCheck::Options &options, int waitSeconds)
{
    return ManifestCheck::checkHostUntil(url(arguments), options, waitSeconds,
        [&](const ManifestCheck::Result &result) { sayHowManyServe(result, options.expect); });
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
    const QCommandLineOption address(QStringLiteral("address"),
        QStringLiteral("check: check this address of the host alone (an IPv4 or IPv6 address), "
                       "instead of every address its name has"),
        QStringLiteral("address"));
    const QCommandLineOption expect(QStringLiteral("expect"),
        QStringLiteral("check: critical unless players' launchers read this version at every "
                       "address"),
        QStringLiteral("version"));
    const QCommandLineOption wait(QStringLiteral("wait"),
        QStringLiteral("check: with --expect, check again until every address serves it or "
                       "this many seconds have passed, saying how many do on standard error"),
        QStringLiteral("seconds"));
    const QCommandLineOption warnCache(QStringLiteral("warn-cache-seconds"),
        QStringLiteral("check: warn when caches may keep serving the manifest longer after a "
                       "write (300)"),
        QStringLiteral("seconds"), QStringLiteral("300"));
    const QCommandLineOption caFile(QStringLiteral("ca-file"),
        QStringLiteral("check: verify the host's certificate against the CA certificates in "
                       "this PEM file instead of the system's trust store, for a staging host "
                       "whose CA is private; the report says whether players' launchers trust "
                       "it"),
        QStringLiteral("file"));
    parser.addOption(launcherLog);
    parser.addOption(warnDays);
    parser.addOption(criticalDays);
    parser.addOption(address);
    parser.addOption(expect);
    parser.addOption(wait);
    parser.addOption(warnCache);
    parser.addOption(caFile);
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
        options.cacheWarnSeconds = seconds(parser, warnCache);
        const bool host = arguments.isEmpty() || isUrl(arguments.first());
        for (const QCommandLineOption *hostOnly : { &address, &expect, &wait, &caFile })
            if (parser.isSet(*hostOnly) && !host)
                wrongCall(parser,
                    QStringLiteral("--%1 is for a host's URL, not a file")
                        .arg(hostOnly->names().constFirst()));
        options.address = parser.value(address);
        if (parser.isSet(address) && !isAddress(options.address))
            wrongCall(parser,
                QStringLiteral("--address takes an IPv4 or IPv6 address, not \"%1\"")
                    .arg(options.address));
        options.expect = parser.value(expect);
        if (parser.isSet(expect) && !isVersion(options.expect))
            wrongCall(parser,
                QStringLiteral("--expect takes a version as players' launchers read it, "
                               "major.minor.patch (1.4.2), not \"%1\"")
                    .arg(options.expect));
        if (parser.isSet(wait) && !parser.isSet(expect))
            wrongCall(parser, QStringLiteral("--wait waits for the version of --expect"));
        options.caFile = parser.value(caFile);
        if (parser.isSet(caFile) && !QFileInfo(options.caFile).isReadable())
            wrongCall(parser, QStringLiteral("--ca-file: cannot read \"%1\"").arg(options.caFile));
        const ManifestCheck::Result result = parser.isSet(wait)
            ? checkUntil(arguments, options, int(seconds(parser, wait)))
            : check(arguments, options);
        put(stdout, parser.isSet(launcherLog) ? result.launcherLog : ManifestCheck::report(result));
        return int(result.level());
    }
    if (command == QLatin1String("write")) {
        if (arguments.size() != 2)
            wrongCall(parser, QStringLiteral("write takes a VERSION and a FILE"));
        for (const QCommandLineOption *checkOnly : { &launcherLog, &warnDays, &criticalDays,
                 &address, &expect, &wait, &warnCache, &caFile })
            if (parser.isSet(*checkOnly))
                wrongCall(parser,
                    QStringLiteral("--%1 is for check").arg(checkOnly->names().constFirst()));
        const ManifestWrite::Result result = ManifestWrite::write(arguments.at(0), arguments.at(1));
        put(result.outcome == ManifestWrite::Outcome::Written ? stdout : stderr,
            (result.message + QLatin1Char('\n')).toLocal8Bit());
        return int(result.outcome);
    }
    wrongCall(parser,
        command.isEmpty() ? QStringLiteral("give a command: check or write")
                          : QStringLiteral("unknown command \"%1\"").arg(command));
}
