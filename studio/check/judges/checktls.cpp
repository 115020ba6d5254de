// The finding on a failed TLS handshake (checktls.h), in the words of the
// versions and ciphers that the host offered to the probes.
#include "checktls.h"

#include "checkchain.h"
#include "showntext.h"

#include <QStringList>

#include <algorithm>

#include <openssl/conf.h>
#include <openssl/crypto.h>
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

// This machine's TLS library and where its configuration is read from, as
// a finding names whose policy refused.
QString thisMachinesLibrary()
{
    const curl_version_info_data *info = curl_version_info(CURLVERSION_NOW);
    QString library = shown(QString::fromLatin1(info->ssl_version));
    char *file = CONF_get1_default_config_file();
    if (file) {
        library += QStringLiteral(", configured by %1").arg(shown(QString::fromLocal8Bit(file)));
        OPENSSL_free(file);
    }
    return library;
}

Finding refusedHere(const Transfer &t, const QStringList &withCiphers, const QStringList &versions)
{
    return { Level::Unknown, QStringLiteral("TLS"),
        QStringLiteral("the host offers %1, which this machine's TLS library (%2) refuses, by "
                       "its build or its configuration: players' launchers use their own "
                       "(Debian's OpenSSL, Schannel on Windows), which may allow it, so this "
                       "check cannot tell whether they connect (here: %3); check from a "
                       "machine whose TLS library allows it, or offer ECDHE key exchange with "
                       "AES-GCM or ChaCha20-Poly1305, which all of them allow")
            .arg(withCiphers.join(QStringLiteral(" and ")), thisMachinesLibrary(), shown(t.error)),
        QStringLiteral("host offers %1 only with ciphers that this machine's TLS library "
                       "refuses: players' launchers not checked")
            .arg(versions.join(QStringLiteral(" and "))) };
}

} // namespace

Findings judgeHandshake(const Transfer &t, const QList<TlsOffer> &offers)
{
    const QString failed
        = QStringLiteral("players' launchers fail the check (%1)").arg(shown(t.error));
    // A version the launcher speaks, offered only at the lowest level, or
    // only with what this machine's library refuses.
    const bool modernRefused = std::any_of(offers.begin(), offers.end(), [](const TlsOffer &offer) {
        return offer.version >= TLS1_2_VERSION && !offer.atDefaultLevel;
    });
    const bool modernWeak = std::any_of(offers.begin(), offers.end(), [](const TlsOffer &offer) {
        return offer.version >= TLS1_2_VERSION && !offer.atDefaultLevel && !offer.refusedHere;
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
    if (!modernWeak)
        return { refusedHere(t, withCiphers, versions) };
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
