#include "manifestcheck.h"

#include "launcherlog.h"
#include "mainwindow.h"
#include "statustransfer.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>
#include <QLocale>
#include <QStringList>
#include <QTimeZone>
#include <QUrl>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>

#include <arpa/inet.h>
#include <curl/curl.h>
#include <fcntl.h>
#include <netdb.h>
#include <nlohmann/json.hpp>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace ManifestCheck {

namespace {

// Above this the body still reads, but every launcher downloads it and writes
// all of it to its log on each check.
constexpr qsizetype largeBody = 1 << 20;

// Text from the host or the manifest, made safe for a terminal: control
// characters (C0, DEL, C1) as JSON-style \u escapes, which a studio can
// search for in its file.
QString shown(const QString &text)
{
    QString out;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 0x20 || (u >= 0x7f && u <= 0x9f))
            out += QStringLiteral("\\u%1").arg(int(u), 4, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
}

QString quoted(const QString &text)
{
    return QLatin1Char('"') + shown(text) + QLatin1Char('"');
}

QString msText(curl_off_t us)
{
    return QStringLiteral("%1 ms").arg(double(us) / 1000, 0, 'f', 1);
}

// --- certificates, read with OpenSSL ------------------------------------------

using X509Ref = std::shared_ptr<X509>;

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

// A name's common name (the last, as host name checks take it), or the whole
// name in RFC 2253 form when it has none.
QString commonNameOf(const X509_NAME *name)
{
    int found = -1;
    for (int i = X509_NAME_get_index_by_NID(name, NID_commonName, -1); i >= 0;
         i = X509_NAME_get_index_by_NID(name, NID_commonName, i))
        found = i;
    if (found >= 0)
        return textOf(X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, found)));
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

// One certificate of a chain, with the fields that the findings name.
struct Certificate
{
    X509Ref x509;
    QString subjectName; // the common name, or the whole subject without one
    QString issuer; // likewise
    QString names; // the subject alternative names
    QString caUrl; // where its issuer's certificate can be fetched (AIA)
    QDateTime starts;
    QDateTime expires;
    bool selfIssued = false;

    QString commonName() const { return subjectName; }
    QString issuerName() const { return issuer; }

    static Certificate of(X509Ref x509)
    {
        Certificate certificate;
        X509 *x = x509.get();
        certificate.subjectName = commonNameOf(X509_get_subject_name(x));
        certificate.issuer = commonNameOf(X509_get_issuer_name(x));
        certificate.names = alternativeNames(x);
        certificate.caUrl = issuerUrl(x);
        certificate.starts = dateOf(X509_get0_notBefore(x));
        certificate.expires = dateOf(X509_get0_notAfter(x));
        certificate.selfIssued
            = X509_NAME_cmp(X509_get_subject_name(x), X509_get_issuer_name(x)) == 0;
        certificate.x509 = std::move(x509);
        return certificate;
    }
};

// The certificates that the server sent, in its order, from the PEM text
// that libcurl's CURLINFO_CERTINFO gives for each ("Cert:").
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

QString describeChain(const QList<Certificate> &chain)
{
    QStringList names;
    for (const Certificate &certificate : chain)
        names << quoted(certificate.commonName());
    return names.join(QStringLiteral(", "));
}

// Whether `issuer` issued `subject`: names, key identifiers and key usage.
bool issued(const Certificate &issuer, const Certificate &subject)
{
    return X509_check_issued(issuer.x509.get(), subject.x509.get()) == X509_V_OK;
}

// The chain in the order TLS 1.2 asks for, each certificate followed by its
// issuer, from the certificate on; and what the server sent besides, which
// belongs nowhere in it.
struct Ordered
{
    QList<Certificate> chain;
    QList<Certificate> unrelated;
};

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

// X.509 verification results by name, for the faults that have no words of
// their own below.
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

// What is wrong with a refused certificate, as one finding names it.
enum class FaultKind { IssuerUnknown, SelfSigned, Expired, NotYetValid, HostName, Other };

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

struct Fault
{
    int code;
    Certificate certificate; // the one it is about
};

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
// directory otherwise.
bool loadLaunchersTrust(X509_STORE *store)
{
    const curl_version_info_data *info = curl_version_info(CURLVERSION_NOW);
    bool loaded = false;
    if (!StatusTransfer::trustsThroughCaDirectory() && info->age >= CURLVERSION_SEVENTH
        && info->cainfo)
        loaded |= X509_STORE_load_file(store, info->cainfo) == 1;
    if (info->age >= CURLVERSION_SEVENTH && info->capath)
        loaded |= X509_STORE_load_path(store, info->capath) == 1;
    // The flags that libcurl sets on its store.
    X509_STORE_set_flags(store, X509_V_FLAG_PARTIAL_CHAIN | X509_V_FLAG_TRUSTED_FIRST);
    return loaded;
}

// OpenSSL's default security level, which the launcher's handshakes keep and
// which also bounds the keys and signatures of a chain.
int defaultSecurityLevel()
{
    SSL_CTX *context = SSL_CTX_new(TLS_client_method());
    if (!context)
        return 1;
    const int level = SSL_CTX_get_security_level(context);
    SSL_CTX_free(context);
    return level;
}

