// The metrics of a check, in process: hand-built results through the
// formatter, read as node_exporter's textfile collector and Prometheus read
// them (one series a line, labels escaped, HELP and TYPE that never change,
// no time stamps, a final line feed), and linted by promtool where it is
// installed.
#include "checkdata.h"
#include "checkmetrics.h"

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QtTest>

using namespace ManifestCheck;

Q_DECLARE_METATYPE(ManifestCheck::Result)

namespace {

const QString url = QStringLiteral("https://status.studio.test/manifesto/index.json");
const QDateTime ended = QDateTime::fromMSecsSinceEpoch(1767225600250, Qt::UTC);

Finding fault(Level level, const QString &property)
{
    return { level, property, property + QStringLiteral(" is wrong"), property };
}

AddressCheck address(const QString &at, const QString &version, Findings findings = {})
{
    AddressCheck check;
    check.address = at;
    check.version = version;
    check.findings = std::move(findings);
    check.measures.transferSeconds = 0.0125;
    check.measures.expiresAt = 1798761600;
    return check;
}

Result host(QList<AddressCheck> addresses, Findings findings = {})
{
    Result result;
    result.subject = url;
    result.addresses = std::move(addresses);
    result.addressesFound = result.addresses.size();
    result.findings = std::move(findings);
    result.measures.checkSeconds = 0.5;
    result.ended = ended;
    return result;
}

Result expecting(Result result, const QString &version)
{
    result.options.expect = version;
    return result;
}

QString series(const QString &name, const QString &labels, const QString &value)
{
    return QStringLiteral("%1{url=\"%2\"%3} %4")
        .arg(name, url, labels.isEmpty() ? QString() : QLatin1Char(',') + labels, value);
}

QString at(const QString &address)
{
    return QStringLiteral("address=\"%1\"").arg(address);
}

QStringList lines(const QByteArray &exposition)
{
    return QString::fromUtf8(exposition).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Every HELP line of the metrics of a check with every series, by metric.
QMap<QString, QString> helpOf(const QByteArray &exposition)
{
    QMap<QString, QString> help;
    for (const QString &line : lines(exposition))
        if (line.startsWith(QLatin1String("# HELP ")))
            help.insert(line.section(QLatin1Char(' '), 2, 2), line);
    return help;
}

// A result with every metric in it: a cache lifetime, --expect.
Result everySeries()
{
    Result result
        = expecting(host({ address(QStringLiteral("127.0.0.1"), QStringLiteral("1.4.2")) }),
            QStringLiteral("1.4.2"));
    result.measures.cacheSeconds = 60;
    return result;
}

} // namespace

class tst_Metrics : public QObject
{
    Q_OBJECT

private slots:
    void samples_data();
    void samples();
    void versionCut_data();
    void versionCut();
    void helpNeverChanges_data();
    void helpNeverChanges();
};

void tst_Metrics::samples_data()
{
    QTest::addColumn<Result>("result");
    QTest::addColumn<QStringList>("present"); // whole lines
    QTest::addColumn<QStringList>("absent"); // metrics with no series

    const QString v4 = QStringLiteral("127.0.0.1");
    const QString v6 = QStringLiteral("[::1]");
    const QString good = QStringLiteral("1.4.2");
    const QString old = QStringLiteral("1.4.1");

    QTest::newRow("healthy host at two addresses")
        << host({ address(v4, good), address(v6, good) })
        << QStringList { series(QStringLiteral("orlenna_manifest_state"), {}, QStringLiteral("0")),
               series(QStringLiteral("orlenna_manifest_address_ok"), at(v4), QStringLiteral("1")),
               series(QStringLiteral("orlenna_manifest_address_ok"), at(v6), QStringLiteral("1")),
               series(QStringLiteral("orlenna_manifest_version_info"),
                   at(v6) + QStringLiteral(",version=\"1.4.2\""), QStringLiteral("1")),
               series(QStringLiteral("orlenna_manifest_certificate_expiry_timestamp_seconds"),
                   at(v4), QStringLiteral("1798761600")),
               series(QStringLiteral("orlenna_manifest_transfer_seconds"), at(v6),
                   QStringLiteral("0.0125")),
               series(QStringLiteral("orlenna_manifest_check_duration_seconds"), {},
                   QStringLiteral("0.5")),
               series(QStringLiteral("orlenna_manifest_last_check_timestamp_seconds"), {},
                   QStringLiteral("1767225600.25")) }
        << QStringList { QStringLiteral("orlenna_manifest_cache_lifetime_seconds"),
               QStringLiteral("orlenna_manifest_expected_served") };

    QTest::newRow("a faulty edge: its address alone not OK, the state the worst")
        << host({ address(v4, good), address(v6, good, { fault(Level::Critical, "certificate") }) })
        << QStringList { series(QStringLiteral("orlenna_manifest_state"), {}, QStringLiteral("2")),
               series(QStringLiteral("orlenna_manifest_address_ok"), at(v4), QStringLiteral("1")),
               series(QStringLiteral("orlenna_manifest_address_ok"), at(v6), QStringLiteral("0")) }
        << QStringList();

    QTest::newRow("a slow edge is a fault of its own")
        << host({ address(v4, good, { fault(Level::Warning, "time") }), address(v6, good) })
        << QStringList { series(QStringLiteral("orlenna_manifest_state"), {}, QStringLiteral("1")),
               series(QStringLiteral("orlenna_manifest_address_ok"), at(v4), QStringLiteral("0")),
               series(QStringLiteral("orlenna_manifest_address_ok"), at(v6), QStringLiteral("1")) }
        << QStringList();

    // Found at each address, but the URL's: no address is faulty for it.
    Finding cache = fault(Level::Warning, QStringLiteral("cache"));
    cache.aboutUrl = true;
    Result cached = host({ address(v4, good, { cache }), address(v6, good, { cache }) });
    cached.measures.cacheSeconds = 86400;
    QTest::newRow("a long cache lifetime is the URL's")
        << cached
        << QStringList { series(QStringLiteral("orlenna_manifest_state"), {}, QStringLiteral("1")),
               series(QStringLiteral("orlenna_manifest_address_ok"), at(v4), QStringLiteral("1")),
               series(QStringLiteral("orlenna_manifest_cache_lifetime_seconds"), {},
                   QStringLiteral("86400")) }
        << QStringList();
    Result elsewhere = host({ address(v4, good) }, { fault(Level::Warning, "URL") });
    QTest::newRow("another path is the URL's")
        << elsewhere
        << QStringList { series(QStringLiteral("orlenna_manifest_state"), {}, QStringLiteral("1")),
               series(QStringLiteral("orlenna_manifest_address_ok"), at(v4), QStringLiteral("1")) }
        << QStringList();

    QTest::newRow("a rollout: the edge behind is not OK, both versions show")
        << host({ address(v4, old), address(v6, good) }, { fault(Level::Warning, "versions") })
        << QStringList { series(QStringLiteral("orlenna_manifest_address_ok"), at(v4),
                             QStringLiteral("0")),
               series(QStringLiteral("orlenna_manifest_address_ok"), at(v6), QStringLiteral("1")),
               series(QStringLiteral("orlenna_manifest_version_info"),
                   at(v4) + QStringLiteral(",version=\"1.4.1\""), QStringLiteral("1")),
               series(QStringLiteral("orlenna_manifest_version_info"),
                   at(v6) + QStringLiteral(",version=\"1.4.2\""), QStringLiteral("1")) }
        << QStringList { QStringLiteral("orlenna_manifest_expected_served") };
    // Newest by version, not by text: 1.10.0 is newer than 1.9.0.
    QTest::newRow("the newest version by number")
        << host({ address(v4, QStringLiteral("1.10.0")), address(v6, QStringLiteral("1.9.0")) },
               { fault(Level::Warning, "versions") })
        << QStringList { series(QStringLiteral("orlenna_manifest_address_ok"), at(v4),
                             QStringLiteral("1")),
               series(QStringLiteral("orlenna_manifest_address_ok"), at(v6), QStringLiteral("0")) }
        << QStringList();

    QTest::newRow("--expect: the edge ahead is the one not OK")
        << expecting(host({ address(v4, old), address(v6, good) },
                         { fault(Level::Critical, "expected version") }),
               old)
        << QStringList { series(QStringLiteral("orlenna_manifest_address_ok"), at(v4),
                             QStringLiteral("1")),
               series(QStringLiteral("orlenna_manifest_address_ok"), at(v6), QStringLiteral("0")),
               series(
                   QStringLiteral("orlenna_manifest_expected_served"), at(v4), QStringLiteral("1")),
               series(QStringLiteral("orlenna_manifest_expected_served"), at(v6),
                   QStringLiteral("0")) }
        << QStringList();

    AddressCheck noVersion = address(v6, good, { fault(Level::Critical, "version") });
    noVersion.readsNoVersion = true;
    AddressCheck refused = address(v4, {}, { fault(Level::Critical, "certificate") });
    refused.measures.expiresAt = 1580428800; // expired, and sent all the same
    QTest::newRow("no version read: 0.0.0, not OK, not serving what is expected")
        << expecting(host({ refused, noVersion }), good)
        << QStringList { series(QStringLiteral("orlenna_manifest_version_info"),
                             at(v4) + QStringLiteral(",version=\"0.0.0\""), QStringLiteral("1")),
               series(QStringLiteral("orlenna_manifest_version_info"),
                   at(v6) + QStringLiteral(",version=\"0.0.0\""), QStringLiteral("1")),
               series(QStringLiteral("orlenna_manifest_address_ok"), at(v6), QStringLiteral("0")),
               series(
                   QStringLiteral("orlenna_manifest_expected_served"), at(v6), QStringLiteral("0")),
               series(QStringLiteral("orlenna_manifest_certificate_expiry_timestamp_seconds"),
                   at(v4), QStringLiteral("1580428800")) }
        << QStringList();

    // The rule does not lean on a finding: no version read is not OK.
    AddressCheck silent = address(v6, good);
    silent.readsNoVersion = true;
    QTest::newRow("no version read, and no finding said so")
        << host({ address(v4, good), silent })
        << QStringList { series(QStringLiteral("orlenna_manifest_address_ok"), at(v4),
                             QStringLiteral("1")),
               series(QStringLiteral("orlenna_manifest_address_ok"), at(v6), QStringLiteral("0")) }
        << QStringList();

    // A check that could not run: its state, and no figure it did not take.
    Result unknown;
    unknown.subject = url;
    unknown.findings = { fault(Level::Unknown, "check") };
    QTest::newRow("no measure taken")
        << unknown
        << QStringList { series(QStringLiteral("orlenna_manifest_state"), {}, QStringLiteral("3")) }
        << QStringList { QStringLiteral("orlenna_manifest_address_ok"),
               QStringLiteral("orlenna_manifest_version_info"),
               QStringLiteral("orlenna_manifest_certificate_expiry_timestamp_seconds"),
               QStringLiteral("orlenna_manifest_transfer_seconds"),
               QStringLiteral("orlenna_manifest_check_duration_seconds"),
               QStringLiteral("orlenna_manifest_cache_lifetime_seconds"),
               QStringLiteral("orlenna_manifest_last_check_timestamp_seconds") };

    Result quoted = host({ address(v4, good) });
    quoted.subject = QStringLiteral("https://status.studio.test/a\"b\\c\nd\re");
    QTest::newRow("a URL with a quote, a backslash, a line feed and a carriage return")
        << quoted
        << QStringList { QStringLiteral("orlenna_manifest_state{url=\"https://status.studio.test/"
                                        "a\\\"b\\\\c\\nd\\\\u000de\"} "
                                        "0") }
        << QStringList();
}

// One series a line: name{labels} value, and nothing after the value (a
// time stamp there makes node_exporter refuse the whole file).
void tst_Metrics::samples()
{
    QFETCH(Result, result);
    QFETCH(QStringList, present);
    QFETCH(QStringList, absent);
    const QByteArray exposition = metrics(result);
    QVERIFY(exposition.endsWith('\n'));
    const QStringList all = lines(exposition);
    static const QRegularExpression sample(QStringLiteral(
        R"(^(orlenna_manifest_[a-z_]+)\{([a-z]+="([^"\\\n]|\\[\\"n])*")(,[a-z]+="([^"\\\n]|\\[\\"n])*")*\} -?[0-9]+(\.[0-9]+)?$)"));
    QString family;
    for (const QString &line : all) {
        if (line.startsWith(QLatin1String("# HELP "))) {
            family = line.section(QLatin1Char(' '), 2, 2);
            continue;
        }
        if (line.startsWith(QLatin1String("# TYPE "))) {
            QCOMPARE(line, QStringLiteral("# TYPE %1 gauge").arg(family));
            continue;
        }
        const QRegularExpressionMatch match = sample.match(line);
        QVERIFY2(match.hasMatch(), qPrintable(line));
        QCOMPARE(match.captured(1), family); // under its own HELP and TYPE
    }
    for (const QString &line : present)
        QVERIFY2(all.contains(line), qPrintable(line + QStringLiteral("\nnot in\n") + exposition));
    for (const QString &name : absent)
        QVERIFY2(!exposition.contains(name.toUtf8()), qPrintable(name));

    const QString promtool = QStandardPaths::findExecutable(QStringLiteral("promtool"));
    if (promtool.isEmpty())
        QSKIP("promtool (package prometheus) is not installed: the exposition is not linted");
    QProcess lint;
    lint.start(promtool, { QStringLiteral("check"), QStringLiteral("metrics") });
    QVERIFY(lint.waitForStarted());
    lint.write(exposition);
    lint.closeWriteChannel();
    QVERIFY(lint.waitForFinished(30000));
    const QByteArray said = lint.readAllStandardOutput() + lint.readAllStandardError();
    QVERIFY2(said.isEmpty() && lint.exitCode() == 0, said.constData());
}

void tst_Metrics::versionCut_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("shown"); // characters of it in the label
    QTest::addColumn<bool>("cut");
    QTest::newRow("one under the cap") << 127 << 127 << false;
    QTest::newRow("at the cap") << 128 << 128 << false;
    QTest::newRow("one over the cap") << 129 << 128 << true;
}

