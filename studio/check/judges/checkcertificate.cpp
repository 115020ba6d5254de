// The findings on a host's certificate (checkcertificate.h), in words that
// name the certificates of the chain and the fix for each fault.
#include "checkcertificate.h"

#include "showntext.h"

#include <QDateTime>
#include <QStringList>

#include <algorithm>

#include <openssl/x509_vfy.h>

namespace ManifestCheck::detail {

using ShownText::brief;
using ShownText::briefQuoted;
using ShownText::quoted;
using ShownText::shown;

namespace {

QString describeChain(const QList<Certificate> &chain)
{
    QStringList names;
    for (const Certificate &certificate : chain)
        names << quoted(certificate.displayName());
    return names.join(QStringLiteral(", "));
}

QString briefChain(const QList<Certificate> &chain)
{
    QStringList names;
    for (const Certificate &certificate : chain)
        names << briefQuoted(certificate.displayName());
    return names.join(QStringLiteral(", "));
}

QString certificateCount(qsizetype n)
{
    return n == 1 ? QStringLiteral("1 certificate") : QStringLiteral("%1 certificates").arg(n);
}

QString dayOf(const QDateTime &date)
{
    return date.toString(QStringLiteral("yyyy-MM-dd HH:mm 'UTC'"));
}

// The fix for a fault that has no finding of its own.
QString fixFor(int code)
{
    switch (code) {
    case X509_V_ERR_EE_KEY_TOO_SMALL:
    case X509_V_ERR_CA_KEY_TOO_SMALL:
        return QStringLiteral("its key is below OpenSSL's default security level (%1), which "
                              "players' launchers keep: use a key of 2048 bits (RSA) or 256 (EC) "
                              "at least")
            .arg(defaultSecurityLevel());
    case X509_V_ERR_CA_MD_TOO_WEAK:
        return QStringLiteral("it is signed with a digest (such as SHA-1) below OpenSSL's default "
                              "security level: have it issued again with SHA-256");
    case X509_V_ERR_INVALID_PURPOSE:
        return QStringLiteral("serve a certificate made for TLS servers (extended key usage "
                              "serverAuth)");
    case X509_V_ERR_INVALID_CA:
    case X509_V_ERR_KEYUSAGE_NO_CERTSIGN:
        return QStringLiteral("a certificate that is not a CA's issued it: send the chain your CA "
                              "gave you");
    default:
        return QStringLiteral("serve a certificate that OpenSSL verifies");
    }
}

// The finding on one fault of a refused certificate; `as` says what players'
// launchers make of it, in libcurl's words.
Finding refusal(
    const Fault &fault, const QList<Certificate> &chain, const QString &host, const QString &as)
{
    const Certificate &about = fault.certificate;
    switch (kindOf(fault.code)) {
    case FaultKind::HostName: {
        const Certificate &leaf = chain.first();
        const QString named = leaf.names.isEmpty() ? quoted(leaf.displayName()) : shown(leaf.names);
        return { Level::Critical, QStringLiteral("host name"),
            QStringLiteral("the certificate is for %1, not for %2%3; serve one that names it")
                .arg(named, shown(host), as),
            QStringLiteral("certificate is for %1, not for %2")
                .arg(leaf.names.isEmpty() ? briefQuoted(leaf.displayName()) : brief(leaf.names),
                    brief(host)) };
    }
    case FaultKind::IssuerUnknown:
        // The certificate names where its issuer's can be fetched, as public
        // CAs' do: that issuer is an intermediate that the server leaves out.
        if (!about.caUrl.isEmpty())
            return { Level::Critical, QStringLiteral("certificate chain"),
                QStringLiteral("incomplete as sent: the server sends %1 (%2) but not %3, the "
                               "intermediate that issued %4%5%6; send it after the certificate "
                               "(the full chain)")
                    .arg(certificateCount(chain.size()), describeChain(chain),
                        quoted(about.issuerDisplayName()), quoted(about.displayName()),
                        QStringLiteral(" (browsers and Windows fetch it from %1; the launcher "
                                       "on Linux does not)")
                            .arg(shown(about.caUrl)),
                        as),
                QStringLiteral("certificate chain incomplete as sent: the server does not send %1")
                    .arg(briefQuoted(about.issuerDisplayName())) };
        return { Level::Critical, QStringLiteral("certificate"),
            QStringLiteral("not trusted: issued by %1, which the server does not send and "
                           "players' trust stores do not hold%2; use a certificate from a public "
                           "CA, or send the intermediate if %1 is one")
                .arg(quoted(about.issuerDisplayName()), as),
            QStringLiteral("certificate not trusted: players' trust stores lack its issuer %1")
                .arg(briefQuoted(about.issuerDisplayName())) };
    case FaultKind::SelfSigned:
        return { Level::Critical, QStringLiteral("certificate"),
            QStringLiteral("not trusted: the chain ends at %1, which players' trust stores do "
                           "not hold%2; use a certificate from a public CA")
                .arg(quoted(about.displayName()), as),
            QStringLiteral("certificate not trusted: players' trust stores lack %1, the end of "
                           "its chain")
                .arg(briefQuoted(about.displayName())) };
    case FaultKind::Expired:
        return { Level::Critical, QStringLiteral("expiry"),
            QStringLiteral("expired for %1 (it ends on %2)%3; renew it")
                .arg(quoted(about.displayName()), dayOf(about.expires), as),
            QStringLiteral("certificate for %1 expired on %2")
                .arg(briefQuoted(about.displayName()),
                    about.expires.toString(Qt::ISODate).left(10)) };
    case FaultKind::NotYetValid:
        return { Level::Critical, QStringLiteral("expiry"),
            QStringLiteral("not valid yet for %1 (it starts on %2)%3; serve a certificate valid "
                           "now, or correct the clock of the machine that made it")
                .arg(quoted(about.displayName()), dayOf(about.starts), as),
            QStringLiteral("certificate for %1 not valid until %2")
                .arg(briefQuoted(about.displayName()),
                    about.starts.toString(Qt::ISODate).left(10)) };
    case FaultKind::Other:
        break;
    }
    const QString what = QString::fromUtf8(X509_verify_cert_error_string(fault.code));
    return { Level::Critical, QStringLiteral("certificate"),
        QStringLiteral("refused: %1 (%2) for %3%4; %5")
            .arg(shown(what), verifyErrorName(fault.code), quoted(about.displayName()), as,
                fixFor(fault.code)),
        QStringLiteral("certificate refused: %1 for %2")
            .arg(shown(what), briefQuoted(about.displayName())) };
}

// A fault that only the launcher's verification found, with the certificate
// it is most likely about.
Fault fallbackFault(int code, const QList<Certificate> &chain)
{
    const auto by = [&](auto less) { return *std::min_element(chain.begin(), chain.end(), less); };
    switch (kindOf(code)) {
    case FaultKind::Expired:
        return { code,
            by([](const Certificate &a, const Certificate &b) { return a.expires < b.expires; }) };
    case FaultKind::NotYetValid:
        return { code,
            by([](const Certificate &a, const Certificate &b) { return a.starts > b.starts; }) };
    case FaultKind::HostName:
        return { code, chain.first() };
    default:
        return { code, chain.last() };
    }
}

} // namespace

Findings judgeRefusedCertificate(
    const QString &host, const Transfer &t, const Transfer &sent, const QString &caFile)
{
    const QList<Certificate> &chain = sent.chain;
    const QString as
        = QStringLiteral(": players' launchers fail the check (%1)").arg(shown(t.error));
    if (chain.isEmpty())
        return { { Level::Critical, QStringLiteral("certificate"), QStringLiteral("refused") + as,
            QStringLiteral("certificate refused") } };
    QList<Fault> faults = verifyAgain(chain, host, caFile);
    // The launcher's own reason stays named even where this verification
    // differs: what its OpenSSL stopped at, or libcurl's host name check,
    // made after OpenSSL verified the chain (which leaves the verification
    // result unspecified).
    const int launchersCode = t.error.contains(QLatin1String("target host name"))
        ? X509_V_ERR_HOSTNAME_MISMATCH
        : int(t.verifyResult);
    const auto named = [&](int code) {
        return std::any_of(faults.begin(), faults.end(),
            [&](const Fault &fault) { return kindOf(fault.code) == kindOf(code); });
    };
    if (launchersCode != X509_V_OK && !named(launchersCode))
        faults.append(fallbackFault(launchersCode, chain));
    const auto launchers
        = [&](const Fault &fault) { return kindOf(fault.code) == kindOf(launchersCode); };
    std::stable_partition(faults.begin(), faults.end(), launchers);
    // An intermediate left out is reported once, for the certificate it issued.
    Findings findings;
    bool issuerNamed = false;
    for (const Fault &fault : faults) {
        if (kindOf(fault.code) == FaultKind::IssuerUnknown) {
            if (issuerNamed)
                continue;
            issuerNamed = true;
        }
        findings.append(refusal(fault, chain, host, as));
    }
    return findings;
}

namespace {

// The chain's order as sent, for a chain that players' launchers trusted.
Finding judgeChainOrder(const QList<Certificate> &chain, const QString &trustedIn)
{
    const QString sent
        = QStringLiteral("%1 (%2)").arg(certificateCount(chain.size()), describeChain(chain));
    if (inOrder(chain)) {
        const Certificate &top = chain.last();
        return { Level::Ok, QStringLiteral("certificate chain"),
            QStringLiteral("complete as sent: %1%2")
                .arg(sent,
                    top.selfIssued ? QString()
                                   : QStringLiteral(", issued by %1 in %2")
                                         .arg(quoted(top.issuerDisplayName()), trustedIn)) };
    }
    const Ordered ordered = orderedChain(chain);
    const QString unrelated = ordered.unrelated.isEmpty()
        ? QString()
        : QStringLiteral(", and leave out %1, which issued none of them")
              .arg(describeChain(ordered.unrelated));
    return { Level::Warning, QStringLiteral("certificate chain"),
        QStringLiteral("out of order as sent: %1; send each certificate followed by the one that "
                       "issued it: %2%3. Players' launchers accept it, but TLS 1.2 asks for that "
                       "order and some clients (older Java and Android, embedded TLS stacks) "
                       "refuse any other")
            .arg(sent, describeChain(ordered.chain), unrelated),
        QStringLiteral("certificate chain sent out of order: %1").arg(briefChain(chain)) };
}
} // namespace

std::optional<Expiry> earliestExpiry(const QList<Certificate> &chain)
{
    if (chain.isEmpty())
        return std::nullopt;
    const auto earliest = std::min_element(chain.begin(), chain.end(),
        [](const Certificate &a, const Certificate &b) { return a.expires < b.expires; });
    const qint64 seconds = QDateTime::currentDateTimeUtc().secsTo(earliest->expires);
    // Whole days left, as a monitoring threshold counts them: -1 on the day
    // after the expiry, not 0.
    const qint64 days = seconds >= 0 ? seconds / 86400 : -((-seconds + 86399) / 86400);
    return Expiry { *earliest, earliest == chain.begin(), days, seconds };
}

Findings judgeCertificate(const QString &host, const QList<Certificate> &chain,
    const std::optional<Expiry> &expiry, const Options &options)
{
    if (chain.isEmpty() || !expiry)
        return {}; // plain HTTP, or a TLS back-end that lists no certificates
    Findings findings;
    const bool own = !options.caFile.isEmpty();
    findings.append({ Level::Ok, QStringLiteral("certificate"),
        own ? QStringLiteral("trusted, verified as players' launchers verify it but against "
                             "--ca-file")
            : QStringLiteral("trusted, verified as players' launchers verify it") });
    findings.append(judgeChainOrder(
        chain, own ? QStringLiteral("--ca-file") : QStringLiteral("the trust store")));
    findings.append({ Level::Ok, QStringLiteral("host name"),
        QStringLiteral("the certificate names %1").arg(shown(host)) });

    const qint64 days = expiry->days;
    const QString which
        = expiry->isLeaf ? QStringLiteral("the certificate") : QStringLiteral("the intermediate");
    // Under a day, in hours: "0 days" would hide how soon.
    const qint64 hours = expiry->seconds / 3600;
    const QString left = expiry->seconds >= 86400 ? QStringLiteral("%1 days").arg(days)
        : hours == 1                              ? QStringLiteral("1 hour")
        : hours > 1                               ? QStringLiteral("%1 hours").arg(hours)
                                                  : QStringLiteral("less than an hour");
    const QString on = expiry->certificate.expires.toString(expiry->seconds >= 86400
            ? QStringLiteral("yyyy-MM-dd")
            : QStringLiteral("yyyy-MM-dd HH:mm 'UTC'"));
    const QString when = QStringLiteral("%1 for %2 expires in %3, on %4")
                             .arg(which, quoted(expiry->certificate.displayName()), left, on);
    const QString briefly
        = QStringLiteral("%1 for %2 expires in %3, on %4")
              .arg(which, briefQuoted(expiry->certificate.displayName()), left, on);
    if (days < options.criticalDays)
        findings.append({ Level::Critical, QStringLiteral("expiry"),
            when
                + QStringLiteral(" (fewer than %1): renew it now, before players' launchers fail "
                                 "the check")
                      .arg(options.criticalDays),
            briefly });
    else if (days < options.warnDays)
        findings.append({ Level::Warning, QStringLiteral("expiry"),
            when
                + QStringLiteral(" (fewer than %1): renew it before players' launchers fail the "
                                 "check")
                      .arg(options.warnDays),
            briefly });
    else
        findings.append({ Level::Ok, QStringLiteral("expiry"), when });
    return findings;
}

} // namespace ManifestCheck::detail

namespace ManifestCheck::detail {

TrustOfCaFile judgeTrustOfCaFile(
    const QString &host, const QList<Certificate> &chain, const QString &caFile)
{
    const QList<Fault> faults = verifyAgain(chain, host);
    const QString file = shown(caFile);
    if (faults.isEmpty())
        return { { Level::Ok, QStringLiteral("trust"),
                     QStringLiteral("verified against %1 (--ca-file), and players' launchers, "
                                    "which read the system's trust store, trust it too")
                         .arg(file) },
            true };
    const Finding why = refusal(faults.first(), chain, host, QString());
    return { { Level::Ok, QStringLiteral("trust"),
                 QStringLiteral("verified against %1 (--ca-file) alone: players' launchers, "
                                "which read the system's trust store, do not trust this "
                                "certificate (%2), as suits a staging host and no other")
                     .arg(file, why.summary) },
        false };
}

} // namespace ManifestCheck::detail
