// The requests of a check (checktransfer.h): the launcher's transfer and its
// two diagnostic kinds through libcurl, and the TLS probes through OpenSSL.
#include "checktransfer.h"

#include "checkreport.h"
#include "statustransfer.h"

#include <QDeadlineTimer>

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

namespace {

// A TCP connection to `address`:`port` within `timeoutMs`, or -1.
int connectWithin(const QByteArray &address, long port, int timeoutMs)
{
    addrinfo hints {};
    // Both flags rule out any lookup of names, so this getaddrinfo call only parses and cannot
    // hang on a resolver.
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    if (getaddrinfo(
            address.constData(), QByteArray::number(qlonglong(port)).constData(), &hints, &found)
        != 0)
        return -1;
    // Non-blocking, so that connect returns at once and poll can bound the wait.
    int fd = socket(found->ai_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd >= 0 && connect(fd, found->ai_addr, found->ai_addrlen) != 0) {
        pollfd wait { fd, POLLOUT, 0 };
        int error = 0;
        socklen_t length = sizeof error;
        // errno is tested first, before poll can change it. A failed connection also makes the
        // socket writable, so SO_ERROR has to say whether it was made; a time-out, where poll
        // returns 0, counts as a failure too.
        if (errno != EINPROGRESS || poll(&wait, 1, timeoutMs) != 1
            || getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) {
            close(fd);
            fd = -1;
        }
    }
    freeaddrinfo(found);
    if (fd >= 0) {
        // Back to blocking, so that SSL_connect can be one plain call; the socket's time-outs then
        // bound its reads and writes. 2500 ms becomes 2 s and 500000 µs. The caller passes at
        // least 1 ms, as a time-out of zero would mean none.
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        const timeval bound { timeoutMs / 1000, (timeoutMs % 1000) * 1000 };
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
        setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &bound, sizeof bound);
    }
    return fd;
}

enum class Security { Lowest, Default };

struct Handshake
{
    int version;
    QString cipher;
};

// Whether the host completes a handshake of `version`, at OpenSSL's lowest
// security level with every cipher allowed, or at its defaults (the
// launcher's); the handshake alone, no request.
std::optional<Handshake> handshake(const QByteArray &address, long port, const QString &host,
    int version, Security security, int timeoutMs)
{
    std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> context(
        SSL_CTX_new(TLS_client_method()), SSL_CTX_free);
    if (!context)
        return std::nullopt;
    if (security == Security::Lowest) {
        SSL_CTX_set_security_level(context.get(), 0);
        // This list covers TLS 1.2 and below; OpenSSL keeps the TLS 1.3 suites in a setting of
        // their own, which stays at its default.
        SSL_CTX_set_cipher_list(context.get(), "ALL:@SECLEVEL=0");
    }
    SSL_CTX_set_verify(context.get(), SSL_VERIFY_NONE, nullptr);
    // The same version as minimum and maximum leaves no other to negotiate, so success proves that
    // the host speaks this one. If OpenSSL refuses a bound, the version counts as not offered.
    if (SSL_CTX_set_min_proto_version(context.get(), version) != 1
        || SSL_CTX_set_max_proto_version(context.get(), version) != 1)
        return std::nullopt;
    const int fd = connectWithin(address, port, timeoutMs);
    if (fd < 0)
        return std::nullopt;
    std::optional<Handshake> made;
    if (SSL *ssl = SSL_new(context.get())) {
        // Server Name Indication names hosts, not addresses.
        const QByteArray name = host.toUtf8();
        in6_addr literal {};
        if (inet_pton(AF_INET, name.constData(), &literal) != 1
            && inet_pton(AF_INET6, name.constData(), &literal) != 1)
            SSL_set_tlsext_host_name(ssl, name.constData());
        SSL_set_fd(ssl, fd);
        if (SSL_connect(ssl) == 1) {
            // The cipher's name is read while the session still exists, since SSL_free below ends
            // it.
            made = Handshake { SSL_version(ssl), QString::fromLatin1(SSL_get_cipher_name(ssl)) };
            SSL_shutdown(ssl);
        }
        SSL_free(ssl);
    }
    // SSL_set_fd leaves the descriptor with the caller, so SSL_free does not close it and this
    // must, also when SSL_new failed.
    close(fd);
    // OpenSSL queues errors per thread; those of a refused handshake would otherwise still be
    // there for the next user of OpenSSL on this thread.
    ERR_clear_error();
    return made;
}

} // namespace

QList<TlsOffer> probeTls(const QByteArray &address, long port, const QString &host)
{
    QDeadlineTimer deadline(StatusTransfer::connectTimeoutMs);
    const auto within = [&] { return int(std::max<qint64>(1, deadline.remainingTime())); };
    QList<TlsOffer> offers;
    for (const int version : { TLS1_3_VERSION, TLS1_2_VERSION, TLS1_1_VERSION, TLS1_VERSION }) {
        if (address.isEmpty() || deadline.hasExpired())
            break;
        const auto made = handshake(address, port, host, version, Security::Lowest, within());
        if (!made)
            continue;
        TlsOffer offer { made->version, made->cipher };
        if (version >= TLS1_2_VERSION)
            offer.atDefaultLevel
                = handshake(address, port, host, version, Security::Default, within()).has_value();
        offers.append(offer);
    }
    return offers;
}

} // namespace ManifestCheck::detail
