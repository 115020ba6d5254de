// The monitoring plugin's output of a check (checkreport.h). The escaping
// of outside text that every finding uses is in showntext.cpp. The findings
// themselves come from manifestcheck.cpp and the judgements it calls.
#include "checkreport.h"

#include "showntext.h"
#include "statustransfer.h"

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <optional>

namespace ManifestCheck {

using ShownText::cut;
using ShownText::shown;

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

// One line of the long output: a finding, and where it holds when not at
// every address ("at [::1], 127.0.0.2").
struct Line
{
    Level level;
    QString property;
    QString where;
    QString text;
};

QString atAddresses(const QStringList &addresses)
{
    return QStringLiteral("at ") + addresses.join(QStringLiteral(", "));
}

// A finding's text without its figures.
QString withoutFigures(const QString &text)
{
    static const QRegularExpression figure(QStringLiteral("[0-9]+(\\.[0-9]+)?"));
    return QString(text).replace(figure, QStringLiteral("#"));
}

// A time finding holds figures measured at one address, which differ at
// every other; where all addresses agree on the rest of it, the slowest
// address stands for them all.
std::optional<Line> sharedTime(const QList<AddressCheck> &addresses)
{
    const AddressCheck *slowest = nullptr;
    std::optional<std::pair<Level, QString>> kind;
    const Finding *time = nullptr;
    for (const AddressCheck &address : addresses) {
        const auto found = std::find_if(address.findings.begin(), address.findings.end(),
            [](const Finding &f) { return f.measured; });
        if (found == address.findings.end())
            return std::nullopt;
        const std::pair<Level, QString> its { found->level, withoutFigures(found->text) };
        if (kind && *kind != its)
            return std::nullopt;
        kind = its;
        if (!slowest || address.measures.transferSeconds > slowest->measures.transferSeconds) {
            slowest = &address;
            time = &*found;
        }
    }
    if (!time)
        return std::nullopt;
    const QString text = addresses.size() == 1
        ? time->text
        : QStringLiteral("%1 (the slowest of %2 addresses, %3)")
              .arg(time->text)
              .arg(addresses.size())
              .arg(slowest->address);
    return Line { time->level, time->property, {}, text };
}

// Two findings say the same when their texts do, but for the figures in
// libcurl's own words ("after 3 ms"), which differ from one connection to
// the next.
bool sameText(const QString &a, const QString &b)
{
    const QLatin1String libcurl("(libcurl: ");
    const qsizetype at = a.indexOf(libcurl);
    if (at < 0 || b.indexOf(libcurl) != at)
        return a == b;
    return QStringView(a).left(at) == QStringView(b).left(at)
        && withoutFigures(a.mid(at)) == withoutFigures(b.mid(at));
}

// The findings of every address, each said once: where every address has
// it, plainly; elsewhere, with the addresses that have it.
QList<Line> addressLines(const QList<AddressCheck> &addresses)
{
    const std::optional<Line> time = sharedTime(addresses);
    QList<Line> lines;
    QList<QStringList> at;
    for (const AddressCheck &address : addresses) {
        for (const Finding &finding : address.findings) {
            if (time && finding.measured)
                continue;
            qsizetype i = 0;
            while (i < lines.size()
                && (lines[i].level != finding.level || lines[i].property != finding.property
                    || !sameText(lines[i].text, finding.text)))
                ++i;
            if (i == lines.size()) {
                lines.append({ finding.level, finding.property, {}, finding.text });
                at.append(QStringList());
            }
            at[i] << address.address;
        }
    }
    for (qsizetype i = 0; i < lines.size(); ++i)
        if (at[i].size() < addresses.size())
            lines[i].where = atAddresses(at[i]);
    if (time)
        lines.prepend(*time);
    return lines;
}

QList<Line> longLines(const Result &result)
{
    QList<Line> lines;
    for (const Finding &finding : result.findings)
        lines.append({ finding.level, finding.property, {}, finding.text });
    return lines + addressLines(result.addresses);
}

// How many addresses a status line speaks for.
QString addressesSuffix(const Result &result)
{
    const qsizetype checked = result.addresses.size();
    if (!result.options.address.isEmpty())
        return QStringLiteral(" at %1 alone").arg(result.addresses.constFirst().address);
    if (result.addressesFound > checked)
        return QStringLiteral(" at the %1 of its %2 addresses checked")
            .arg(checked)
            .arg(result.addressesFound);
    return checked == 1 ? QStringLiteral(" at its one address")
                        : QStringLiteral(" at all %1 addresses").arg(checked);
}

const Finding *firstAt(const Findings &findings, Level level)
{
    const auto first = std::find_if(findings.begin(), findings.end(),
        [level](const Finding &finding) { return finding.level == level; });
    return first == findings.end() ? nullptr : &*first;
}

// The worst fault in a few words, and the addresses that have it where
// others do not: how many addresses are that bad first, where that differs
// from how many have this fault. A gate's finding (--expect) names no
// cause: an address's own fault as bad is named instead.
QString worstFault(const Result &result, Level worst)
{
    const qsizetype failing = std::count_if(result.addresses.begin(), result.addresses.end(),
        [worst](const AddressCheck &address) { return firstAt(address.findings, worst); });
    for (const Finding &common : result.findings)
        if (common.level == worst && !(common.gate && failing > 0))
            return summaryOf(common);
    if (failing == 0)
        return {};
    // The first address's worst fault, and every address that has it too.
    QString summary;
    QStringList at;
    for (const AddressCheck &address : result.addresses) {
        const Finding *finding = firstAt(address.findings, worst);
        if (!finding || (!summary.isEmpty() && summaryOf(*finding) != summary))
            continue;
        summary = summaryOf(*finding);
        at << address.address;
    }
    if (at.size() == result.addresses.size())
        return summary + addressesSuffix(result);
    if (at.size() < failing)
        return QStringLiteral("%1 of %2 addresses %3; at %4: %5")
            .arg(failing)
            .arg(result.addresses.size())
            .arg(levelName(worst), ShownText::addressList(at), summary);
    return QStringLiteral("%1 of %2 addresses (%3): %4")
        .arg(at.size())
        .arg(result.addresses.size())
        .arg(ShownText::addressList(at), summary);
}

// Nagios keeps 8 KB of a plugin's output: the status line and the
// launcher's lines (launcherLinesShown) leave this much for the findings.
constexpr qsizetype findingLinesShown = 5000;
constexpr qsizetype findingLineLongest = 1000;
constexpr qsizetype statusTextLongest = 300;

} // namespace