// Verifies the chain that the server sent once more, as the launcher's
// OpenSSL did but going on after each fault, for `host`; every fault, in the
// order OpenSSL finds them. Empty when the trust cannot be read.
QList<Fault> verifyAgain(const QList<Certificate> &chain, const QString &host)
{
    QList<Fault> faults;
    std::unique_ptr<X509_STORE, decltype(&X509_STORE_free)> store(
        X509_STORE_new(), X509_STORE_free);
    std::unique_ptr<X509_STORE_CTX, decltype(&X509_STORE_CTX_free)> context(
        X509_STORE_CTX_new(), X509_STORE_CTX_free);
    // The chain's own references are kept by `chain`: the stack holds none.
    const auto freeStack = [](STACK_OF(X509) * stack) { sk_X509_free(stack); };
    std::unique_ptr<STACK_OF(X509), decltype(freeStack)> untrusted(sk_X509_new_null(), freeStack);
    if (!store || !context || !untrusted || chain.isEmpty() || !loadLaunchersTrust(store.get())) {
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

QString certificateCount(qsizetype n)
{
    return n == 1 ? QStringLiteral("1 certificate") : QStringLiteral("%1 certificates").arg(n);
}

// What a player's launcher makes of a body: its log lines, captured, and what
// the steps in between found.
struct Reading
{
    QByteArray log;
    QJsonObject obj;
    std::string versionText;
    bool wrongFormat = false;
    QString version;
};

Reading readAsLauncher(const std::string &pagedata)
{
    Reading reading;
    LauncherLog log;
    MainWindow::LogBody(pagedata);
    reading.obj = MainWindow::ParseBody(pagedata);
    reading.versionText = MainWindow::VersionText(reading.obj);
    const int warningsBefore = log.warnings();
    const MainWindow::version value(reading.versionText);
    reading.wrongFormat = log.warnings() > warningsBefore;
    MainWindow::LogVersion(value);
    reading.version = QString::fromStdString(value.toString());
    reading.log = log.bytes();
    return reading;
}

QString jsonTypeName(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Null:
        return QStringLiteral("null");
    case QJsonValue::Bool:
        return QStringLiteral("a boolean");
    case QJsonValue::Double:
        return QStringLiteral("a number");
    case QJsonValue::String:
        return QStringLiteral("a string");
    case QJsonValue::Array:
        return QStringLiteral("an array");
    case QJsonValue::Object:
        return QStringLiteral("an object");
    case QJsonValue::Undefined:
        break;
    }
    return QStringLiteral("missing");
}

const QString noVersion = QStringLiteral("players' launchers read no version: they log "
                                         "\"Wrong version format\", then 0.0.0");

const QString readsNoVersion = QStringLiteral("players' launchers read no version (0.0.0)");

// What a body is when it is not UTF-8 text: compressed data, or text in a
// wider Unicode encoding (by its byte order mark, or by the zero bytes that
// JSON's ASCII first characters leave in it).
struct Form
{
    QString name; // "gzip", "UTF-16"; empty: nothing else found
    QString detail = {}; // "little-endian, with a byte order mark"
    bool compressed = false;
};

Form formOf(const std::string &body)
{
    const auto starts = [&](const char *magic, std::size_t length) {
        return body.size() >= length && body.compare(0, length, magic, length) == 0;
    };
    const auto at = [&](std::size_t i) { return i < body.size() ? uchar(body[i]) : 0x100; };
    const bool even = body.size() % 2 == 0;
    const bool fours = body.size() % 4 == 0;
    if (starts("\x1f\x8b", 2))
        return { QStringLiteral("gzip"), {}, true };
    if (starts("\x28\xb5\x2f\xfd", 4))
        return { QStringLiteral("zstd"), {}, true };
    if (starts("\x00\x00\xfe\xff", 4))
        return { QStringLiteral("UTF-32"), QStringLiteral("big-endian, with a byte order mark") };
    if (starts("\xff\xfe\x00\x00", 4))
        return { QStringLiteral("UTF-32"),
            QStringLiteral("little-endian, with a byte order mark") };
    if (starts("\xfe\xff", 2))
        return { QStringLiteral("UTF-16"), QStringLiteral("big-endian, with a byte order mark") };
    if (starts("\xff\xfe", 2))
        return { QStringLiteral("UTF-16"),
            QStringLiteral("little-endian, with a byte order mark (Windows Notepad's "
                           "\"Unicode\")") };
    if (fours && at(0) == 0 && at(1) == 0 && at(2) == 0 && at(3) != 0)
        return { QStringLiteral("UTF-32"), QStringLiteral("big-endian") };
    if (fours && at(0) != 0 && at(1) == 0 && at(2) == 0 && at(3) == 0)
        return { QStringLiteral("UTF-32"), QStringLiteral("little-endian") };
    if (even && at(0) == 0 && at(1) != 0 && at(2) == 0 && at(3) != 0)
        return { QStringLiteral("UTF-16"), QStringLiteral("big-endian") };
    if (even && at(0) != 0 && at(1) == 0 && at(2) != 0 && at(3) == 0)
        return { QStringLiteral("UTF-16"), QStringLiteral("little-endian") };
    return {};
}

// Where `offset` (from 0) lies in `text`, in words.
QString placeOf(qsizetype offset, const std::string &text)
{
    if (text.empty())
        return QStringLiteral("in an empty body");
    if (offset >= qsizetype(text.size()))
        return text.size() == 1 ? QStringLiteral("at its end, after 1 byte")
                                : QStringLiteral("at its end, after %1 bytes").arg(text.size());
    if (offset == 0)
        return QStringLiteral("at the first byte");
    const qsizetype lineStart = qsizetype(text.rfind('\n', std::size_t(offset - 1)) + 1);
    const qsizetype line = std::count(text.begin(), text.begin() + offset, '\n') + 1;
    return QStringLiteral("at byte %1, counted from 0 (line %2, column %3)")
        .arg(offset)
        .arg(line)
        .arg(offset - lineStart + 1);
}

// The text before and at `offset` on its line, for a finding to quote
// between backquotes (JSON is full of double quotes), cut at character
// boundaries.
QString around(qsizetype offset, const std::string &text)
{
    const auto continuation = [&](qsizetype i) {
        return i > 0 && i < qsizetype(text.size()) && (uchar(text[std::size_t(i)]) & 0xc0) == 0x80;
    };
    const qsizetype lineStart
        = offset > 0 ? qsizetype(text.rfind('\n', std::size_t(offset - 1)) + 1) : 0;
    qsizetype from = std::max(lineStart, offset - 12);
    qsizetype to = std::min<qsizetype>(qsizetype(text.size()), offset + 1);
    while (continuation(from))
        ++from;
    while (continuation(to))
        ++to;
    return QLatin1Char('`') + shown(QString::fromUtf8(text.data() + from, to - from))
        + QLatin1Char('`');
}

// The first place where a strict parser (nlohmann's, RFC 8259) stops.
struct StrictFault
{
    bool found = false;
    qsizetype offset = 0; // of the byte it stopped at, from 0
    QString what;
};

// Takes nothing but the first error: the parser is run for that alone.
class StrictReader : public nlohmann::json_sax<nlohmann::json>
{
public:
    StrictFault fault;

    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t &) override { return true; }
    bool string(string_t &) override { return true; }
    bool binary(binary_t &) override { return true; }
    bool start_object(std::size_t) override { return true; }
    bool key(string_t &) override { return true; }
    bool end_object() override { return true; }
    bool start_array(std::size_t) override { return true; }
    bool end_array() override { return true; }
    bool parse_error(std::size_t position, const std::string &,
        const nlohmann::detail::exception &error) override
    {
        // `position` counts the bytes read, the one it stopped at included;
        // the message is "[json.exception...] parse error at ...: syntax
        // error while parsing ... - WHAT; last read: '...'".
        fault.found = true;
        fault.offset = position > 0 ? qsizetype(position) - 1 : 0;
        const QString message = QString::fromUtf8(error.what());
        const qsizetype dash = message.indexOf(QLatin1String(" - "));
        fault.what = dash < 0 ? message : message.mid(dash + 3);
        const qsizetype lastRead = fault.what.indexOf(QLatin1String("; last read:"));
        if (lastRead >= 0)
            fault.what.truncate(lastRead);
        return false;
    }
};

