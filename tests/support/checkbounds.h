// The time bounds of one status check, as the README promises them, and the
// window of time in which a check that one of them ends must end.
//
// A libcurl time-out never fires before it is due, and the tests start their
// clock before the check starts, so nothing legitimate ends before its bound:
// the early margin only absorbs rounding. The late margin is for a loaded
// machine. On a busy one, checks ended within 10 ms after their bound and a
// launcher process's start-up check within 0.25 s of its start plus the
// bound; 2.5 s is ten times that and still keeps each bound apart from the
// faults it must catch: a missing connect bound lets the 10 s transfer bound
// end a stalled connect, a doubled transfer bound ends at 20 s, and neither
// can end early.
#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QSemaphore>
#include <QString>
#include <QTest>
#include <QThread>
#include <QtGlobal>

#include <memory>

namespace CheckBounds {

// Which bound ends a failed check. None: the failure needs no time-out
// (refused, certificate rejected, connection lost), so it is reported at
// once, well before the first bound could cut in.
enum class Bound { None, Connect, Transfer };

constexpr qint64 connectMs = 5000; // name lookup and TLS handshake included
constexpr qint64 transferMs = 10000; // the whole check
constexpr qint64 earlyMarginMs = 500;
constexpr qint64 lateMarginMs = 2500;
// Failures without a bound took under 25 ms in the process, 0.2 s with a
// launcher process's start-up: 2.5 s is still well before the first bound.
constexpr qint64 immediateMs = 2500;
// A check still running this long after its start has outlived every bound
// several times over: it hangs.
constexpr int hangMs = 30000;

struct Window
{
    qint64 earliestMs;
    qint64 latestMs;
};

inline Window windowOf(Bound bound)
{
    switch (bound) {
    case Bound::Connect:
        return { connectMs - earlyMarginMs, connectMs + lateMarginMs };
    case Bound::Transfer:
        return { transferMs - earlyMarginMs, transferMs + lateMarginMs };
    case Bound::None:
        break;
    }
    return { 0, immediateMs };
}

inline QString seconds(qint64 ms)
{
    return QString::number(double(ms) / 1000, 'f', 2) + QStringLiteral(" s");
}

inline QString describe(Bound bound)
{
    switch (bound) {
    case Bound::Connect:
        return QStringLiteral("its connect bound of %1").arg(seconds(connectMs));
    case Bound::Transfer:
        return QStringLiteral("its transfer bound of %1").arg(seconds(transferMs));
    case Bound::None:
        break;
    }
    return QStringLiteral("no bound (the failure needs no time-out)");
}

// Fails the current test unless `elapsedMs` lies in the window of `bound`.
inline void verifyEnded(const char *what, Bound bound, qint64 elapsedMs)
{
    const Window window = windowOf(bound);
    const QString message = QStringLiteral("%1 took %2; with %3 it must end between %4 and %5")
                                .arg(QLatin1String(what), seconds(elapsedMs), describe(bound),
                                    seconds(window.earliestMs), seconds(window.latestMs));
    QVERIFY2(elapsedMs >= window.earliestMs && elapsedMs <= window.latestMs, qPrintable(message));
}

// While it lives, ends the test process with `message` once `ms` have
// passed. A check blocks the test's thread, so only another thread can tell
// a hang apart from CTest's time limit, which names no cause.
class Watchdog
{
public:
    Watchdog(int ms, const QString &message)
        : thread(QThread::create([this, ms, text = message.toLocal8Bit()] {
            if (!stop.tryAcquire(1, ms))
                qFatal("%s", text.constData());
        }))
    {
        thread->start();
    }
    ~Watchdog()
    {
        stop.release();
        thread->wait();
    }
    Watchdog(const Watchdog &) = delete;
    Watchdog &operator=(const Watchdog &) = delete;

private:
    QSemaphore stop;
    std::unique_ptr<QThread> thread;
};

// Runs `check` under a watchdog and returns how long it took, in ms.
template <typename Check> qint64 timed(Bound bound, Check &&check)
{
    const Watchdog watchdog(hangMs,
        QStringLiteral("the status check still runs after %1, with %2: it hangs")
            .arg(seconds(hangMs), describe(bound)));
    QElapsedTimer clock;
    clock.start();
    check();
    return clock.elapsed();
}

} // namespace CheckBounds
