// Ends a child process of a test, so that none outlives the test that
// started it: it is asked to end (SIGTERM, as a service manager asks a
// daemon; or, for a fixture that reads commands, the end of its input),
// killed when it has not ended within `graceMs`, and waited for either way.
#pragma once

#include <QProcess>

enum class AskToEnd { Terminate, CloseInput };

inline void stopChild(QProcess &process, int graceMs, AskToEnd ask = AskToEnd::Terminate)
{
    if (process.state() == QProcess::NotRunning)
        return;
    if (ask == AskToEnd::CloseInput)
        process.closeWriteChannel();
    else
        process.terminate();
    if (!process.waitForFinished(graceMs))
        process.kill();
    process.waitForFinished(10000);
}
