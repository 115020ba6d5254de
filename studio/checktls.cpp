// The TLS probes (checktls.h): a handshake of each version alone, over a
// connection of its own to the address the launcher's transfer reached.
#include "checktls.h"

#include "checkreport.h"
#include "statustransfer.h"

#include <QDeadlineTimer>
#include <QStringList>
#include <QUrl>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <optional>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace ManifestCheck::detail {

namespace {

struct Offer
{
    int version;
    QString cipher;
};

// Maps an OpenSSL protocol number to the name that the findings print. The four cases are the
// versions that probeTls tries, and any other number falls through to the last return.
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

} // namespace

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

} // namespace ManifestCheck::detail
