#include "options.h"

#include <QCommandLineOption>
#include <QCommandLineParser>

#include <cstdio>
#include <cstdlib>

namespace Bench {

namespace {

constexpr int usageError = 2;

[[noreturn]] void wrongCall(const QCommandLineParser &parser, const QString &why)
{
    std::fprintf(stderr, "launcher-bench: %s\n%s", qPrintable(why), qPrintable(parser.helpText()));
    std::exit(usageError);
}

int count(const QCommandLineParser &parser, const QCommandLineOption &option)
{
    bool isNumber = false;
    const int value = parser.value(option).toInt(&isNumber);
    if (!isNumber || value < 1)
        wrongCall(parser,
            QStringLiteral("--%1 takes a whole number of at least 1, not \"%2\"")
                .arg(option.names().constFirst(), parser.value(option)));
    return value;
}

} // namespace

Options parseOptions(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Measures the launcher against the local HTTPS manifest server, each "
                       "figure beside its floor, and writes the report. ./bench.sh runs it in "
                       "the sandbox and under Xvfb."));
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption reps(QStringLiteral("reps"),
        QStringLiteral("Repetitions of each figure (20)."), QStringLiteral("N"),
        QStringLiteral("20"));
    const QCommandLineOption bigReps(QStringLiteral("big-reps"),
        QStringLiteral("Repetitions of the 16 MiB body (10)."), QStringLiteral("N"),
        QStringLiteral("10"));
    const QCommandLineOption smoke(QStringLiteral("smoke"),
        QStringLiteral("Every figure once, and a failure when one of them reports nothing or "
                       "not a number: a check that each runs, never of its figures."));
    const QCommandLineOption markdown(QStringLiteral("out"),
        QStringLiteral("Writes the Markdown report to FILE."), QStringLiteral("FILE"));
    const QCommandLineOption json(QStringLiteral("json"),
        QStringLiteral("Writes every figure of the run as JSON to FILE."), QStringLiteral("FILE"));
    parser.addOptions({ reps, bigReps, smoke, markdown, json });

    if (!parser.parse(arguments))
        wrongCall(parser, parser.errorText());
    if (parser.isSet(help)) {
        std::fputs(qPrintable(parser.helpText()), stdout);
        std::exit(0);
    }
    if (!parser.positionalArguments().isEmpty())
        wrongCall(parser,
            QStringLiteral("unexpected argument \"%1\"")
                .arg(parser.positionalArguments().constFirst()));
    Options options;
    options.smoke = parser.isSet(smoke);
    if (options.smoke && (parser.isSet(reps) || parser.isSet(bigReps)))
        wrongCall(parser, QStringLiteral("--smoke runs every figure once; it takes no --reps"));
    options.reps = options.smoke ? 1 : count(parser, reps);
    options.bigReps = options.smoke ? 1 : count(parser, bigReps);
    options.markdownFile = parser.value(markdown);
    options.jsonFile = parser.value(json);
    return options;
}

} // namespace Bench
