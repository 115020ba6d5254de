// The status check against a host that must be looked up by name
// (status.orlenna.test, in no hosts file), with the suite's name server as
// the only one: a lookup that fails, and one that never ends, which the
// check's connect bound has to cut short. Runs only inside
// testing/sandbox.sh, whose resolv.conf sends every lookup to the test
// name server; anywhere else the lookups would reach real name servers.
#include "fixtureprocess.h"
#include "statuslines.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QPushButton>
#include <QtTest>

using namespace StatusLines;
using CheckBounds::Bound;

namespace {

const char hostName[] = "status.orlenna.test";
const QByteArray manifest142 = manifestOf("1.4.2");

} // namespace

class tst_StatusResolve : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void failedLookup_data();
    void failedLookup();

private:
    ManifestServer server;
    NameServer names;
    QString untrusted;
};

void tst_StatusResolve::initTestCase()
{
    const QString unsandboxed = Sandbox::whyResolverNotSandboxed();
    if (!unsandboxed.isEmpty())
        QSKIP(qPrintable(unsandboxed));
    const QString cannotServeNames = names.start();
    if (!cannotServeNames.isEmpty())
        QSKIP(qPrintable(
            QStringLiteral("the test name server cannot run (it binds port 53, which needs "
                           "root): %1")
                .arg(cannotServeNames)));
    const QString error = server.start();
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QVERIFY_FIXTURE(server.useCertificate(QStringLiteral("status-name")));
    QVERIFY_FIXTURE(server.behave(ManifestServer::answer(manifest142)));
    untrusted = Sandbox::whyTestCaNotTrusted();
}

void tst_StatusResolve::cleanupTestCase()
{
    server.stop();
}

void tst_StatusResolve::failedLookup_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("curlText");
    QTest::addColumn<Bound>("bound");

    QTest::newRow("name server says no such name") << "nxdomain"
                                                   << "Couldn't resolve host name" << Bound::None;
    // The sandbox's resolver would wait 90 s (timeout:30 attempts:3); the
    // check must give the lookup up at its connect bound, and not wait for
    // it when it cleans up.
    QTest::newRow("name server never answers: connect bound")
        << "stall"
        << "Timeout was reached" << Bound::Connect;
}

// After a good check through the name server, a check whose lookup fails
// ends when its bound says, writes the download warning and keeps the
// version.
void tst_StatusResolve::failedLookup()
{
    QFETCH(QString, mode);
    QFETCH(QString, curlText);
    QFETCH(Bound, bound);
    if (!untrusted.isEmpty())
        QSKIP(qPrintable(untrusted));

    QVERIFY_FIXTURE(names.setMode(QStringLiteral("answer")));
    QVERIFY_FIXTURE(names.reset());
    LogCapture log;
    MainWindow window;
    QCOMPARE(log.lines(), goodLines(manifest142, "1.4.2"));
    QCOMPARE(versionOf(window), QStringLiteral("1.4.2"));

    QVERIFY_FIXTURE(names.setMode(mode));
    QVERIFY_FIXTURE(names.reset());
    QVERIFY_FIXTURE(server.waitUntilIdle());
    QVERIFY_FIXTURE(server.reset());

    pressPlayExpectingFailure(window, log, curlText, bound);
    if (QTest::currentTestFailed())
        return;

    // The lookup went to the test name server, and nothing reached the host.
    const QJsonArray queries = names.stats().value(QLatin1String("queries")).toArray();
    QVERIFY(!queries.isEmpty());
    for (const QJsonValue &query : queries)
        QCOMPARE(query[QLatin1String("name")].toString(), QString::fromLatin1(hostName));
    QCOMPARE(server.stats().value(QLatin1String("accepted")).toInt(), 0);

    // The window stays usable: once names resolve again, the next check reads.
    QVERIFY_FIXTURE(names.setMode(QStringLiteral("answer")));
    QVERIFY_FIXTURE(server.behave(ManifestServer::answer(manifestOf("1.4.3"))));
    log.clear();
    pressPlay(window);
    QCOMPARE(log.lines(), goodLines(manifestOf("1.4.3"), "1.4.3"));
    QCOMPARE(versionOf(window), QStringLiteral("1.4.3"));
    QVERIFY_FIXTURE(server.behave(ManifestServer::answer(manifest142)));
}

QTEST_MAIN(tst_StatusResolve)
#include "tst_statusresolve.moc"
