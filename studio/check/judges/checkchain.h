// The order of the certificates that a host sends, and a second
// verification of them that keeps every fault where the launcher's stops at
// the first. checkcertificate.cpp turns both into findings.
#pragma once

#include "checkdata.h"

#include <QList>
#include <QString>

namespace ManifestCheck::detail {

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
