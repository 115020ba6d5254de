// Reading the certificates that a host sends (checkchain.h), and verifying
// them once more against the launcher's trust, going on after each fault.
#include "checkchain.h"

#include "statustransfer.h"

#include <QDate>
#include <QFile>
#include <QStringList>
#include <QTime>
#include <QTimeZone>

#include <algorithm>
#include <cstring>
#include <ctime>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

namespace ManifestCheck::detail {

namespace {

X509Ref adopted(X509 *certificate)
{
    return X509Ref(certificate, X509_free);
}

// An ASN.1 string's text in UTF-8, whatever its type.
QString textOf(const ASN1_STRING *string)
{
    unsigned char *utf8 = nullptr;
    const int length = ASN1_STRING_to_UTF8(&utf8, string);
    if (length < 0)
        return {};
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(utf8), length);
    OPENSSL_free(utf8);
    return text;
}

// A name's common name (the last, as host name checks take it), or an empty
// string when it has none.
QString commonNameOf(const X509_NAME *name)
{
    int found = -1;
    for (int i = X509_NAME_get_index_by_NID(name, NID_commonName, -1); i >= 0;
         i = X509_NAME_get_index_by_NID(name, NID_commonName, i))
        found = i;
    if (found < 0)
        return {};
    return textOf(X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, found)));
}

// The whole name in RFC 2253 form.
QString nameText(const X509_NAME *name)
{
    std::unique_ptr<BIO, decltype(&BIO_free)> out(BIO_new(BIO_s_mem()), BIO_free);
    X509_NAME_print_ex(out.get(), name, 0, XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB);
    char *data = nullptr;
    const long length = BIO_get_mem_data(out.get(), &data);
    return QString::fromUtf8(data, int(length));
}

QString ipAddressText(const ASN1_OCTET_STRING *address)
{
    const unsigned char *bytes = ASN1_STRING_get0_data(address);
    const int length = ASN1_STRING_length(address);
    QStringList parts;
    if (length == 4) {
        for (int i = 0; i < 4; ++i)
            parts << QString::number(bytes[i]);
        return parts.join(QLatin1Char('.'));
    }
    for (int i = 0; i + 1 < length; i += 2)
        parts << QString::number((bytes[i] << 8) | bytes[i + 1], 16);
    return parts.join(QLatin1Char(':'));
}

// The subject alternative names, as OpenSSL prints them ("DNS:localhost,
// IP Address:127.0.0.1").
QString alternativeNames(X509 *certificate)
{
    auto *names = static_cast<GENERAL_NAMES *>(
        X509_get_ext_d2i(certificate, NID_subject_alt_name, nullptr, nullptr));
    if (!names)
        return {};
    QStringList out;
    for (int i = 0; i < sk_GENERAL_NAME_num(names); ++i) {
        const GENERAL_NAME *name = sk_GENERAL_NAME_value(names, i);
        if (name->type == GEN_DNS)
            out << QStringLiteral("DNS:") + textOf(name->d.dNSName);
        else if (name->type == GEN_IPADD)
            out << QStringLiteral("IP Address:") + ipAddressText(name->d.iPAddress);
        else if (name->type == GEN_EMAIL)
            out << QStringLiteral("email:") + textOf(name->d.rfc822Name);
        else if (name->type == GEN_URI)
            out << QStringLiteral("URI:") + textOf(name->d.uniformResourceIdentifier);
    }
    GENERAL_NAMES_free(names);
    return out.join(QStringLiteral(", "));
}

// Where the issuer's certificate can be fetched: the first CA Issuers URL of
// the Authority Information Access extension.
QString issuerUrl(X509 *certificate)
{
    auto *access = static_cast<AUTHORITY_INFO_ACCESS *>(
        X509_get_ext_d2i(certificate, NID_info_access, nullptr, nullptr));
    if (!access)
        return {};
    QString url;
    for (int i = 0; i < sk_ACCESS_DESCRIPTION_num(access) && url.isEmpty(); ++i) {
        const ACCESS_DESCRIPTION *description = sk_ACCESS_DESCRIPTION_value(access, i);
        if (OBJ_obj2nid(description->method) == NID_ad_ca_issuers
            && description->location->type == GEN_URI)
            url = textOf(description->location->d.uniformResourceIdentifier);
    }
    AUTHORITY_INFO_ACCESS_free(access);
    return url;
}

QDateTime dateOf(const ASN1_TIME *time)
{
    std::tm tm {};
    if (!ASN1_TIME_to_tm(time, &tm))
        return {};
    return QDateTime(QDate(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday),
        QTime(tm.tm_hour, tm.tm_min, tm.tm_sec), QTimeZone::utc());
}

} // namespace

Certificate Certificate::of(X509Ref x509)
{
    Certificate certificate;
    X509 *x = x509.get();
    certificate.commonName = commonNameOf(X509_get_subject_name(x));
    certificate.subject = nameText(X509_get_subject_name(x));
    certificate.issuerCommonName = commonNameOf(X509_get_issuer_name(x));
    certificate.issuer = nameText(X509_get_issuer_name(x));
    certificate.names = alternativeNames(x);
    certificate.caUrl = issuerUrl(x);
    certificate.starts = dateOf(X509_get0_notBefore(x));
    certificate.expires = dateOf(X509_get0_notAfter(x));
    certificate.selfIssued = X509_NAME_cmp(X509_get_subject_name(x), X509_get_issuer_name(x)) == 0;
    certificate.x509 = std::move(x509);
    return certificate;
}

QList<Certificate> chainOf(CURL *handle)
{
    QList<Certificate> chain;
    curl_certinfo *info = nullptr;
    if (curl_easy_getinfo(handle, CURLINFO_CERTINFO, &info) != CURLE_OK || !info)
        return chain;
    for (int i = 0; i < info->num_of_certs; ++i) {
        for (curl_slist *field = info->certinfo[i]; field; field = field->next) {
            if (std::strncmp(field->data, "Cert:", 5) != 0)
                continue;
            std::unique_ptr<BIO, decltype(&BIO_free)> pem(
                BIO_new_mem_buf(field->data + 5, -1), BIO_free);
            if (X509 *x = PEM_read_bio_X509(pem.get(), nullptr, nullptr, nullptr))
                chain.append(Certificate::of(adopted(x)));
        }
    }
    ERR_clear_error();
    return chain;
}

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
