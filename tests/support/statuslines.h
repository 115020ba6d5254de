// The log lines of one status check, as LogCapture::lines() gives them, and
// the helpers that drive and read a real MainWindow in the status tests.
#pragma once

#include "checkbounds.h"
#include "logcapture.h"
#include "mainwindow.h"
#include "statusprobe.h"

#include <QByteArray>
#include <QLatin1String>
#include <QPushButton>
#include <QString>
#include <QStringList>
#include <QTest>

namespace StatusLines {

inline QByteArray manifestOf(const char *version)
{
    return QByteArray(R"({"Launcher":{"Version":")") + version + R"("}})";
}

// A manifest padded with a list of `items` news entries before the version:
// a body long enough to arrive in many pieces.
inline QByteArray newsManifestOf(int items, const char *version)
{
    QByteArray body = R"({"News":[)";
    for (int i = 0; i < items; ++i)
        body += QByteArray(R"({"Id":)") + QByteArray::number(i) + R"(,"Text":"item"},)";
    return body + R"({}],"Launcher":{"Version":")" + version + R"("}})";
}

// The raw body of a completed download.
inline QString info(const QByteArray &text)
{
    return QStringLiteral("info: ") + QString::fromUtf8(text);
}

inline QString versionLine(const char *version)
{
    return QStringLiteral("info: This is the launcher version:  ") + QLatin1String(version);
}

inline QString wrongFormat(const QByteArray &text)
{
    return QStringLiteral("warning: Wrong version format:  ") + QString::fromUtf8(text);
}

inline QString downloadFailed(const char *curlText)
{
    return QStringLiteral("warning: curl_easy_perform() failed: \n ") + QLatin1String(curlText);
}

// A manifest whose version reads: the body, then the version.
inline QStringList goodLines(const QByteArray &body, const char *version)
{
    return { info(body), versionLine(version) };
}

// A body without a usable version: the body, the warning with the text
// handed to the parse, and 0.0.0.
inline QStringList badLines(const QByteArray &body, const QByteArray &versionText)
{
    return { info(body), wrongFormat(versionText), versionLine("0.0.0") };
}

inline QString versionOf(const MainWindow &window)
{
    const MainWindow::version v = StatusProbe::currentVersion(window);
    return QStringLiteral("%1.%2.%3").arg(v.major).arg(v.minor).arg(v.patch);
}

inline void pressPlay(MainWindow &window)
{
    auto *play = window.findChild<QPushButton *>(QStringLiteral("ActionButton"));
    QVERIFY(play);
    QTest::mousePress(play, Qt::LeftButton);
    QTest::mouseRelease(play, Qt::LeftButton);
}

// Every launcher message names where it was written.
inline void verifyContext(const LogCapture &log)
{
    for (const LogCapture::Entry &entry : log.entries) {
        QVERIFY2(entry.file.endsWith(QLatin1String("mainwindow.cpp")), qPrintable(entry.file));
        QVERIFY2(entry.line > 0, qPrintable(entry.text));
        QVERIFY2(entry.function.contains(QLatin1String("MainWindow")), qPrintable(entry.function));
    }
}

// Presses Play for a check whose download fails: it ends when `bound` says,
// with one warning with libcurl's text, with its context, and the version
// the window held before kept.
inline void pressPlayExpectingFailure(
    MainWindow &window, LogCapture &log, const QString &curlText, CheckBounds::Bound bound)
{
    const QString before = versionOf(window);
    log.clear();
    const qint64 elapsedMs = CheckBounds::timed(bound, [&window] { pressPlay(window); });
    QCOMPARE(log.lines(), QStringList { downloadFailed(qPrintable(curlText)) });
    CheckBounds::verifyEnded("the failed check", bound, elapsedMs);
    verifyContext(log);
    QCOMPARE(versionOf(window), before);
}

} // namespace StatusLines