StrictFault strictFault(const std::string &text)
{
    StrictReader reader;
    nlohmann::json::sax_parse(text, &reader, nlohmann::json::input_format_t::json, true);
    return reader.fault;
}

// Why Qt's parser, the launcher's, refused `text`, and where: its offset is
// where its reader stood, at the fault or past it, so the place is the strict
// parser's where that one stops no later.
QString notJson(const QJsonParseError &error, const std::string &text, bool explained)
{
    const StrictFault strict = strictFault(text);
    qsizetype offset = std::max<qsizetype>(0, error.offset - 1);
    QString place;
    if (strict.found && strict.offset <= error.offset)
        offset = strict.offset;
    else
        place = QStringLiteral("near ");
    place += placeOf(offset, text);
    const bool atEnd = offset >= qsizetype(text.size()) && !text.empty();
    return QStringLiteral("not JSON (%1 %2%3)")
        .arg(error.errorString(), place,
            atEnd && !explained ? QStringLiteral(": a file cut short?") : QString());
}

// The findings on a body that the launcher received; `pagedata` as received.
void judgeBody(const std::string &pagedata, const Reading &reading, Result &result)
{
    const std::size_t zero = pagedata.find('\0');
    // The launcher logs and parses the body as a zero-terminated string.
    const std::string seen = zero == std::string::npos ? pagedata : pagedata.substr(0, zero);
    const Form form = formOf(pagedata);

    if (pagedata.empty())
        result.findings.append({ Level::Critical, QStringLiteral("body"),
            QStringLiteral("empty: publish the manifest itself, a JSON object with "
                           "Launcher.Version"),
            QStringLiteral("manifest empty") });
    else if (form.compressed)
        result.findings.append({ Level::Critical, QStringLiteral("body"),
            QStringLiteral("%1 bytes of %2-compressed data: players' launchers do not "
                           "decompress it, and read no manifest in it; publish the manifest "
                           "uncompressed")
                .arg(pagedata.size())
                .arg(form.name),
            QStringLiteral("manifest %1-compressed").arg(form.name) });
    else if (!form.name.isEmpty())
        result.findings.append({ Level::Critical, QStringLiteral("encoding"),
            QStringLiteral("%1 bytes of %2, %3: players' launchers read the manifest as UTF-8%4, "
                           "so they read no manifest; save it as UTF-8")
                .arg(pagedata.size())
                .arg(form.name, form.detail,
                    zero == std::string::npos
                        ? QString()
                        : QStringLiteral(" and stop at its first zero byte, at offset %1")
                              .arg(zero)),
            QStringLiteral("manifest saved as %1, not UTF-8").arg(form.name) });
    else if (zero != std::string::npos)
        result.findings.append({ Level::Warning, QStringLiteral("body"),
            QStringLiteral("%1 bytes, with a zero byte at offset %2: the launcher logs and reads "
                           "only the %2 bytes before it; remove it")
                .arg(pagedata.size())
                .arg(zero),
            QStringLiteral("zero byte at offset %1 of the manifest").arg(zero) });
    else if (qsizetype(pagedata.size()) > largeBody)
        result.findings.append({ Level::Warning, QStringLiteral("body"),
            QStringLiteral("%1 bytes: every launcher downloads all of it and writes it to its "
                           "log on each check; keep the manifest small")
                .arg(pagedata.size()),
            QStringLiteral("manifest of %1 bytes, too large").arg(pagedata.size()) });
    else
        result.findings.append(
            { Level::Ok, QStringLiteral("body"), QStringLiteral("%1 bytes").arg(pagedata.size()) });

    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(seen), &error);
    if (!doc.isObject()) {
        QString why;
        if (error.error != QJsonParseError::NoError)
            why = notJson(error, seen, !form.name.isEmpty());
        else
            why = QStringLiteral("JSON, but %1, not an object")
                      .arg(doc.isArray() ? QStringLiteral("an array") : QStringLiteral("no"));
        result.findings.append(
            { Level::Critical, QStringLiteral("JSON"), why + QStringLiteral(": ") + noVersion,
                QStringLiteral("manifest ") + (doc.isArray() ? QStringLiteral("is ") : QString())
                    + why });
        result.players = readsNoVersion;
        return;
    }
    // Qt reads some documents that RFC 8259 forbids (numbers such as 1. and
    // .5, raw control characters in strings, escapes such as \a); other
    // readers of the manifest do not.
    const StrictFault strict = strictFault(seen);
    if (strict.found)
        result.findings.append({ Level::Warning, QStringLiteral("JSON"),
            QStringLiteral("an object, but not strict JSON %1, near %2: %3; players' launchers "
                           "read it, stricter readers (browsers' JSON.parse, validators, the "
                           "studio's other tools) reject it; write RFC 8259 JSON there: digits "
                           "on both sides of a decimal point (1.0, 0.5, 2.0e3), control "
                           "characters in strings escaped (\\t, \\n, \\u0007), and no escapes "
                           "but \\\" \\\\ \\/ \\b \\f \\n \\r \\t \\uXXXX")
                .arg(placeOf(strict.offset, seen), around(strict.offset, seen), shown(strict.what)),
            QStringLiteral("manifest not strict JSON %1: %2")
                .arg(placeOf(strict.offset, seen), shown(strict.what)) });
    else
        result.findings.append({ Level::Ok, QStringLiteral("JSON"), QStringLiteral("an object") });

    const QJsonValue launcher = reading.obj.value(QStringLiteral("Launcher"));
    const QJsonValue text = launcher.toObject().value(QStringLiteral("Version"));
    QString problem;
    if (!launcher.isObject())
        problem = QStringLiteral("Launcher is %1, not an object").arg(jsonTypeName(launcher));
    else if (!text.isString())
        problem = QStringLiteral("Version is %1, not a string").arg(jsonTypeName(text));
    if (!problem.isEmpty()) {
        result.findings.append({ Level::Critical, QStringLiteral("Launcher.Version"),
            problem + QStringLiteral(": ") + noVersion,
            problem + QStringLiteral(", so players read 0.0.0") });
        result.players = readsNoVersion;
        return;
    }
    const QString versionText = QString::fromStdString(reading.versionText);
    result.findings.append({ Level::Ok, QStringLiteral("Launcher.Version"),
        QStringLiteral("a string, ") + quoted(versionText) });

    if (reading.wrongFormat) {
        result.findings.append({ Level::Critical, QStringLiteral("version"),
            quoted(versionText) + QStringLiteral(" is not major.minor.patch: ") + noVersion
                + QStringLiteral("; write three numbers, such as 1.4.2"),
            QStringLiteral("version ") + quoted(versionText)
                + QStringLiteral(" is not major.minor.patch, so players read 0.0.0") });
        result.players = readsNoVersion;
    } else if (reading.version != versionText) {
        result.findings.append({ Level::Warning, QStringLiteral("version"),
            QStringLiteral("players read %1, not %2: the launcher reads each number's digits "
                           "only; write %1 if that is what you mean")
                .arg(reading.version, quoted(versionText)),
            QStringLiteral("players read version %1, not %2")
                .arg(reading.version, quoted(versionText)) });
        result.players = QStringLiteral("players read version ") + reading.version;
    } else {
        result.findings.append({ Level::Ok, QStringLiteral("version"),
            QStringLiteral("players read ") + reading.version });
        result.players = QStringLiteral("players read version ") + reading.version;
    }
}