void tst_Metrics::versionCut()
{
    QFETCH(int, length);
    QFETCH(int, shown);
    QFETCH(bool, cut);
    const QString version = QString(length, QLatin1Char('9'));
    const QByteArray exposition = metrics(host({ address(QStringLiteral("127.0.0.1"), version) }));
    const QString label
        = QStringLiteral("version=\"%1%2\"")
              .arg(QString(shown, QLatin1Char('9')), cut ? QStringLiteral("...") : QString());
    QVERIFY2(exposition.contains(label.toUtf8()), exposition.constData());
}

// node_exporter drops a metric whose HELP differs between two of its files:
// no URL, address, version or threshold in a HELP text.
void tst_Metrics::helpNeverChanges_data()
{
    QTest::addColumn<Result>("result");
    Result other = everySeries();
    other.subject = QStringLiteral("https://other.studio.test/manifesto/index.json");
    other.options.expect = QStringLiteral("2.0.0");
    other.options.warnDays = 60;
    other.options.cacheWarnSeconds = 10;
    other.addresses.first().version = QStringLiteral("2.0.0");
    other.addresses.first().address = QStringLiteral("[2001:db8::1]");
    QTest::newRow("another URL, address, version and thresholds") << other;
    Result failing = everySeries();
    failing.addresses.first().findings = { fault(Level::Critical, "certificate") };
    QTest::newRow("a failing check") << failing;
}

void tst_Metrics::helpNeverChanges()
{
    QFETCH(Result, result);
    const QMap<QString, QString> reference = helpOf(metrics(everySeries()));
    QCOMPARE(reference.size(), 9);
    QCOMPARE(helpOf(metrics(result)), reference);
}

QTEST_GUILESS_MAIN(tst_Metrics)
#include "tst_metrics.moc"
