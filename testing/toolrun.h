// Runs a command-line program to its end, as the tests of the tools do: what
// it is given on its standard input, and what it returns: its exit code (-1
// when it did not start, crashed, or was killed for not ending in time),
// both of its outputs, and how long it ran.
#pragma once

#include <QElapsedTimer>
#include <QProcess>

namespace ToolRun {

struct Run
{
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
    qint64 ms = 0;
};

// `process`, already started, once it has ended or been killed after
// `timeoutMs`; `started` is the caller's, for processes started together.
inline Run finish(QProcess &process, const QElapsedTimer &started, int timeoutMs = 60000)
{
    Run run;
    if (process.error() == QProcess::FailedToStart)
        return run;
    if (!process.waitForFinished(timeoutMs))
        process.kill();
    process.waitForFinished(10000);
    run.ms = started.elapsed();
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

inline Run run(const QString &program, const QStringList &arguments, const QByteArray &input = {},
    const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment(),
    int timeoutMs = 60000)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    QElapsedTimer started;
    started.start();
    process.start(program, arguments);
    if (!process.waitForStarted(10000))
        return {};
    process.write(input);
    process.closeWriteChannel();
    return finish(process, started, timeoutMs);
}

} // namespace ToolRun