// --- the host ---------------------------------------------------------------

struct Transfer
{
    CURLcode result = CURLE_FAILED_INIT;
    std::string body;
    QString error; // libcurl's own words on a failure, made safe to print
    long verifyResult = 0;
    long status = 0;
    QString redirect;
    curl_off_t lookupUs = 0, connectUs = 0, tlsUs = 0, totalUs = 0; // each stage's own time
    curl_off_t connectedAt = 0, tlsDoneAt = 0; // from the start; 0: never reached
    QList<Certificate> chain;
    QString contentEncoding; // of the answer, as the server names it
    QByteArray address; // the address connected to, and its port
    long port = 0;
};

enum class Fetch { AsLauncher, ChainOnly, WithUserAgent };

// One fetch with the launcher's options. The two diagnostic kinds, made only
// after the launcher's own fetch failed, differ: ChainOnly skips verification
// to see the certificates the server sends, and stops after the handshake, so
// no request goes over the unverified connection; WithUserAgent sends one.
Transfer fetch(const QByteArray &url, Fetch kind)
{
    Transfer transfer;
    CURL *handle = curl_easy_init();
    if (!handle)
        return transfer;
    StatusTransfer::setOptions(handle, &transfer.body, url.constData());
    char error[CURL_ERROR_SIZE] = "";
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(handle, CURLOPT_CERTINFO, 1L);
    if (kind == Fetch::ChainOnly) {
        curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 0L);
        curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 0L);
        curl_easy_setopt(handle, CURLOPT_CONNECT_ONLY, 1L);
    } else if (kind == Fetch::WithUserAgent) {
        curl_easy_setopt(handle, CURLOPT_USERAGENT, "orlenna-manifest/" LAUNCHER_VERSION);
    }
    transfer.result = curl_easy_perform(handle);
    // libcurl's words can quote the host's: a certificate's name, for one.
    transfer.error = shown(QString::fromUtf8(
        error[0] ? static_cast<const char *>(error) : curl_easy_strerror(transfer.result)));
    curl_easy_getinfo(handle, CURLINFO_SSL_VERIFYRESULT, &transfer.verifyResult);
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &transfer.status);
    char *redirect = nullptr;
    if (curl_easy_getinfo(handle, CURLINFO_REDIRECT_URL, &redirect) == CURLE_OK && redirect)
        transfer.redirect = QString::fromUtf8(redirect);
    curl_off_t lookup = 0, connect = 0, tls = 0, total = 0;
    curl_easy_getinfo(handle, CURLINFO_NAMELOOKUP_TIME_T, &lookup);
    curl_easy_getinfo(handle, CURLINFO_CONNECT_TIME_T, &connect);
    curl_easy_getinfo(handle, CURLINFO_APPCONNECT_TIME_T, &tls);
    curl_easy_getinfo(handle, CURLINFO_TOTAL_TIME_T, &total);
    transfer.lookupUs = lookup;
    transfer.connectUs = connect > lookup ? connect - lookup : 0;
    transfer.tlsUs = tls > connect ? tls - connect : 0;
    transfer.totalUs = total;
    transfer.connectedAt = connect;
    transfer.tlsDoneAt = tls;
    transfer.chain = chainOf(handle);
    curl_header *encoding = nullptr;
    if (curl_easy_header(handle, "Content-Encoding", 0, CURLH_HEADER, -1, &encoding) == CURLHE_OK)
        transfer.contentEncoding = QString::fromUtf8(encoding->value).trimmed();
    char *address = nullptr;
    if (curl_easy_getinfo(handle, CURLINFO_PRIMARY_IP, &address) == CURLE_OK && address)
        transfer.address = address;
    curl_easy_getinfo(handle, CURLINFO_PRIMARY_PORT, &transfer.port);
    curl_easy_cleanup(handle);
    return transfer;
}

const QString bounds = QStringLiteral("the launcher's bounds are 5 s to connect, TLS included, "
                                      "and 10 s in all");

