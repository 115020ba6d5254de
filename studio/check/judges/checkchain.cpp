// The order of the certificates that a host sends (checkchain.h), and their
// verification once more against the launcher's trust, going on after each
// fault.
#include "checkchain.h"

#include "statustransfer.h"

#include <QFile>

#include <algorithm>
#include <memory>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

namespace ManifestCheck::detail {

namespace {

// Whether `issuer` issued `subject`: names, key identifiers and key usage.
bool issued(const Certificate &issuer, const Certificate &subject)
{
    return X509_check_issued(issuer.x509.get(), subject.x509.get()) == X509_V_OK;
}

} // namespace

Ordered orderedChain(const QList<Certificate> &sent)
{
    Ordered ordered { { sent.first() }, sent.mid(1) };
    for (;;) {
        const Certificate &last = ordered.chain.last();
        const auto next = std::find_if(ordered.unrelated.begin(), ordered.unrelated.end(),
            [&](const Certificate &c) { return !last.selfIssued && issued(c, last); });
        if (next == ordered.unrelated.end())
            return ordered;
        ordered.chain.append(*next);
        ordered.unrelated.erase(next);
    }
}

bool inOrder(const QList<Certificate> &sent)
{
    for (qsizetype i = 0; i + 1 < sent.size(); ++i)
        if (!issued(sent[i + 1], sent[i]))
            return false;
    return true;
}

// --- verifying once more, with every fault kept ------------------------------

QString verifyErrorName(int code)
{
    // clang-format off
#define NAMED(code) { code, #code }
    // clang-format on
    static const struct
    {
        int code;
        const char *name;
    } names[] = {
        NAMED(X509_V_ERR_UNSPECIFIED),
        NAMED(X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT),
        NAMED(X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY),
        NAMED(X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE),
        NAMED(X509_V_ERR_CERT_SIGNATURE_FAILURE),
        NAMED(X509_V_ERR_CERT_NOT_YET_VALID),
        NAMED(X509_V_ERR_CERT_HAS_EXPIRED),
        NAMED(X509_V_ERR_ERROR_IN_CERT_NOT_BEFORE_FIELD),
        NAMED(X509_V_ERR_ERROR_IN_CERT_NOT_AFTER_FIELD),
        NAMED(X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT),
        NAMED(X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN),
        NAMED(X509_V_ERR_CERT_CHAIN_TOO_LONG),
        NAMED(X509_V_ERR_CERT_REVOKED),
        NAMED(X509_V_ERR_INVALID_CA),
        NAMED(X509_V_ERR_PATH_LENGTH_EXCEEDED),
        NAMED(X509_V_ERR_INVALID_PURPOSE),
        NAMED(X509_V_ERR_CERT_UNTRUSTED),
        NAMED(X509_V_ERR_CERT_REJECTED),
        NAMED(X509_V_ERR_KEYUSAGE_NO_CERTSIGN),
        NAMED(X509_V_ERR_INVALID_EXTENSION),
        NAMED(X509_V_ERR_HOSTNAME_MISMATCH),
        NAMED(X509_V_ERR_IP_ADDRESS_MISMATCH),
        NAMED(X509_V_ERR_EE_KEY_TOO_SMALL),
        NAMED(X509_V_ERR_CA_KEY_TOO_SMALL),
        NAMED(X509_V_ERR_CA_MD_TOO_WEAK),
        NAMED(X509_V_ERR_INVALID_CALL),
        NAMED(X509_V_ERR_STORE_LOOKUP),
        NAMED(X509_V_ERR_NO_VALID_SCTS),
    };
#undef NAMED
    for (const auto &entry : names)
        if (entry.code == code)
            return QString::fromLatin1(entry.name);
    return QStringLiteral("X509 verification result %1").arg(code);
}

FaultKind kindOf(int code)
{
    switch (code) {
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
        return FaultKind::IssuerUnknown;
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
        return FaultKind::SelfSigned;
    case X509_V_ERR_CERT_HAS_EXPIRED:
        return FaultKind::Expired;
    case X509_V_ERR_CERT_NOT_YET_VALID:
        return FaultKind::NotYetValid;
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH:
        return FaultKind::HostName;
    default:
        return FaultKind::Other;
    }
}

namespace {

// Each fault of a certificate once: OpenSSL can report one more than once,
// and a missing issuer under several codes.
void keep(QList<Fault> &faults, int code, const Certificate &certificate)
{
    const FaultKind kind = kindOf(code);
    for (const Fault &fault : faults)
        if ((fault.code == code || (kind != FaultKind::Other && kindOf(fault.code) == kind))
            && X509_cmp(fault.certificate.x509.get(), certificate.x509.get()) == 0)
            return;
    faults.append({ code, certificate });
}

int collectFault(int ok, X509_STORE_CTX *context)
{
    if (!ok) {
        auto *faults = static_cast<QList<Fault> *>(X509_STORE_CTX_get_app_data(context));
        X509 *current = X509_STORE_CTX_get_current_cert(context);
        if (!current)
            current = X509_STORE_CTX_get0_cert(context);
        X509_up_ref(current);
        keep(*faults, X509_STORE_CTX_get_error(context), Certificate::of(adopted(current)));
    }
    return 1; // go on, to find the faults after this one
}

// The trust that the launcher's libcurl verifies against: the CA directory
// alone where StatusTransfer chose it, libcurl's built-in bundle and
// directory otherwise; or, for a check given one, a CA file alone.
bool loadTrust(X509_STORE *store, const QString &caFile)
{
    const curl_version_info_data *info = curl_version_info(CURLVERSION_NOW);
    bool loaded = false;
    if (!caFile.isEmpty()) {
        loaded = X509_STORE_load_file(store, QFile::encodeName(caFile).constData()) == 1;
    } else {
        if (!StatusTransfer::trustsThroughCaDirectory() && info->age >= CURLVERSION_SEVENTH
            && info->cainfo)
            loaded |= X509_STORE_load_file(store, info->cainfo) == 1;
        if (info->age >= CURLVERSION_SEVENTH && info->capath)
            loaded |= X509_STORE_load_path(store, info->capath) == 1;
    }
    // The flags that libcurl sets on its store.
    X509_STORE_set_flags(store, X509_V_FLAG_PARTIAL_CHAIN | X509_V_FLAG_TRUSTED_FIRST);
    return loaded;
}

} // namespace

int defaultSecurityLevel()
{
    SSL_CTX *context = SSL_CTX_new(TLS_client_method());
    if (!context)
        return 1;
    const int level = SSL_CTX_get_security_level(context);
    SSL_CTX_free(context);
    return level;
}

QList<Fault> verifyAgain(
    const QList<Certificate> &chain, const QString &host, const QString &caFile)
{
    QList<Fault> faults;
    std::unique_ptr<X509_STORE, decltype(&X509_STORE_free)> store(
        X509_STORE_new(), X509_STORE_free);
    std::unique_ptr<X509_STORE_CTX, decltype(&X509_STORE_CTX_free)> context(
        X509_STORE_CTX_new(), X509_STORE_CTX_free);
    // The chain's own references are kept by `chain`: the stack holds none.
    const auto freeStack = [](STACK_OF(X509) * stack) { sk_X509_free(stack); };
    std::unique_ptr<STACK_OF(X509), decltype(freeStack)> untrusted(sk_X509_new_null(), freeStack);
    if (!store || !context || !untrusted || chain.isEmpty() || !loadTrust(store.get(), caFile)) {
        ERR_clear_error();
        return faults;
    }
    for (qsizetype i = 1; i < chain.size(); ++i)
        sk_X509_push(untrusted.get(), chain[i].x509.get());
    if (X509_STORE_CTX_init(context.get(), store.get(), chain.first().x509.get(), untrusted.get())
        != 1) {
        ERR_clear_error();
        return faults;
    }
    X509_STORE_CTX_set_default(context.get(), "ssl_server");
    X509_VERIFY_PARAM *param = X509_STORE_CTX_get0_param(context.get());
    X509_VERIFY_PARAM_set_auth_level(param, defaultSecurityLevel());
    const QByteArray name = host.toUtf8();
    if (X509_VERIFY_PARAM_set1_ip_asc(param, name.constData()) != 1)
        X509_VERIFY_PARAM_set1_host(param, name.constData(), std::size_t(name.size()));
    X509_STORE_CTX_set_app_data(context.get(), &faults);
    X509_STORE_CTX_set_verify_cb(context.get(), collectFault);
    X509_verify_cert(context.get());
    ERR_clear_error();
    return faults;
}

} // namespace ManifestCheck::detail
