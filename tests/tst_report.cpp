// orlenna-manifest's report, in process: hand-built results, and the
// monitoring plugin's output written of them (the status line, the
// perfdata, the long output and the launcher's lines) at the edges of its
// caps, which keep it within what Nagios keeps of a plugin's output (8 KB).
#include "checkreport.h"
#include "showntext.h"

#include <QtTest>

using namespace ManifestCheck;

Q_DECLARE_METATYPE(ManifestCheck::Result)

namespace {

Finding finding(Level level, const QString &property, const QString &text,
    const QString &summary = {}, bool measured = false)
{
    return { level, property, text, summary, measured };
}

Result ofFindings(const Findings &findings)
{
    Result result;
    result.subject = QStringLiteral("https://status.example.test/manifest.json");
    result.players = QStringLiteral("players read version 1.4.2");
    result.findings = findings;
    return result;
}

QList<QByteArray> linesOf(const QByteArray &output)
{
    QList<QByteArray> lines = output.split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

AddressCheck at(int n, const Findings &findings = {})
{
    AddressCheck address;
    address.address = QStringLiteral("192.0.2.%1").arg(n);
    address.findings = findings;
    address.players = QStringLiteral("players read version 1.4.2");
    address.version = QStringLiteral("1.4.2");
    return address;
}

} // namespace

class tst_Report : public QObject
{
    Q_OBJECT

private slots:
    void levelNames();
    void findingLineCap_data();
    void findingLineCap();
    void statusTextCap_data();
    void statusTextCap();
    void findingLinesShare_data();
    void findingLinesShare();
    void launcherLinesShare_data();
    void launcherLinesShare();
    void perfdata_data();
    void perfdata();
    void addressesNamed_data();
    void addressesNamed();
    void worstFaultNamed_data();
    void worstFaultNamed();
    void slowestAddressSpeaksForAll_data();
    void slowestAddressSpeaksForAll();
    void outsideTextIsPluginSafe();
    void briefCap_data();
    void briefCap();
};

void tst_Report::levelNames()
{
    QCOMPARE(levelName(Level::Ok), QStringLiteral("OK"));
    QCOMPARE(levelName(Level::Warning), QStringLiteral("WARNING"));
    QCOMPARE(levelName(Level::Critical), QStringLiteral("CRITICAL"));
    QCOMPARE(levelName(Level::Unknown), QStringLiteral("UNKNOWN"));
}

void tst_Report::findingLineCap_data()
{
    // The length of a line of the long output ("OK body: " and the text),
    // against its cap of 1,000 characters.
    QTest::addColumn<int>("length");
    QTest::addColumn<bool>("cut");

    QTest::newRow("one under the cap") << 999 << false;
    QTest::newRow("at the cap") << 1000 << false;
    QTest::newRow("one over the cap") << 1001 << true;
    QTest::newRow("far over the cap") << 4000 << true;
}

void tst_Report::findingLineCap()
{
    QFETCH(int, length);
    QFETCH(bool, cut);

    const QString prefix = QStringLiteral("OK body: ");
    const QString text = QString(length - prefix.size(), QLatin1Char('x'));
    const QList<QByteArray> lines
        = linesOf(report(ofFindings({ finding(Level::Ok, QStringLiteral("body"), text) })));
    QCOMPARE(lines.size(), 2);
    const QByteArray line = lines.at(1);
    if (cut) {
        QCOMPARE(line, (prefix + text).left(1000).toUtf8() + "...");
    } else {
        QCOMPARE(line, (prefix + text).toUtf8());
        QVERIFY(!line.endsWith("..."));
    }
}

void tst_Report::statusTextCap_data()
{
    // The status text after "CRITICAL - SUBJECT: ", against its cap of 300
    // characters: the worst fault's summary, and how many more there are.
    QTest::addColumn<int>("summaryLength");
    QTest::addColumn<int>("faults");
    QTest::addColumn<int>("shown"); // characters of the text before any "..."
    QTest::addColumn<bool>("cut");

    QTest::newRow("one under the cap") << 299 << 1 << 299 << false;
    QTest::newRow("at the cap") << 300 << 1 << 300 << false;
    QTest::newRow("one over the cap") << 301 << 1 << 300 << true;
    // " (and 1 more below)" is 19 characters, counted in the cap too.
    QTest::newRow("at the cap with the count") << 281 << 2 << 300 << false;
    QTest::newRow("over the cap with the count") << 282 << 2 << 300 << true;
}

void tst_Report::statusTextCap()
{
    QFETCH(int, summaryLength);
    QFETCH(int, faults);
    QFETCH(int, shown);
    QFETCH(bool, cut);

    Findings findings;
    for (int i = 0; i < faults; ++i)
        findings << finding(Level::Critical, QStringLiteral("body%1").arg(i),
            QStringLiteral("text"), QString(summaryLength, QLatin1Char('s')));
    const Result result = ofFindings(findings);
    const QByteArray line = statusLine(result);
    const QByteArray head = "CRITICAL - " + result.subject.toUtf8() + ": ";
    QVERIFY(line.startsWith(head));
    QVERIFY(!line.contains(" | ")); // no measures, no perfdata
    const QByteArray text = line.mid(head.size()).chopped(1);
    QCOMPARE(text.size(), shown + (cut ? 3 : 0));
    QCOMPARE(text.endsWith("..."), cut);
    QVERIFY(text.startsWith(QByteArray(std::min(summaryLength, shown), 's')));
    if (faults > 1 && !cut)
        QVERIFY(text.endsWith(" (and 1 more below)"));
}

void tst_Report::findingLinesShare_data()
{
    // The long output's findings, against their share of 5,000 bytes: 49
    // lines of 100 bytes and their line feeds (4,949 bytes), then one more
    // line of `last` bytes.
    QTest::addColumn<int>("last");
    QTest::addColumn<bool>("leftOut");

    QTest::newRow("one under the share") << 50 << false;
    QTest::newRow("at the share") << 51 << false;
    QTest::newRow("one over the share") << 52 << true;
}

void tst_Report::findingLinesShare()
{
    QFETCH(int, last);
    QFETCH(bool, leftOut);

    const QString prefix = QStringLiteral("OK body: ");
    Findings findings;
    for (int i = 0; i < 49; ++i)
        findings << finding(Level::Ok, QStringLiteral("body"),
            QString(100 - prefix.size(), QLatin1Char('a' + i % 26)));
    findings << finding(
        Level::Ok, QStringLiteral("body"), QString(last - prefix.size(), QLatin1Char('z')));
    const Result result = ofFindings(findings);
    const QByteArray out = report(result);
    const QByteArray status = statusLine(result);
    QVERIFY(out.startsWith(status));
    const QByteArray longOutput = out.mid(status.size());
    const QList<QByteArray> lines = linesOf(longOutput);
    QCOMPARE(lines.size(), 50);
    const QByteArray note = "(1 more lines left out, as monitoring systems keep only a few "
                            "kilobytes; --address checks one address alone)";
    if (leftOut) {
        QCOMPARE(lines.last(), note);
        QCOMPARE(longOutput.size() - note.size() - 1, 4949);
    } else {
        QCOMPARE(lines.last().size(), last);
        QCOMPARE(longOutput.size(), 4949 + last + 1);
        QVERIFY(longOutput.size() - 1 <= 5000);
    }
}

void tst_Report::launcherLinesShare_data()
{
    // The launcher's lines, against their share of 2,048 bytes, their line
    // feeds counted: the lengths of its lines.
    QTest::addColumn<QList<int>>("lengths");
    QTest::addColumn<int>("shownLines");

    QTest::newRow("one line under the share") << QList<int> { 2047 } << 1;
    QTest::newRow("one line at the share") << QList<int> { 2048 } << 1;
    QTest::newRow("one line over the share") << QList<int> { 2049 } << 0;
    QTest::newRow("two lines at the share") << QList<int> { 1000, 1047 } << 2;
    QTest::newRow("two lines over the share") << QList<int> { 1000, 1048 } << 1;
}

void tst_Report::launcherLinesShare()
{
    QFETCH(QList<int>, lengths);
    QFETCH(int, shownLines);

    Result result
        = ofFindings({ finding(Level::Ok, QStringLiteral("body"), QStringLiteral("8 bytes")) });
    for (const int length : lengths)
        result.launcherLog += QByteArray(length, 'l') + '\n';
    const QList<QByteArray> lines = linesOf(report(result)).mid(2);
    qsizetype shownBytes = 0;
    for (qsizetype i = 0; i < shownLines; ++i) {
        QCOMPARE(lines.at(i), "launcher: " + QByteArray(lengths.at(i), 'l'));
        shownBytes += lengths.at(i) + 1;
    }
    const bool cut = shownLines < lengths.size();
    QCOMPARE(lines.size(), shownLines + (cut ? 1 : 0));
    if (cut)
        QCOMPARE(lines.last(),
            QStringLiteral("launcher: (%1 more bytes of its log; --launcher-log prints them all)")
                .arg(result.launcherLog.size() - shownBytes)
                .toUtf8());
}

void tst_Report::perfdata_data()
{
    QTest::addColumn<Result>("result");
    QTest::addColumn<QByteArray>("perfdata");

    Result all;
    all.measures.transferSeconds = 0.1234;
    all.measures.connectSeconds = 0.05;
    all.measures.bodyBytes = 512;
    all.measures.daysLeft = 40;
    all.measures.cacheSeconds = 60;
    all.measures.checkSeconds = 0.2;
    QTest::newRow("every measure")
        << all
        << QByteArray("time=0.123s;5;10;0;10 connect=0.050s;2.5;5;0;5 size=512B;;;0 "
                      "expiry_days=40;30:;7: cache_lifetime=60s;300;;0 duration=0.200s;;;0");
    QTest::newRow("none") << Result() << QByteArray();
    Result some;
    some.measures.transferSeconds = 5.0;
    some.measures.checkSeconds = 5.1;
    QTest::newRow("a transfer that never connected")
        << some << QByteArray("time=5.000s;5;10;0;10 duration=5.100s;;;0");
    Result expired;
    expired.measures.daysLeft = -3;
    expired.options.warnDays = 10;
    expired.options.criticalDays = 2;
    expired.options.cacheWarnSeconds = 0;
    expired.measures.cacheSeconds = 0;
    QTest::newRow("expired, thresholds of its own")
        << expired << QByteArray("expiry_days=-3;10:;2: cache_lifetime=0s;0;;0");
    Result addresses;
    // OK: no finding worse than OK, a WARNING as much as a CRITICAL.
    addresses.addresses
        << at(1) << at(2, { finding(Level::Critical, QStringLiteral("x"), QStringLiteral("y")) })
        << at(3) << at(4, { finding(Level::Warning, QStringLiteral("x"), QStringLiteral("y")) });
    QTest::newRow("addresses") << addresses << QByteArray("addresses=4;;;0 addresses_ok=2;;;0;4");
    // A host whose name gave no address (not found, or its lookup timed
    // out) still has every address label, at 0; a file's check has none.
    Result noAddress = some;
    noAddress.ofHost = true;
    QTest::newRow("a host whose name gave no address")
        << noAddress
        << QByteArray("time=5.000s;5;10;0;10 addresses=0;;;0 addresses_ok=0;;;0;0 "
                      "duration=5.100s;;;0");
    Result noAddressExpected = noAddress;
    noAddressExpected.options.expect = QStringLiteral("1.4.2");
    QTest::newRow("a host whose name gave no address, a version expected")
        << noAddressExpected
        << QByteArray("time=5.000s;5;10;0;10 addresses=0;;;0 addresses_ok=0;;;0;0 "
                      "addresses_expected=0;;;0;0 duration=5.100s;;;0");
    Result file;
    file.measures.bodyBytes = 33;
    QTest::newRow("a file: no address labels") << file << QByteArray("size=33B;;;0");
    Result expected = addresses;
    expected.options.expect = QStringLiteral("1.4.2");
    expected.addresses[0].version = QStringLiteral("1.4.1");
    expected.addresses[2].readsNoVersion = true;
    // An address that serves another version than the expected one is not OK.
    QTest::newRow("addresses, a version expected")
        << expected
        << QByteArray("addresses=4;;;0 addresses_ok=0;;;0;4 addresses_expected=2;;;0;4");
}

void tst_Report::perfdata()
{
    QFETCH(Result, result);
    QFETCH(QByteArray, perfdata);

    QCOMPARE(ManifestCheck::perfdata(result), perfdata);
    result.players = QStringLiteral("players read version 1.4.2");
    const QByteArray line = statusLine(result);
    QCOMPARE(line.contains(" | "), !perfdata.isEmpty());
    if (!perfdata.isEmpty())
        QVERIFY(line.endsWith(" | " + perfdata + '\n'));
}

void tst_Report::addressesNamed_data()
{
    // Of five addresses, the first `failing` have the worst fault.
    QTest::addColumn<int>("addresses");
    QTest::addColumn<int>("failing");
    QTest::addColumn<QByteArray>("status");

    const QByteArray fault = "certificate expired";
    QTest::newRow("1 of 5") << 5 << 1 << "1 of 5 addresses (192.0.2.1): " + fault;
    QTest::newRow("2 of 5") << 5 << 2 << "2 of 5 addresses (192.0.2.1, 192.0.2.2): " + fault;
    QTest::newRow("3 of 5") << 5 << 3
                            << "3 of 5 addresses (192.0.2.1, 192.0.2.2, 192.0.2.3): " + fault;
    QTest::newRow("4 of 5") << 5 << 4
                            << "4 of 5 addresses (192.0.2.1, 192.0.2.2, 192.0.2.3 and 1 more): "
            + fault;
    QTest::newRow("5 of 5") << 5 << 5 << fault + " at all 5 addresses";
    QTest::newRow("1 of 1") << 1 << 1 << fault + " at its one address";
}

void tst_Report::addressesNamed()
{
    QFETCH(int, addresses);
    QFETCH(int, failing);
    QFETCH(QByteArray, status);

    Result result = ofFindings({});
    for (int i = 1; i <= addresses; ++i)
        result.addresses << at(i,
            i <= failing ? Findings { finding(Level::Critical, QStringLiteral("expiry"),
                QStringLiteral("expired"), QStringLiteral("certificate expired")) }
                         : Findings {});
    const QByteArray line = statusLine(result);
    const QByteArray head = "CRITICAL - " + result.subject.toUtf8() + ": ";
    QCOMPARE(line.left(line.indexOf(" | ")), head + status);

    QStringList named;
    for (int i = 1; i <= failing; ++i)
        named << QStringLiteral("192.0.2.%1").arg(i);
    const QString list = ShownText::addressList(named);
    QCOMPARE(list.endsWith(QLatin1String(" more")), failing > 3);
    QCOMPARE(list.count(QLatin1Char(',')), std::min(failing, 3) - 1);
}

// The status line's fault: how many addresses are that bad before the
// first one's fault, and a gate (--expect) after the cause it follows from.
void tst_Report::worstFaultNamed_data()
{
    QTest::addColumn<Result>("result");
    QTest::addColumn<QByteArray>("status"); // after "CRITICAL - subject: ", up to " |"

    const Finding refused = finding(Level::Critical, QStringLiteral("transfer"),
        QStringLiteral("refused"), QStringLiteral("the download fails: connection refused"));
    const Finding expired = finding(Level::Critical, QStringLiteral("expiry"),
        QStringLiteral("expired"), QStringLiteral("certificate expired"));
    Finding gate = finding(Level::Critical, QStringLiteral("expected version"),
        QStringLiteral("1.4.3 expected"), QStringLiteral("2 of 2 addresses do not serve 1.4.3"));
    gate.gate = true;

    Result down = ofFindings({ gate });
    down.addresses << at(1, { refused }) << at(2, { refused });
    QTest::newRow("gate and its cause") << down
                                        << QByteArray("the download fails: connection refused at "
                                                      "all 2 addresses (and 1 more below)");
    Result behind = ofFindings({ gate });
    behind.addresses << at(1) << at(2);
    QTest::newRow("gate alone") << behind << QByteArray("2 of 2 addresses do not serve 1.4.3");
    Result mixed = ofFindings({});
    mixed.addresses << at(1) << at(2, { refused }) << at(3, { expired }) << at(4, { refused })
                    << at(5, { expired });
    QTest::newRow("four of five failing, two ways")
        << mixed
        << QByteArray("4 of 5 addresses CRITICAL; at 192.0.2.2, 192.0.2.4: the download fails: "
                      "connection refused (and 1 more below)");
    Result alike = ofFindings({});
    alike.addresses << at(1) << at(2, { refused }) << at(3, { refused });
    QTest::newRow("two of three failing alike")
        << alike
        << QByteArray("2 of 3 addresses (192.0.2.2, 192.0.2.3): the download fails: connection "
                      "refused");
}

void tst_Report::worstFaultNamed()
{
    QFETCH(Result, result);
    QFETCH(QByteArray, status);

    const QByteArray line = statusLine(result);
    const QByteArray head = "CRITICAL - " + result.subject.toUtf8() + ": ";
    QCOMPARE(line.left(line.indexOf(" | ")), head + status);
}

void tst_Report::slowestAddressSpeaksForAll_data()
{
    // Each address's transfer time, in ms; the slowest's line stands for all.
    QTest::addColumn<QList<int>>("times");
    QTest::addColumn<int>("slowest"); // 1 for the first

    QTest::newRow("the slowest first") << QList<int> { 300, 20, 10 } << 1;
    QTest::newRow("the slowest in the middle") << QList<int> { 20, 300, 10 } << 2;
    QTest::newRow("the slowest last") << QList<int> { 20, 10, 300 } << 3;
}

void tst_Report::slowestAddressSpeaksForAll()
{
    QFETCH(QList<int>, times);
    QFETCH(int, slowest);

    Result result = ofFindings({});
    for (qsizetype i = 0; i < times.size(); ++i) {
        const QString text = QStringLiteral("whole check %1.0 ms, within the bounds").arg(times[i]);
        AddressCheck address
            = at(int(i) + 1, { finding(Level::Ok, QStringLiteral("time"), text, QString(), true) });
        address.measures.transferSeconds = times[i] / 1000.0;
        result.addresses << address;
    }
    const QList<QByteArray> lines = linesOf(report(result));
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines.at(1),
        QStringLiteral("OK time: whole check %1.0 ms, within the bounds (the slowest of 3 "
                       "addresses, 192.0.2.%2)")
            .arg(times[slowest - 1])
            .arg(slowest)
            .toUtf8());
}