void judgeTime(const Transfer &t, Result &result)
{
    const QString times
        = QStringLiteral("name lookup %1, connection %2, TLS %3, whole check %4")
              .arg(msText(t.lookupUs), msText(t.connectUs), msText(t.tlsUs), msText(t.totalUs));
    if (t.result == CURLE_OPERATION_TIMEDOUT) {
        // libcurl's words name the stage; its timers stop before a stage ends.
        const QString stage = t.error.startsWith(QLatin1String("Resolving"))
            ? QStringLiteral("the name lookup")
            : t.error.startsWith(QLatin1String("SSL connection"))
            ? QStringLiteral("the TLS handshake")
            : t.error.startsWith(QLatin1String("Connection")) ? QStringLiteral("the connection")
            : t.tlsDoneAt == 0 ? QStringLiteral("the connection or the TLS handshake")
                               : QStringLiteral("the answer");
        result.findings.append({ Level::Critical, QStringLiteral("time"),
            QStringLiteral("%1 did not end in time, and players' launchers give up (%2): %3; "
                           "make the host answer")
                .arg(stage, t.error, bounds),
            QStringLiteral("%1 did not end within the launcher's bounds").arg(stage) });
        return;
    }
    const curl_off_t connectPhase = t.lookupUs + t.connectUs + t.tlsUs;
    const bool slow = connectPhase * 1000 > StatusTransfer::connectTimeoutMs * 1000000 / 2
        || t.totalUs * 1000 > StatusTransfer::transferTimeoutMs * 1000000 / 2;
    if (slow)
        result.findings.append({ Level::Warning, QStringLiteral("time"),
            times
                + QStringLiteral(": more than half of a bound, so players on slower networks "
                                 "time out; ")
                + bounds,
            QStringLiteral("slow: the whole check took %1, connecting %2")
                .arg(msText(t.totalUs), msText(connectPhase)) });
    else
        result.findings.append(
            { Level::Ok, QStringLiteral("time"), times + QStringLiteral(", within the bounds") });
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
        const QString named = leaf.names.isEmpty() ? quoted(leaf.commonName()) : shown(leaf.names);
        return { Level::Critical, QStringLiteral("host name"),
            QStringLiteral("the certificate is for %1, not for %2%3; serve one that names it")
                .arg(named, shown(host), as),
            QStringLiteral("certificate is for %1, not for %2").arg(named, shown(host)) };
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
                        quoted(about.issuerName()), quoted(about.commonName()),
                        QStringLiteral(" (browsers and Windows fetch it from %1; the launcher "
                                       "on Linux does not)")
                            .arg(shown(about.caUrl)),
                        as),
                QStringLiteral("certificate chain incomplete as sent: the server does not send %1")
                    .arg(quoted(about.issuerName())) };
        return { Level::Critical, QStringLiteral("certificate"),
            QStringLiteral("not trusted: issued by %1, which the server does not send and "
                           "players' trust stores do not hold%2; use a certificate from a public "
                           "CA, or send the intermediate if %1 is one")
                .arg(quoted(about.issuerName()), as),
            QStringLiteral("certificate not trusted: issued by %1, which players' trust stores "
                           "do not hold")
                .arg(quoted(about.issuerName())) };
    case FaultKind::SelfSigned:
        return { Level::Critical, QStringLiteral("certificate"),
            QStringLiteral("not trusted: the chain ends at %1, which players' trust stores do "
                           "not hold%2; use a certificate from a public CA")
                .arg(quoted(about.commonName()), as),
            QStringLiteral("certificate not trusted: the chain ends at %1, which players' trust "
                           "stores do not hold")
                .arg(quoted(about.commonName())) };
    case FaultKind::Expired:
        return { Level::Critical, QStringLiteral("expiry"),
            QStringLiteral("expired for %1 (it ends on %2)%3; renew it")
                .arg(quoted(about.commonName()), dayOf(about.expires), as),
            QStringLiteral("certificate for %1 expired on %2")
                .arg(quoted(about.commonName()), about.expires.toString(Qt::ISODate).left(10)) };
    case FaultKind::NotYetValid:
        return { Level::Critical, QStringLiteral("expiry"),
            QStringLiteral("not valid yet for %1 (it starts on %2)%3; serve a certificate valid "
                           "now, or correct the clock of the machine that made it")
                .arg(quoted(about.commonName()), dayOf(about.starts), as),
            QStringLiteral("certificate for %1 not valid until %2")
                .arg(quoted(about.commonName()), about.starts.toString(Qt::ISODate).left(10)) };
    case FaultKind::Other:
        break;
    }
    const QString what = QString::fromUtf8(X509_verify_cert_error_string(fault.code));
    return { Level::Critical, QStringLiteral("certificate"),
        QStringLiteral("refused: %1 (%2) for %3%4; %5")
            .arg(shown(what), verifyErrorName(fault.code), quoted(about.commonName()), as,
                fixFor(fault.code)),
        QStringLiteral("certificate refused: %1 for %2")
            .arg(shown(what), quoted(about.commonName())) };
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

// Why the launcher refused the certificate: every fault of the chain that
// the server sends (from a second fetch that does not verify), verified once
// more against the launcher's trust; the launcher's own reason first.
void judgeRefusedCertificate(const QByteArray &url, const Transfer &t, Result &result)
{
    const Transfer sent = fetch(url, Fetch::ChainOnly);
    const QList<Certificate> &chain = sent.chain;
    const QString as = QStringLiteral(": players' launchers fail the check (%1)").arg(t.error);
    if (chain.isEmpty()) {
        result.findings.append({ Level::Critical, QStringLiteral("certificate"),
            QStringLiteral("refused") + as, QStringLiteral("certificate refused: ") + t.error });
        return;
    }
    const QString host = QUrl(QString::fromUtf8(url)).host();
    QList<Fault> faults = verifyAgain(chain, host);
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
    bool issuerNamed = false;
    for (const Fault &fault : faults) {
        if (kindOf(fault.code) == FaultKind::IssuerUnknown) {
            if (issuerNamed)
                continue;
            issuerNamed = true;
        }
        result.findings.append(refusal(fault, chain, host, as));
    }
}

