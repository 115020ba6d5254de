#include "logcapture.h"
#include "mainwindow.h"

#include <QtTest>

#include <climits>
#include <string>

using Version = MainWindow::version;

class tst_Version : public QObject
{
    Q_OBJECT

private slots:
    void parse_data();
    void parse();
    void toString_data();
    void toString();
};

void tst_Version::parse_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("wrongFormat");
    QTest::addColumn<int>("major");
    QTest::addColumn<int>("minor");
    QTest::addColumn<int>("patch");

    const auto good = [](const char *tag, const QByteArray &text, int major, int minor, int patch) {
        QTest::newRow(tag) << text << false << major << minor << patch;
    };
    const auto wrong = [](const char *tag, const QByteArray &text) {
        QTest::newRow(tag) << text << true << 0 << 0 << 0;
    };

    good("plain", "1.2.3", 1, 2, 3);
    good("leading zeros", "01.002.0003", 1, 2, 3);
    good("many leading zeros", "0000000000000000000001.2.3", 1, 2, 3);
    good("space after each full stop", "1. 2. 3", 1, 2, 3);
    good("every kind of leading white space", " \t1.\n\v2.\f\r3", 1, 2, 3);
    good("suffix after a minus", "1.2.3-beta", 1, 2, 3);
    good("suffix of letters", "1.2.3rc1", 1, 2, 3);
    good("trailing space", "1.2.3 ", 1, 2, 3);
    good("one trailing full stop", "1.2.3.", 1, 2, 3);
    good("negative", "-1.0.0", -1, 0, 0);
    good("explicit plus", "+4.5.6", 4, 5, 6);
    good("largest", "2147483647.2147483647.2147483647", INT_MAX, INT_MAX, INT_MAX);
    good("smallest", "-2147483648.-2147483648.-2147483648", INT_MIN, INT_MIN, INT_MIN);
    good("release candidate", "2.0.0-rc1", 2, 0, 0);

    wrong("empty", "");
    wrong("two pieces", "1.2");
    wrong("four pieces", "1.2.3.4");
    wrong("two trailing full stops", "1.2.3..");
    wrong("only full stops", "...");
    wrong("empty middle piece", "1..3");
    wrong("empty first piece", ".1.2");
    wrong("white space only piece", "1.2. ");
    wrong("letters", "a.b.c");
    wrong("prefix letter", "v1.2.3");
    wrong("lone plus", "+.1.2");
    wrong("lone minus", "1.-.2");
    wrong("two signs", "1.2.+-3");
    wrong("space between sign and digits", "1.2.- 3");
    wrong("one past the largest", "2147483648.0.0");
    wrong("one below the smallest", "0.0.-2147483649");
    wrong("far too many digits", "1.99999999999999999999999999999999.3");
    wrong("full-width digits", "\xef\xbc\x91.\xef\xbc\x92.\xef\xbc\x93");
    wrong("quote and backslash kept", "1.\"2\\.3.4");
}

void tst_Version::parse()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, wrongFormat);

    LogCapture log;
    const Version v(text.toStdString());

    QFETCH(int, major);
    QFETCH(int, minor);
    QFETCH(int, patch);
    QCOMPARE(v.major, major);
    QCOMPARE(v.minor, minor);
    QCOMPARE(v.patch, patch);

    const QStringList expected = wrongFormat
        ? QStringList { QStringLiteral("warning: Wrong version format:  ")
              + QString::fromUtf8(text) }
        : QStringList {};
    QCOMPARE(log.lines(), expected);
    for (const LogCapture::Entry &entry : std::as_const(log.entries)) {
        QVERIFY(entry.file.endsWith(QLatin1String("mainwindow.cpp")));
        QVERIFY(entry.line > 0);
        QVERIFY(entry.function.contains(QLatin1String("version")));
    }
}

void tst_Version::toString_data()
{
    QTest::addColumn<int>("major");
    QTest::addColumn<int>("minor");
    QTest::addColumn<int>("patch");
    QTest::addColumn<QByteArray>("text");

    QTest::newRow("zero") << 0 << 0 << 0 << QByteArray("0.0.0");
    QTest::newRow("plain") << 1 << 4 << 2 << QByteArray("1.4.2");
    QTest::newRow("negative") << -1 << 0 << 0 << QByteArray("-1.0.0");
    QTest::newRow("largest") << INT_MAX << 0 << 12 << QByteArray("2147483647.0.12");
    QTest::newRow("longest, 35 characters")
        << INT_MIN << INT_MIN << INT_MIN << QByteArray("-2147483648.-2147483648.-2147483648");
}

void tst_Version::toString()
{
    QFETCH(int, major);
    QFETCH(int, minor);
    QFETCH(int, patch);
    QFETCH(QByteArray, text);

    const std::string formatted = Version(major, minor, patch).toString();
    QCOMPARE(QByteArray::fromStdString(formatted), text);

    // The text form parses back to the same value.
    const Version reparsed(formatted);
    QCOMPARE(reparsed.major, major);
    QCOMPARE(reparsed.minor, minor);
    QCOMPARE(reparsed.patch, patch);
}

QTEST_GUILESS_MAIN(tst_Version)
#include "tst_version.moc"