QByteArray perfdata(const Result &result)
{
    const Measures &measures = result.measures;
    const Options &options = result.options;
    QStringList data;
    const double connectBound = StatusTransfer::connectTimeoutMs / 1000.0;
    const double transferBound = StatusTransfer::transferTimeoutMs / 1000.0;
    // Warned where the time finding warns; critical at the bound.
    if (measures.transferSeconds)
        data << QStringLiteral("time=%1s;%2;%3;0;%3")
                    .arg(seconds(*measures.transferSeconds))
                    .arg(slowAfterMs(StatusTransfer::transferTimeoutMs) / 1000.0)
                    .arg(transferBound);
    if (measures.connectSeconds)
        data << QStringLiteral("connect=%1s;%2;%3;0;%3")
                    .arg(seconds(*measures.connectSeconds))
                    .arg(slowAfterMs(StatusTransfer::connectTimeoutMs) / 1000.0)
                    .arg(connectBound);
    if (measures.bodyBytes)
        data << QStringLiteral("size=%1B;;;0").arg(*measures.bodyBytes);
    // Negative once expired: no minimum.
    if (measures.daysLeft)
        data << QStringLiteral("expiry_days=%1;%2:;%3:")
                    .arg(*measures.daysLeft)
                    .arg(options.warnDays)
                    .arg(options.criticalDays);
    if (measures.cacheSeconds)
        data << QStringLiteral("cache_lifetime=%1s;%2;;0")
                    .arg(*measures.cacheSeconds)
                    .arg(options.cacheWarnSeconds);
    if (result.ofHost || !result.addresses.isEmpty()) {
        const auto ok = std::count_if(result.addresses.begin(), result.addresses.end(),
            [&](const AddressCheck &address) { return addressOk(result, address); });
        data << QStringLiteral("addresses=%1;;;0").arg(result.addresses.size());
        data << QStringLiteral("addresses_ok=%1;;;0;%2").arg(ok).arg(result.addresses.size());
        if (!options.expect.isEmpty()) {
            const auto serving = std::count_if(result.addresses.begin(), result.addresses.end(),
                [&](const AddressCheck &address) { return address.serves(options.expect); });
            data << QStringLiteral("addresses_expected=%1;;;0;%2")
                        .arg(serving)
                        .arg(result.addresses.size());
        }
    }
    if (measures.checkSeconds)
        data << QStringLiteral("duration=%1s;;;0").arg(seconds(*measures.checkSeconds));
    return data.join(QLatin1Char(' ')).toUtf8();
}

QByteArray statusLine(const Result &result)
{
    const Level worst = result.level();
    QString what = result.players;
    if (!result.addresses.isEmpty() && worst == Level::Ok)
        what += addressesSuffix(result);
    if (std::any_of(result.addresses.begin(), result.addresses.end(),
            [](const AddressCheck &address) { return address.notTrustedByPlayers; }))
        what += QStringLiteral(", with a certificate that only --ca-file trusts, not players' "
                               "launchers");
    if (worst != Level::Ok) {
        what = worstFault(result, worst);
        const QList<Line> lines = longLines(result);
        const auto faults = std::count_if(
            lines.begin(), lines.end(), [](const Line &line) { return line.level != Level::Ok; });
        if (faults > 1)
            what += QStringLiteral(" (and %1 more below)").arg(faults - 1);
    }
    QByteArray line = QStringLiteral("%1 - %2: %3")
                          .arg(levelName(worst), pluginSafe(result.subject),
                              cut(pluginSafe(what), statusTextLongest))
                          .toUtf8();
    const QByteArray data = perfdata(result);
    if (!data.isEmpty())
        line += " | " + data;
    return line + '\n';
}

QByteArray report(const Result &result)
{
    QByteArray out;
    const QList<Line> lines = longLines(result);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const Line &line = lines.at(i);
        const QString where = line.where.isEmpty() ? QString() : QLatin1Char(' ') + line.where;
        const QByteArray text
            = cut(QStringLiteral("%1 %2%3: %4")
                      .arg(levelName(line.level), line.property, where, pluginSafe(line.text)),
                findingLineLongest)
                  .toUtf8();
        if (out.size() + text.size() > findingLinesShown) {
            out += QStringLiteral("(%1 more lines left out, as monitoring systems keep only a "
                                  "few kilobytes; --address checks one address alone)\n")
                       .arg(lines.size() - i)
                       .toUtf8();
            break;
        }
        out += text + '\n';
    }
    return statusLine(result) + out + launcherLines(result.launcherLog).toUtf8();
}

} // namespace ManifestCheck