// The chain's order as sent, for a chain that players' launchers trusted.
void judgeChainOrder(const QList<Certificate> &chain, Result &result)
{
    const QString sent
        = QStringLiteral("%1 (%2)").arg(certificateCount(chain.size()), describeChain(chain));
    if (inOrder(chain)) {
        const Certificate &top = chain.last();
        result.findings.append({ Level::Ok, QStringLiteral("certificate chain"),
            QStringLiteral("complete as sent: %1%2")
                .arg(sent,
                    top.selfIssued ? QString()
                                   : QStringLiteral(", issued by %1 in the trust store")
                                         .arg(quoted(top.issuerName()))) });
        return;
    }
    const Ordered ordered = orderedChain(chain);
    const QString unrelated = ordered.unrelated.isEmpty()
        ? QString()
        : QStringLiteral(", and leave out %1, which issued none of them")
              .arg(describeChain(ordered.unrelated));
    result.findings.append({ Level::Warning, QStringLiteral("certificate chain"),
        QStringLiteral("out of order as sent: %1; send each certificate followed by the one that "
                       "issued it: %2%3. Players' launchers accept it, but TLS 1.2 asks for that "
                       "order and some clients (older Java and Android, embedded TLS stacks) "
                       "refuse any other")
            .arg(sent, describeChain(ordered.chain), unrelated),
        QStringLiteral("certificate chain sent out of order: %1").arg(describeChain(chain)) });
}

void judgeCertificate(
    const QByteArray &url, const Transfer &t, const Options &options, Result &result)
{
    const QList<Certificate> &chain = t.chain;
    if (chain.isEmpty())
        return; // plain HTTP, or a TLS back-end that lists no certificates
    result.findings.append({ Level::Ok, QStringLiteral("certificate"),
        QStringLiteral("trusted, verified as players' launchers verify it") });
    judgeChainOrder(chain, result);
    result.findings.append({ Level::Ok, QStringLiteral("host name"),
        QStringLiteral("the certificate names %1")
            .arg(shown(QUrl(QString::fromUtf8(url)).host())) });

    const auto earliest = std::min_element(chain.begin(), chain.end(),
        [](const Certificate &a, const Certificate &b) { return a.expires < b.expires; });
    // Whole days left, as a monitoring threshold counts them.
    const qint64 days = QDateTime::currentDateTimeUtc().secsTo(earliest->expires) / 86400;
    const QString which = earliest == chain.begin() ? QStringLiteral("the certificate")
                                                    : QStringLiteral("the intermediate");
    const QString when = QStringLiteral("%1 for %2 expires in %3 days, on %4")
                             .arg(which, quoted(earliest->commonName()))
                             .arg(days)
                             .arg(earliest->expires.toString(QStringLiteral("yyyy-MM-dd")));
    result.measures.daysLeft = days;
    if (days < options.criticalDays)
        result.findings.append({ Level::Critical, QStringLiteral("expiry"),
            when
                + QStringLiteral(" (fewer than %1): renew it now, before players' launchers fail "
                                 "the check")
                      .arg(options.criticalDays),
            when });
    else if (days < options.warnDays)
        result.findings.append({ Level::Warning, QStringLiteral("expiry"),
            when
                + QStringLiteral(" (fewer than %1): renew it before players' launchers fail the "
                                 "check")
                      .arg(options.warnDays),
            when });
    else
        result.findings.append({ Level::Ok, QStringLiteral("expiry"), when });
}

// A Content-Encoding that the launcher did not ask for: it sends no
// Accept-Encoding and does not decode, so it reads the encoded bytes.
void judgeContentEncoding(const Transfer &t, const Reading &reading, Result &result)
{
    if (t.contentEncoding.isEmpty()
        || t.contentEncoding.compare(QLatin1String("identity"), Qt::CaseInsensitive) == 0)
        return;
    const QString encoding = shown(t.contentEncoding);
    result.findings.append({ reading.wrongFormat ? Level::Critical : Level::Warning,
        QStringLiteral("Content-Encoding"),
        QStringLiteral("%1, to a request that asked for no encoding: players' launchers send no "
                       "Accept-Encoding and do not decode, so they read the encoded bytes as the "
                       "manifest; serve it unencoded to clients that do not ask. nginx's "
                       "\"gzip_static always\" sends the .gz file to every client (\"gzip_static "
                       "on\" only to those that ask); a CDN or proxy rule that compresses "
                       "whatever the request, or Content-Encoding stored as an uploaded object's "
                       "metadata, does the same")
            .arg(encoding),
        QStringLiteral("Content-Encoding: %1 sent to launchers that asked for none")
            .arg(encoding) });
}

// --- TLS versions, when the handshake failed ---------------------------------

struct Offer
{
    int version;
    QString cipher;
};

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

// A TCP connection to `address`:`port` within `timeoutMs`, or -1.
int connectWithin(const QByteArray &address, long port, int timeoutMs)
{
    addrinfo hints {};
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    if (getaddrinfo(
            address.constData(), QByteArray::number(qlonglong(port)).constData(), &hints, &found)
        != 0)
        return -1;
    int fd = socket(found->ai_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd >= 0 && connect(fd, found->ai_addr, found->ai_addrlen) != 0) {
        pollfd wait { fd, POLLOUT, 0 };
        int error = 0;
        socklen_t length = sizeof error;
        if (errno != EINPROGRESS || poll(&wait, 1, timeoutMs) != 1
            || getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) {
            close(fd);
            fd = -1;
        }
    }
    freeaddrinfo(found);
    if (fd >= 0) {
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        const timeval bound { timeoutMs / 1000, (timeoutMs % 1000) * 1000 };
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
        setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &bound, sizeof bound);
    }
    return fd;
}

enum class Security { Lowest, Default };

// Whether the host completes a handshake of `version`, at OpenSSL's lowest
// security level with every cipher allowed, or at its defaults (the
// launcher's); the handshake alone, no request.
std::optional<Offer> offered(
    const Transfer &t, const QString &host, int version, Security security, int timeoutMs)
{
    std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> context(
        SSL_CTX_new(TLS_client_method()), SSL_CTX_free);
    if (!context)
        return std::nullopt;
    if (security == Security::Lowest) {
        SSL_CTX_set_security_level(context.get(), 0);
        SSL_CTX_set_cipher_list(context.get(), "ALL:@SECLEVEL=0");
    }
    SSL_CTX_set_verify(context.get(), SSL_VERIFY_NONE, nullptr);
    if (SSL_CTX_set_min_proto_version(context.get(), version) != 1
        || SSL_CTX_set_max_proto_version(context.get(), version) != 1)
        return std::nullopt;
    const int fd = connectWithin(t.address, t.port, timeoutMs);
    if (fd < 0)
        return std::nullopt;
    std::optional<Offer> offer;
    if (SSL *ssl = SSL_new(context.get())) {
        // Server Name Indication names hosts, not addresses.
        const QByteArray name = host.toUtf8();
        in6_addr literal {};
        if (inet_pton(AF_INET, name.constData(), &literal) != 1
            && inet_pton(AF_INET6, name.constData(), &literal) != 1)
            SSL_set_tlsext_host_name(ssl, name.constData());
        SSL_set_fd(ssl, fd);
        if (SSL_connect(ssl) == 1) {
            offer = Offer { SSL_version(ssl), QString::fromLatin1(SSL_get_cipher_name(ssl)) };
            SSL_shutdown(ssl);
        }
        SSL_free(ssl);
    }
    close(fd);
    ERR_clear_error();
    return offer;
}

