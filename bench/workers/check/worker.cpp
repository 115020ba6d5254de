/*
 * Turns the command line into a Call, and measurements into one line of JSON. The timing and
 * memory helpers take a step as a callable, so a mode wraps its work in a lambda and collects the
 * returned numbers in a Series for report. Errors go through fail, which prints its own object and
 * ends the process, so callers handle no error results. The peak resident size and the message
 * handler belong to the whole process: resetting one or changing the other outlasts the call that
 * did it.
 */
#include "worker.h"

#include "processresources.h"

#include <QCommandLineParser>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>
#include <cstdlib>

namespace Worker {

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

namespace {

void report(const QJsonObject &object)
{
    // Compact form has no line breaks, so the object stays on one line.
    std::printf("%s\n", QJsonDocument(object).toJson(QJsonDocument::Compact).constData());
    std::fflush(stdout);
}

} // namespace

void report(const Series &series)
{
    QJsonObject figures;
    for (const auto &[key, values] : series) {
        QJsonArray array;
        for (double v : values)
            array.append(v);
        figures.insert(QString::fromStdString(key), array);
    }
    report(QJsonObject { { "figures", figures } });
}

[[noreturn]] void fail(const std::string &why)
{
    report(QJsonObject { { "error", QString::fromStdString(why) } });
    // std::exit does not unwind the stack: local objects of the callers, such as a mode's
    // application object, are not destroyed.
    std::exit(1);
}

double statusKb(const char *field)
{
    return double(ProcessResources::statusKiB(field));
}

namespace {

// Hands the heap's free pages back to the system, then sets the peak (VmHWM)
// back to the present resident size: the next peak read is then the peak of
// what runs in between, whatever memory earlier steps left free in the heap.
// Returns the resident size.
double resetPeakKb()
{
    // Must come before the reset, or the new peak would start from a size that still counts those
    // free pages.
    ProcessResources::returnFreeHeap();
    if (!ProcessResources::resetPeak())
        fail("cannot reset the peak resident size through /proc/self/clear_refs");
    return statusKb("VmRSS");
}

} // namespace

double peakOf(const std::function<void()> &step)
{
    const double before = resetPeakKb();
    step();
    // The peak also counts memory that the step has already freed: 50000 KiB before and a peak of
    // 50800 give 800.
    return statusKb("VmHWM") - before;
}

namespace {

void dropMessage(QtMsgType, const QMessageLogContext &, const QString &) { }

} // namespace

void dropMessages()
{
    qInstallMessageHandler(dropMessage);
}

void keepQtHandler()
{
    qInstallMessageHandler(nullptr);
}

void useLog(const QString &mode)
{
    if (mode == QLatin1String("drop"))
        dropMessages();
    else if (mode != QLatin1String("default"))
        fail("unknown log mode " + mode.toStdString());
}

std::vector<double> timeRuns(int count, const std::function<void()> &run)
{
    std::vector<double> times;
    for (int i = 0; i < count; ++i) {
        const Clock::time_point start = Clock::now();
        run();
        times.push_back(msSince(start));
    }
    return times;
}

Call parseCall(int argc, char *argv[])
{
    QStringList arguments;
    // Starts at argv[0] because QCommandLineParser::parse skips the first entry as the program's
    // name.
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    QCommandLineParser parser;
    const QCommandLineOption log(QStringLiteral("log"), QStringLiteral("drop or default"),
        QStringLiteral("mode"), QStringLiteral("drop"));
    const QCommandLineOption smallCa(QStringLiteral("small-ca"),
        QStringLiteral("a one-certificate CA file"), QStringLiteral("file"));
    const QCommandLineOption only(QStringLiteral("only"),
        QStringLiteral("as_designed, limit or first"), QStringLiteral("variant"));
    const QCommandLineOption size(
        QStringLiteral("size"), QStringLiteral("the body's size"), QStringLiteral("bytes"));
    const QCommandLineOption address(QStringLiteral("address"),
        QStringLiteral("the one address of the host to check"), QStringLiteral("address"));
    parser.addOptions({ log, smallCa, only, size, address });
    // parse, unlike process, returns false on a bad option instead of exiting, so the error can be
    // reported as JSON.
    if (!parser.parse(arguments))
        fail(parser.errorText().toStdString());
    const QStringList positional = parser.positionalArguments();
    Call call;
    // Empty when no mode is given; main then matches none and fails with the usage text.
    call.mode = positional.value(0);
    if (positional.size() > 1) {
        bool isNumber = false;
        call.count = positional.at(1).toInt(&isNumber);
        // "0" and "12x" are both refused, so a count of 0 later means that none was given.
        if (!isNumber || call.count < 1)
            fail("the count must be a whole number of at least 1, not "
                + positional.at(1).toStdString());
    }
    call.log = parser.value(log);
    call.smallCa = parser.value(smallCa);
    call.only = parser.value(only);
    call.address = parser.value(address);
    if (parser.isSet(size)) {
        bool isNumber = false;
        call.size = parser.value(size).toLongLong(&isNumber);
        // 0 passes here, but main runs parts only with a size above 0.
        if (!isNumber || call.size < 0)
            fail("--size takes a number of bytes");
    }
    return call;
}

} // namespace Worker
