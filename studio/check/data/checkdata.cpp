// The levels' names, a certificate's fields (checkdata.h), read with
// OpenSSL's X509 interface, and the order in which a check lists addresses.
#include "checkdata.h"

#include <QDate>
#include <QStringList>
#include <QTime>
#include <QTimeZone>

#include <algorithm>
#include <ctime>
#include <memory>

#include <arpa/inet.h>
#include <openssl/bio.h>
#include <openssl/x509v3.h>

namespace ManifestCheck {

QString levelName(Level level)
{
    switch (level) {
    case Level::Ok:
        return QStringLiteral("OK");
    case Level::Warning:
        return QStringLiteral("WARNING");
    case Level::Critical:
        return QStringLiteral("CRITICAL");
    case Level::Unknown:
        break;
    }
    return QStringLiteral("UNKNOWN");
}

} // namespace ManifestCheck

namespace ManifestCheck::detail {

namespace {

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

// The order in which a check lists addresses: IPv4 first, then by their bytes.
bool listedBefore(const QByteArray &a, const QByteArray &b)
{
    const auto key = [](const QByteArray &address) {
        in6_addr bytes {};
        const bool v6 = inet_pton(AF_INET6, address.constData(), &bytes) == 1;
        if (!v6)
            inet_pton(AF_INET, address.constData(), &bytes);
        return std::make_pair(v6, QByteArray(reinterpret_cast<const char *>(&bytes), v6 ? 16 : 4));
    };
    return key(a) < key(b);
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

Transfer afterLookup(Transfer t, curl_off_t lookedUpUs)
{
    t.lookupUs += lookedUpUs;
    t.totalUs += lookedUpUs;
    if (t.connectedAt > 0)
        t.connectedAt += lookedUpUs;
    if (t.tlsDoneAt > 0)
        t.tlsDoneAt += lookedUpUs;
    return t;
}

QList<QByteArray> listedOnce(QList<QByteArray> addresses)
{
    std::sort(addresses.begin(), addresses.end(), listedBefore);
    addresses.erase(std::unique(addresses.begin(), addresses.end()), addresses.end());
    return addresses;
}

} // namespace ManifestCheck::detail
