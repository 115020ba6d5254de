// The finding on a failed TLS handshake (checktls.h), in the words of the
// versions and ciphers that the host offered to the probes.
#include "checktls.h"

#include "checkchain.h"
#include "showntext.h"

#include <QStringList>

#include <algorithm>

#include <openssl/ssl.h>

namespace ManifestCheck::detail {

using ShownText::shown;

namespace {

QString versionName(int version)
{
    switch (version) {
    case TLS1_3_VERSION:
        return QStringLiteral("TLS 1.3");
    case TLS1_2_VERSION:
        return QStringLiteral("TLS 1.2");
    case TLS1_1_VERSION:
        return QStringLiteral("TLS 1.1");
    case TLS1_VERSION:
        return QStringLiteral("TLS 1.0");
    }
    return QStringLiteral("SSL 3.0");
}

} // namespace

Findings judgeHandshake(const Transfer &t, const QList<TlsOffer> &offers)
{
    const QString failed
        = QStringLiteral("players' launchers fail the check (%1)").arg(shown(t.error));
    // A version the launcher speaks, offered only at the lowest level.
    const bool modernRefused = std::any_of(offers.begin(), offers.end(), [](const TlsOffer &offer) {
        return offer.version >= TLS1_2_VERSION && !offer.atDefaultLevel;
    });
    const bool modern = std::any_of(offers.begin(), offers.end(),
        [](const TlsOffer &offer) { return offer.version >= TLS1_2_VERSION; });
    if (offers.isEmpty() || (modern && !modernRefused)) {
        // Not a matter of versions or ciphers, or not one that can be learnt.
        return { { Level::Critical, QStringLiteral("transfer"),
            QStringLiteral("players' launchers fail the check: the TLS handshake failed "
                           "(libcurl: %1)")
                .arg(shown(t.error)),
            QStringLiteral("TLS handshake failed") } };
    }
    QStringList versions, withCiphers;
    for (const TlsOffer &offer : offers) {
        versions << versionName(offer.version);
        withCiphers << QStringLiteral("%1 (%2)").arg(
            versionName(offer.version), shown(offer.cipher));
    }
    const curl_version_info_data *info = curl_version_info(CURLVERSION_NOW);
    const QString library = shown(QString::fromLatin1(info->ssl_version));
    if (!modern) {
        return { { Level::Critical, QStringLiteral("TLS"),
            QStringLiteral("the host offers only %1, which the launcher's libcurl (with %2) does "
                           "not speak: %3; enable TLS 1.2 and TLS 1.3 (nginx: ssl_protocols "
                           "TLSv1.2 TLSv1.3;)")
                .arg(withCiphers.join(QStringLiteral(" and ")), library, failed),
            QStringLiteral("host offers only %1, which players' launchers do not speak")
                .arg(versions.join(QStringLiteral(" and "))) } };
    }
    return { { Level::Critical, QStringLiteral("TLS"),
        QStringLiteral("the host offers %1, but only below OpenSSL's default security level "
                       "(%2), which the launcher's libcurl (with %3) keeps: a cipher, key or "
                       "signature too weak: %4; offer ECDHE key exchange with AES-GCM or "
                       "ChaCha20-Poly1305, and keys of 2048 bits (RSA, DH) or 256 (EC) at least")
            .arg(withCiphers.join(QStringLiteral(" and ")))
            .arg(defaultSecurityLevel())
            .arg(library, failed),
        QStringLiteral("host offers %1 only with ciphers or keys that players' launchers refuse")
            .arg(versions.join(QStringLiteral(" and "))) } };
}

} // namespace ManifestCheck::detail