// A TLS handshake that the launcher's libcurl could not make: which versions
// (and ciphers) the host offers, learnt with handshakes of each version
// alone at the lowest security level, as far as that can be learnt.
void judgeHandshake(const QByteArray &url, const Transfer &t, Result &result)
{
    const QString failed = QStringLiteral("players' launchers fail the check (%1)").arg(t.error);
    const QString host = QUrl(QString::fromUtf8(url)).host();
    QDeadlineTimer deadline(StatusTransfer::connectTimeoutMs);
    const auto within = [&] { return int(std::max<qint64>(1, deadline.remainingTime())); };
    QList<Offer> offers;
    bool modernRefused = false; // a version the launcher speaks, only at the lowest level
    for (const int version : { TLS1_3_VERSION, TLS1_2_VERSION, TLS1_1_VERSION, TLS1_VERSION }) {
        if (t.address.isEmpty() || deadline.hasExpired())
            break;
        const auto offer = offered(t, host, version, Security::Lowest, within());
        if (!offer)
            continue;
        offers.append(*offer);
        if (version >= TLS1_2_VERSION)
            modernRefused |= !offered(t, host, version, Security::Default, within());
    }
    const bool modern = std::any_of(offers.begin(), offers.end(),
        [](const Offer &offer) { return offer.version >= TLS1_2_VERSION; });
    if (offers.isEmpty() || (modern && !modernRefused)) {
        // Not a matter of versions or ciphers, or not one that can be learnt.
        result.findings.append({ Level::Critical, QStringLiteral("transfer"),
            QStringLiteral("players' launchers fail the check: %1").arg(t.error),
            QStringLiteral("TLS handshake failed: ") + t.error });
        return;
    }
    QStringList versions, withCiphers;
    for (const Offer &offer : offers) {
        versions << versionName(offer.version);
        withCiphers << QStringLiteral("%1 (%2)").arg(
            versionName(offer.version), shown(offer.cipher));
    }
    const curl_version_info_data *info = curl_version_info(CURLVERSION_NOW);
    const QString library = shown(QString::fromLatin1(info->ssl_version));
    if (!modern) {
        result.findings.append({ Level::Critical, QStringLiteral("TLS"),
            QStringLiteral("the host offers only %1, which the launcher's libcurl (with %2) does "
                           "not speak: %3; enable TLS 1.2 and TLS 1.3 (nginx: ssl_protocols "
                           "TLSv1.2 TLSv1.3;)")
                .arg(withCiphers.join(QStringLiteral(" and ")), library, failed),
            QStringLiteral("host offers only %1, which players' launchers do not speak")
                .arg(versions.join(QStringLiteral(" and "))) });
        return;
    }
    result.findings.append({ Level::Critical, QStringLiteral("TLS"),
        QStringLiteral("the host offers %1, but only below OpenSSL's default security level "
                       "(%2), which the launcher's libcurl (with %3) keeps: a cipher, key or "
                       "signature too weak: %4; offer ECDHE key exchange with AES-GCM or "
                       "ChaCha20-Poly1305, and keys of 2048 bits (RSA, DH) or 256 (EC) at least")
            .arg(withCiphers.join(QStringLiteral(" and ")))
            .arg(defaultSecurityLevel())
            .arg(library, failed),
        QStringLiteral("host offers %1 only with ciphers or keys that players' launchers refuse")
            .arg(versions.join(QStringLiteral(" and "))) });
}

void judgeStatus(const QByteArray &url, const Transfer &t, const Reading &reading, Result &result)
{
    if (t.status == 200) {
        result.findings.append({ Level::Ok, QStringLiteral("HTTP"), QStringLiteral("200") });
        return;
    }
    const Level level = reading.wrongFormat ? Level::Critical : Level::Warning;
    const QString reads = QStringLiteral("the launcher does not look at the status and reads "
                                         "this answer's body as the manifest");
    if (!t.redirect.isEmpty()) {
        result.findings.append({ level, QStringLiteral("HTTP"),
            QStringLiteral("%1, a redirect to %2, which the launcher does not follow: %3; "
                           "publish the manifest at this address itself")
                .arg(t.status)
                .arg(shown(t.redirect), reads),
            QStringLiteral("HTTP %1, a redirect, which the launcher does not follow")
                .arg(t.status) });
        return;
    }
    const Transfer identified = fetch(url, Fetch::WithUserAgent);
    if (identified.result == CURLE_OK && identified.status == 200) {
        result.findings.append({ level, QStringLiteral("HTTP"),
            QStringLiteral("%1 to a request without a User-Agent, 200 to one with it: the host "
                           "(a CDN or firewall rule) turns away requests without one, and "
                           "players' launchers send none; %2; let them through")
                .arg(t.status)
                .arg(reads),
            QStringLiteral("HTTP %1 to requests without a User-Agent, as players' launchers "
                           "send them")
                .arg(t.status) });
        return;
    }
    result.findings.append(
        { level, QStringLiteral("HTTP"), QStringLiteral("%1: %2").arg(t.status).arg(reads),
            QStringLiteral("HTTP %1 instead of the manifest").arg(t.status) });
}

} // namespace

Level Result::level() const
{
    Level worst = Level::Ok;
    for (const Finding &finding : findings)
        worst = std::max(worst, finding.level);
    return worst;
}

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

