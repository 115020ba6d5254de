// The certificates that a host sends, read with OpenSSL's X509 interface
// from what libcurl gives, and a second verification of them that keeps
// every fault where the launcher's stops at the first. checkcertificate.cpp
// turns both into findings; the TLS probes share the security level.
#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

#include <memory>

#include <curl/curl.h>
#include <openssl/x509.h>

namespace ManifestCheck::detail {

using X509Ref = std::shared_ptr<X509>;

// One certificate of a chain, with the fields that the findings name.
struct Certificate
{
    X509Ref x509;
    QString commonName; // the subject's common name; empty without one
    QString subject; // the whole subject, in RFC 2253 form
    QString issuerCommonName; // likewise for the issuer
    QString issuer;
    QString names; // the subject alternative names
    QString caUrl; // where its issuer's certificate can be fetched (AIA)
    QDateTime starts;
    QDateTime expires;
    bool selfIssued = false;

    // How findings name it, and its issuer: the common name, or the whole
    // subject when there is none.
    QString displayName() const { return commonName.isEmpty() ? subject : commonName; }
    QString issuerDisplayName() const
    {
        return issuerCommonName.isEmpty() ? issuer : issuerCommonName;
    }

    static Certificate of(X509Ref x509);
};

// The certificates that the server sent, in its order, from the PEM text
// that libcurl's CURLINFO_CERTINFO gives for each ("Cert:").
QList<Certificate> chainOf(CURL *handle);

// The chain in the order TLS 1.2 asks for, each certificate followed by its
// issuer, from the certificate on; and what the server sent besides, which
// belongs nowhere in it.
struct Ordered
{
    QList<Certificate> chain;
    QList<Certificate> unrelated;
};

Ordered orderedChain(const QList<Certificate> &sent);
// Whether each certificate as sent is followed by the one that issued it.
bool inOrder(const QList<Certificate> &sent);

// X.509 verification results by name, for the faults that have no words of
// their own below.
QString verifyErrorName(int code);

// What is wrong with a refused certificate, as one finding names it.
enum class FaultKind { IssuerUnknown, SelfSigned, Expired, NotYetValid, HostName, Other };

FaultKind kindOf(int code);

struct Fault
{
    int code;
    Certificate certificate; // the one it is about
};

// OpenSSL's default security level, which the launcher's handshakes keep and
// which also bounds the keys and signatures of a chain.
int defaultSecurityLevel();

// Verifies the chain that the server sent once more, as the launcher's
// OpenSSL did but going on after each fault, for `host`, against the
// launcher's trust or the certificates of `caFile`; every fault, in the
// order OpenSSL finds them. Empty when the trust cannot be read.
QList<Fault> verifyAgain(
    const QList<Certificate> &chain, const QString &host, const QString &caFile = {});

} // namespace ManifestCheck::detail
