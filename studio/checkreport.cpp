// The monitoring plugin's output of a check and the escaping of outside text
// that every finding uses (checkreport.h). The findings themselves come from
// manifestcheck.cpp and the judgements it calls.
#include "checkreport.h"

#include "statustransfer.h"

#include <QStringList>

#include <algorithm>

namespace ManifestCheck {

namespace detail {

QString shown(const QString &text)
{
    QString out;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 0x20 || (u >= 0x7f && u <= 0x9f))
            out += QStringLiteral("\\u%1").arg(int(u), 4, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
}

QString quoted(const QString &text)
{
    return QLatin1Char('"') + shown(text) + QLatin1Char('"');
}

} // namespace detail

using detail::shown;

QString levelName(Level level)
{
    switch (level) {
    case Level::Ok:
        return QStringLiteral("OK");
    case Level::Warning:
        return QStringLiteral("WARNING");
    case Level::Critical:
        return QStringLiteral("CRITICAL");
    case Level::Unknown:
        break;
    }
    return QStringLiteral("UNKNOWN");
}

namespace {

// Standard output is read as plugin syntax: a '|' anywhere starts perfdata.
// Text from outside is escaped as `shown` escapes control characters.
QString pluginSafe(const QString &text)
{
    return shown(text).replace(QLatin1Char('|'), QLatin1String("\\u007c"));
}

QString summaryOf(const Finding &finding)
{
    if (!finding.summary.isEmpty())
        return finding.summary;
    return finding.property + QLatin1Char(' ') + finding.text.section(QLatin1String("; "), 0, 0);
}

QString seconds(double value)
{
    return QString::number(value, 'f', 3);
}

// At most this much of the launcher's log goes into a check's long output:
// monitoring systems keep a few kilobytes of it.
constexpr qsizetype launcherLinesShown = 2048;

QString launcherLines(const QByteArray &log)
{
    QString out;
    qsizetype shownBytes = 0;
    QList<QByteArray> lines = log.split('\n');
    if (lines.last().isEmpty())
        lines.removeLast(); // after the last line feed
    for (const QByteArray &line : lines) {
        if (shownBytes + line.size() > launcherLinesShown) {
            out += QStringLiteral("launcher: (%1 more bytes of its log; --launcher-log prints "
                                  "them all)\n")
                       .arg(log.size() - shownBytes);
            break;
        }
        shownBytes += line.size() + 1;
        out += QStringLiteral("launcher: ") + pluginSafe(QString::fromLocal8Bit(line))
            + QLatin1Char('\n');
    }
    return out;
}

} // namespace

QByteArray perfdata(const Result &result)
{
    const Measures &measures = result.measures;
    const Options &options = result.options;
    QStringList data;
    const double connectBound = StatusTransfer::connectTimeoutMs / 1000.0;
    const double transferBound = StatusTransfer::transferTimeoutMs / 1000.0;
    // Warned at half of each bound, as the time finding does; critical at the bound.
    if (measures.seconds)
        data << QStringLiteral("time=%1s;%2;%3;0;%3")
                    .arg(seconds(*measures.seconds))
                    .arg(transferBound / 2)
                    .arg(transferBound);
    if (measures.connectSeconds)
        data << QStringLiteral("connect=%1s;%2;%3;0;%3")
                    .arg(seconds(*measures.connectSeconds))
                    .arg(connectBound / 2)
                    .arg(connectBound);
    if (measures.bodyBytes)
        data << QStringLiteral("size=%1B;;;0").arg(*measures.bodyBytes);
    if (measures.daysLeft)
        data << QStringLiteral("expiry_days=%1;%2:;%3:;0")
                    .arg(*measures.daysLeft)
                    .arg(options.warnDays)
                    .arg(options.criticalDays);
    return data.join(QLatin1Char(' ')).toUtf8();
}

QByteArray statusLine(const Result &result)
{
    const QList<Finding> &findings = result.findings;
    const Level worst = result.level();
    QString what = result.players;
    if (worst != Level::Ok) {
        const auto first = std::find_if(findings.begin(), findings.end(),
            [worst](const Finding &finding) { return finding.level == worst; });
        what = summaryOf(*first);
        const auto faults = std::count_if(findings.begin(), findings.end(),
            [](const Finding &finding) { return finding.level != Level::Ok; });
        if (faults > 1)
            what += QStringLiteral(" (and %1 more below)").arg(faults - 1);
    }
    QByteArray line = QStringLiteral("%1 - %2: %3")
                          .arg(levelName(worst), pluginSafe(result.subject), pluginSafe(what))
                          .toUtf8();
    const QByteArray data = perfdata(result);
    if (!data.isEmpty())
        line += " | " + data;
    return line + '\n';
}

QByteArray report(const Result &result)
{
    QString out;
    for (const Finding &finding : result.findings)
        out += QStringLiteral("%1 %2: %3\n")
                   .arg(levelName(finding.level), finding.property, pluginSafe(finding.text));
    return statusLine(result) + out.toUtf8() + launcherLines(result.launcherLog).toUtf8();
}

} // namespace ManifestCheck