namespace {

// Standard output is read as plugin syntax: a '|' anywhere starts perfdata.
// Text from outside is escaped as `shown` escapes control characters.
QString pluginSafe(const QString &text)
{
    return shown(text).replace(QLatin1Char('|'), QLatin1String("\\u007c"));
}

QString summaryOf(const Finding &finding)
{
    if (!finding.summary.isEmpty())
        return finding.summary;
    return finding.property + QLatin1Char(' ') + finding.text.section(QLatin1String("; "), 0, 0);
}

QString seconds(double value)
{
    return QString::number(value, 'f', 3);
}

// At most this much of the launcher's log goes into a check's long output:
// monitoring systems keep a few kilobytes of it.
constexpr qsizetype launcherLinesShown = 2048;

QString launcherLines(const QByteArray &log)
{
    QString out;
    qsizetype shownBytes = 0;
    QList<QByteArray> lines = log.split('\n');
    if (lines.last().isEmpty())
        lines.removeLast(); // after the last line feed
    for (const QByteArray &line : lines) {
        if (shownBytes + line.size() > launcherLinesShown) {
            out += QStringLiteral("launcher: (%1 more bytes of its log; --launcher-log prints "
                                  "them all)\n")
                       .arg(log.size() - shownBytes);
            break;
        }
        shownBytes += line.size() + 1;
        out += QStringLiteral("launcher: ") + pluginSafe(QString::fromLocal8Bit(line))
            + QLatin1Char('\n');
    }
    return out;
}

} // namespace

QByteArray Result::perfdata() const
{
    QStringList data;
    const double connectBound = StatusTransfer::connectTimeoutMs / 1000.0;
    const double transferBound = StatusTransfer::transferTimeoutMs / 1000.0;
    // Warned at half of each bound, as the time finding does; critical at the bound.
    if (measures.seconds)
        data << QStringLiteral("time=%1s;%2;%3;0;%3")
                    .arg(seconds(*measures.seconds))
                    .arg(transferBound / 2)
                    .arg(transferBound);
    if (measures.connectSeconds)
        data << QStringLiteral("connect=%1s;%2;%3;0;%3")
                    .arg(seconds(*measures.connectSeconds))
                    .arg(connectBound / 2)
                    .arg(connectBound);
    if (measures.bodyBytes)
        data << QStringLiteral("size=%1B;;;0").arg(*measures.bodyBytes);
    if (measures.daysLeft)
        data << QStringLiteral("expiry_days=%1;%2:;%3:;0")
                    .arg(*measures.daysLeft)
                    .arg(options.warnDays)
                    .arg(options.criticalDays);
    return data.join(QLatin1Char(' ')).toUtf8();
}

QByteArray Result::statusLine() const
{
    const Level worst = level();
    QString what = players;
    if (worst != Level::Ok) {
        const auto first = std::find_if(findings.begin(), findings.end(),
            [worst](const Finding &finding) { return finding.level == worst; });
        what = summaryOf(*first);
        const auto faults = std::count_if(findings.begin(), findings.end(),
            [](const Finding &finding) { return finding.level != Level::Ok; });
        if (faults > 1)
            what += QStringLiteral(" (and %1 more below)").arg(faults - 1);
    }
    QByteArray line = QStringLiteral("%1 - %2: %3")
                          .arg(levelName(worst), pluginSafe(subject), pluginSafe(what))
                          .toUtf8();
    const QByteArray data = perfdata();
    if (!data.isEmpty())
        line += " | " + data;
    return line + '\n';
}

QByteArray Result::report() const
{
    QString out;
    for (const Finding &finding : findings)
        out += QStringLiteral("%1 %2: %3\n")
                   .arg(levelName(finding.level), finding.property, pluginSafe(finding.text));
    return statusLine() + out.toUtf8() + launcherLines(launcherLog).toUtf8();
}

Result unknown(const QString &subject, const QString &why)
{
    Result result;
    result.subject = subject;
    result.players = why;
    result.findings.append({ Level::Unknown, QStringLiteral("check"), why, why });
    return result;
}

Result checkBody(const QByteArray &body, const QString &subject)
{
    Result result;
    result.subject = subject;
    const std::string pagedata = body.toStdString();
    const Reading reading = readAsLauncher(pagedata);
    result.launcherLog = reading.log;
    result.measures.bodyBytes = qint64(pagedata.size());
    judgeBody(pagedata, reading, result);
    return result;
}

Result checkHost(const QString &url, const Options &options)
{
    Result result;
    result.subject = url;
    result.options = options;
    const QByteArray address = url.toUtf8();
    const Transfer t = fetch(address, Fetch::AsLauncher);
    if (t.result == CURLE_FAILED_INIT)
        return unknown(url, QStringLiteral("libcurl cannot start a transfer"));
    result.measures.seconds = double(t.totalUs) / 1e6;
    // Up to the end of the TLS handshake (of the connection, for plain
    // HTTP); a connection that never got there has no such time.
    const bool plain = QUrl(url).scheme().compare(QLatin1String("http"), Qt::CaseInsensitive) == 0;
    const curl_off_t connected = plain ? t.connectedAt : t.tlsDoneAt;
    if (connected > 0)
        result.measures.connectSeconds = double(connected) / 1e6;

    if (t.result != CURLE_OK) {
        LauncherLog log;
        MainWindow::LogFailure(t.result);
        result.launcherLog = log.bytes();
        result.players = QStringLiteral("players' launchers fail the check");
        judgeTime(t, result);
        if (t.result == CURLE_PEER_FAILED_VERIFICATION)
            judgeRefusedCertificate(address, t, result);
        else if (t.result == CURLE_SSL_CONNECT_ERROR)
            judgeHandshake(address, t, result);
        else if (t.result != CURLE_OPERATION_TIMEDOUT)
            result.findings.append({ Level::Critical, QStringLiteral("transfer"),
                QStringLiteral("players' launchers fail the check: %1").arg(t.error),
                QStringLiteral("the download fails: %1").arg(t.error) });
        return result;
    }

    const Reading reading = readAsLauncher(t.body);
    result.launcherLog = reading.log;
    result.measures.bodyBytes = qint64(t.body.size());
    judgeTime(t, result);
    judgeCertificate(address, t, options, result);
    judgeStatus(address, t, reading, result);
    judgeContentEncoding(t, reading, result);
    judgeBody(t.body, reading, result);
    return result;
}

} // namespace ManifestCheck
