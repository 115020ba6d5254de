// The findings on a host as a whole (checkaddresses.h).
#include "checkaddresses.h"

#include "showntext.h"

#include <QMap>
#include <QStringList>
#include <QVersionNumber>

#include <algorithm>

namespace ManifestCheck::detail {

using ShownText::shown;

namespace {

QString addressCount(qsizetype n)
{
    return n == 1 ? QStringLiteral("1 address") : QStringLiteral("%1 addresses").arg(n);
}

// "K of N addresses (A, B)", or "1 address" for a host of one.
QString someOf(const QStringList &some, qsizetype all)
{
    return QStringLiteral("%1 of %2 (%3)")
        .arg(some.size())
        .arg(addressCount(all), ShownText::addressList(some));
}

Finding addressesFinding(const QString &host, const QList<AddressCheck> &addresses, qsizetype found,
    bool alone, const QStringList &answerWithout)
{
    QStringList listed;
    for (const AddressCheck &address : addresses)
        listed << address.address;
    if (alone && !answerWithout.isEmpty())
        return { Level::Ok, QStringLiteral("addresses"),
            QStringLiteral("%1 alone, as --address asks; it is not among the addresses of %2 "
                           "(%3), so players' launchers do not reach it")
                .arg(listed.join(QStringLiteral(", ")), shown(host),
                    ShownText::addressList(answerWithout)) };
    if (alone)
        return { Level::Ok, QStringLiteral("addresses"),
            QStringLiteral("%1 alone, as --address asks; players' launchers may reach the "
                           "others of %2")
                .arg(listed.join(QStringLiteral(", ")), shown(host)) };
    if (found > addresses.size())
        return { Level::Ok, QStringLiteral("addresses"),
            QStringLiteral("%1 has %2; the first %3 checked, side by side (%3 at most in one "
                           "check): %4; give --address ADDRESS to check one of the others")
                .arg(shown(host), addressCount(found))
                .arg(addresses.size())
                .arg(listed.join(QStringLiteral(", "))) };
    return { Level::Ok, QStringLiteral("addresses"),
        QStringLiteral("%1 has %2, each checked, side by side: %3")
            .arg(shown(host), addressCount(found), listed.join(QStringLiteral(", "))) };
}

// Every address that serves a version, by version, newest first.
QList<std::pair<QString, QStringList>> byVersion(const QList<AddressCheck> &addresses)
{
    QMap<QVersionNumber, std::pair<QString, QStringList>> versions;
    for (const AddressCheck &address : addresses) {
        if (!address.readsVersion())
            continue;
        auto &entry = versions[QVersionNumber::fromString(address.version)];
        entry.first = address.version;
        entry.second << address.address;
    }
    QList<std::pair<QString, QStringList>> newestFirst;
    for (auto it = versions.cbegin(); it != versions.cend(); ++it)
        newestFirst.prepend(it.value());
    return newestFirst;
}

QString servingText(const QList<std::pair<QString, QStringList>> &versions)
{
    QStringList parts;
    for (const auto &[version, at] : versions)
        parts << QStringLiteral("%1 at %2").arg(version, at.join(QStringLiteral(", ")));
    return parts.join(QStringLiteral("; "));
}

// Addresses that serve different versions, as an edge does while a release
// rolls out or after it missed one.
std::optional<Finding> versionsFinding(const QList<AddressCheck> &addresses)
{
    const auto versions = byVersion(addresses);
    if (versions.size() < 2)
        return std::nullopt;
    QStringList behind, older;
    for (qsizetype i = 1; i < versions.size(); ++i) {
        behind += versions.at(i).second;
        older << versions.at(i).first;
    }
    const QString newest = versions.first().first;
    return Finding { Level::Warning, QStringLiteral("versions"),
        QStringLiteral("the addresses serve different versions: %1; each player's launcher reads "
                       "the version of the address it reaches; publish the same manifest at "
                       "every address, or wait for the rollout to reach them all (--expect "
                       "VERSION --wait SECONDS)")
            .arg(servingText(versions)),
        QStringLiteral("%1 serve%2 %3, not %4")
            .arg(someOf(behind, addresses.size()),
                behind.size() == 1 ? QStringLiteral("s") : QString(),
                older.size() == 1 ? QStringLiteral("version ") + older.first()
                                  : QStringLiteral("older versions"),
                newest) };
}

// "a", "a and b", "a, b and c".
QString joinedWithAnd(const QStringList &items)
{
    if (items.size() < 2)
        return items.join(QString());
    return QStringLiteral("%1 and %2")
        .arg(items.mid(0, items.size() - 1).join(QStringLiteral(", ")), items.last());
}

Finding expectFinding(const QList<AddressCheck> &addresses, const QString &expected)
{
    QStringList elsewhere, serving;
    QStringList what;
    for (const AddressCheck &address : addresses) {
        if (address.serves(expected)) {
            serving << address.address;
            continue;
        }
        elsewhere << address.address;
        if (!address.answered.isEmpty()) {
            what << QStringLiteral("%1 answered %2: more than one cache behind it")
                        .arg(address.address, joinedWithAnd(address.answered));
            continue;
        }
        what << QStringLiteral("%1 at %2")
                    .arg(address.readsVersion() ? address.version : QStringLiteral("no version"),
                        address.address);
    }
    if (elsewhere.isEmpty())
        return { Level::Ok, QStringLiteral("expected version"),
            QStringLiteral("every address serves %1, as --expect asks").arg(expected) };
    Finding gate { Level::Critical, QStringLiteral("expected version"),
        QStringLiteral("%1 expected (--expect), but players' launchers read %2; publish it "
                       "there, or wait for it to arrive (--wait SECONDS)")
            .arg(expected, what.join(QStringLiteral(", "))),
        QStringLiteral("%1 do%2 not serve %3")
            .arg(someOf(elsewhere, addresses.size()),
                elsewhere.size() == 1 ? QStringLiteral("es") : QString(), expected) };
    gate.gate = true;
    return gate;
}

// The version that players' launchers read, or "no version".
QString versionText(const Reading &reading)
{
    return reading.wrongFormat || reading.version.isEmpty() ? QStringLiteral("no version")
                                                            : reading.version;
}

QString versionOf(const Transfer &t)
{
    return t.result == CURLE_OK ? versionText(readAsLauncher(t.body))
                                : QStringLiteral("no version");
}

} // namespace

Findings judgeAddresses(const QString &host, const QList<AddressCheck> &addresses, qsizetype found,
    bool alone, const Options &options, const QStringList &answerWithout)
{
    Findings findings { addressesFinding(host, addresses, found, alone, answerWithout) };
    if (!options.expect.isEmpty())
        findings.append(expectFinding(addresses, options.expect));
    else if (const auto versions = versionsFinding(addresses))
        findings.append(*versions);
    return findings;
}

QStringList versionsAcrossReads(const Reading &first, const QList<Transfer> &rereads)
{
    if (rereads.isEmpty())
        return {};
    QStringList versions { versionText(first) };
    for (const Transfer &t : rereads) {
        const QString version = versionOf(t);
        if (!versions.contains(version))
            versions << version;
    }
    if (versions.size() < 2)
        return {};
    std::sort(versions.begin(), versions.end(), [](const QString &a, const QString &b) {
        return QVersionNumber::fromString(a) < QVersionNumber::fromString(b);
    });
    return versions;
}

Measures measuresAcross(const QList<AddressCheck> &addresses)
{
    Measures all;
    const auto most = [](auto &into, const auto &value, bool greater) {
        if (value && (!into || (greater ? *value > *into : *value < *into)))
            into = value;
    };
    for (const AddressCheck &address : addresses) {
        most(all.transferSeconds, address.measures.transferSeconds, true);
        most(all.connectSeconds, address.measures.connectSeconds, true);
        most(all.bodyBytes, address.measures.bodyBytes, true);
        most(all.daysLeft, address.measures.daysLeft, false);
        most(all.expiresAt, address.measures.expiresAt, false);
        most(all.cacheSeconds, address.measures.cacheSeconds, true);
    }
    return all;
}

QString playersAcross(const QList<AddressCheck> &addresses)
{
    QStringList texts;
    for (const AddressCheck &address : addresses)
        if (!texts.contains(address.players))
            texts << address.players;
    return texts.size() == 1 ? texts.first()
                             : QStringLiteral("players' launchers read different things at "
                                              "different addresses");
}

} // namespace ManifestCheck::detail