void tst_Report::outsideTextIsPluginSafe()
{
    // A '|' anywhere on standard output starts perfdata, a control character
    // moves a terminal's cursor: neither reaches the output as it came.
    Result result = ofFindings({ finding(Level::Warning, QStringLiteral("version"),
        QStringLiteral("read \"1|2\x1b[2J\""), QStringLiteral("version \"1|2\x1b\"")) });
    result.launcherLog = "Launcher version: 1|2\x1b[2J\n";
    const QByteArray out = report(result);
    QVERIFY2(!out.contains('\x1b'), out.constData());
    QCOMPARE(out.count('|'), 0);
    const QList<QByteArray> lines = linesOf(out);
    QCOMPARE(
        lines.at(0), "WARNING - " + result.subject.toUtf8() + ": version \"1\\u007c2\\u001b\"");
    QCOMPARE(lines.at(1), QByteArray(R"(WARNING version: read "1\u007c2\u001b[2J")"));
    QCOMPARE(lines.at(2), QByteArray(R"(launcher: Launcher version: 1\u007c2\u001b[2J)"));
}

void tst_Report::briefCap_data()
{
    // Outside text in a status line (a certificate's name, a version) against
    // its cap of 40 characters, an escape counted as the characters it shows.
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("brief");

    const QString forty(40, QLatin1Char('n'));
    QTest::newRow("one under the cap") << forty.left(39) << forty.left(39);
    QTest::newRow("at the cap") << forty << forty;
    QTest::newRow("one over the cap") << forty + QLatin1Char('n') << forty + QStringLiteral("...");
    QTest::newRow("an escape that would cross the cap")
        << forty.left(36) + QChar(0x1b) << forty.left(36) + QStringLiteral("...");
    QTest::newRow("an escape that ends at the cap")
        << forty.left(34) + QChar(0x1b) << forty.left(34) + QStringLiteral("\\u001b");
    QTest::newRow("a surrogate pair kept whole")
        << forty.left(39) + QString::fromUtf8("\xf0\x9f\x8e\xae")
        << forty.left(39) + QStringLiteral("...");
}

void tst_Report::briefCap()
{
    QFETCH(QString, text);
    QFETCH(QString, brief);

    QCOMPARE(ShownText::brief(text), brief);
    QCOMPARE(ShownText::briefQuoted(text), QLatin1Char('"') + brief + QLatin1Char('"'));
}

QTEST_GUILESS_MAIN(tst_Report)
#include "tst_report.moc"
