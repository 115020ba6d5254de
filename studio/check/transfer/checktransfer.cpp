// The requests of a check (checktransfer.h): the launcher's transfer and its
// two diagnostic kinds through libcurl, and the TLS probes through OpenSSL.
#include "checktransfer.h"

#include "statustransfer.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace ManifestCheck::detail {

namespace {

// The host and port of `url` as libcurl reads them: the host in its ASCII
// form, an IPv6 address without brackets.
struct Endpoint
{
    QByteArray host;
    long port = 0;
    bool numeric = false;
};

bool isNumeric(const QByteArray &host)
{
    in6_addr bytes {};
    return inet_pton(AF_INET, host.constData(), &bytes) == 1
        || inet_pton(AF_INET6, host.constData(), &bytes) == 1;
}

Endpoint endpointOf(const QByteArray &url)
{
    Endpoint endpoint;
    CURLU *parsed = curl_url();
    if (!parsed)
        return endpoint;
    if (curl_url_set(parsed, CURLUPART_URL, url.constData(), 0) == CURLUE_OK) {
        char *host = nullptr;
        char *port = nullptr;
        if (curl_url_get(parsed, CURLUPART_HOST, &host, CURLU_PUNYCODE) == CURLUE_OK) {
            endpoint.host = host;
            if (endpoint.host.startsWith('[') && endpoint.host.endsWith(']'))
                endpoint.host = endpoint.host.mid(1, endpoint.host.size() - 2);
            endpoint.numeric = isNumeric(endpoint.host);
        }
        if (curl_url_get(parsed, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK)
            endpoint.port = std::strtol(port, nullptr, 10);
        curl_free(host);
        curl_free(port);
    }
    curl_url_cleanup(parsed);
    return endpoint;
}

// A bound of the launcher's, or what is left of `deadline` when that is less.
long within(long bound, const QDeadlineTimer &deadline)
{
    if (deadline.isForever())
        return bound;
    return long(std::clamp<qint64>(deadline.remainingTime(), 1, bound));
}

// Every value of the header `name`, joined as one (Cache-Control may come
// in several); empty when there is none.
QString headerOf(CURL *handle, const char *name)
{
    QStringList values;
    curl_header *header = nullptr;
    for (std::size_t i = 0;
         curl_easy_header(handle, name, i, CURLH_HEADER, -1, &header) == CURLHE_OK; ++i) {
        values << QString::fromUtf8(header->value).trimmed();
        if (i + 1 >= header->amount)
            break;
    }
    return values.join(QStringLiteral(", "));
}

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

} // namespace

Transfer fetch(const Request &request)
{
    Transfer transfer;
    CURL *handle = curl_easy_init();
    if (!handle)
        return transfer;
    StatusTransfer::setOptions(handle, &transfer.body, request.url.constData());
    char error[CURL_ERROR_SIZE] = "";
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(handle, CURLOPT_CERTINFO, 1L);
    // Within the check's budget: these shorten the launcher's bounds, and
    // change nothing that is sent or verified.
    const long lookedUpMs = long(request.lookedUpUs / 1000);
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS,
        within(std::max(1L, StatusTransfer::connectTimeoutMs - lookedUpMs), request.deadline));
    curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS,
        within(std::max(1L, StatusTransfer::transferTimeoutMs - lookedUpMs), request.deadline));
    curl_slist *pinned = nullptr;
    const Endpoint endpoint = endpointOf(request.url);
    if (!request.address.isEmpty() && !endpoint.numeric) {
        // The host's name stays the URL's for TLS (its name indication and
        // the certificate's check) and for HTTP; only the address is chosen.
        pinned = curl_slist_append(nullptr,
            endpoint.host + ':' + QByteArray::number(qlonglong(endpoint.port)) + ':'
                + bracketed(request.address));
        curl_easy_setopt(handle, CURLOPT_RESOLVE, pinned);
    }
    // A private CA, for a staging host: a change of what is verified against,
    // which only an option of the tool asks for.
    const QByteArray caFile = QFile::encodeName(request.caFile);
    if (!caFile.isEmpty()) {
        curl_easy_setopt(handle, CURLOPT_CAINFO, caFile.constData());
        curl_easy_setopt(handle, CURLOPT_CAPATH, nullptr);
    }
    if (request.kind == Fetch::ChainOnly) {
        curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 0L);
        curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 0L);
        curl_easy_setopt(handle, CURLOPT_CONNECT_ONLY, 1L);
    } else if (request.kind == Fetch::WithUserAgent) {
        curl_easy_setopt(handle, CURLOPT_USERAGENT, "orlenna-manifest/" LAUNCHER_VERSION);
    }
    transfer.result = curl_easy_perform(handle);
    transfer.error = QString::fromUtf8(
        error[0] ? static_cast<const char *>(error) : curl_easy_strerror(transfer.result));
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
    transfer = afterLookup(std::move(transfer), request.lookedUpUs);
    transfer.chain = chainOf(handle);
    transfer.contentEncoding = headerOf(handle, "Content-Encoding");
    transfer.cacheControl = headerOf(handle, "Cache-Control");
    transfer.expires = headerOf(handle, "Expires");
    transfer.age = headerOf(handle, "Age");
    transfer.date = headerOf(handle, "Date");
    char *address = nullptr;
    if (curl_easy_getinfo(handle, CURLINFO_PRIMARY_IP, &address) == CURLE_OK && address)
        transfer.address = address;
    curl_easy_getinfo(handle, CURLINFO_PRIMARY_PORT, &transfer.port);
    curl_easy_getinfo(handle, CURLINFO_OS_ERRNO, &transfer.osErrno);
    curl_easy_cleanup(handle);
    curl_slist_free_all(pinned);
    if (transfer.address.isEmpty())
        transfer.address = request.address;
    if (transfer.port == 0)
        transfer.port = endpoint.port;
    return transfer;
}

namespace {

bool ipv6Works()
{
    const int fd = socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    close(fd);
    return true;
}

// The system resolver's answer, from a thread of its own: getaddrinfo has no
// time-out, so one that is still running at the deadline is left to end on
// its own, as libcurl's threaded resolver leaves it.
struct Lookup
{
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    QList<QByteArray> addresses; // none when the lookup failed
};

void lookUp(const std::shared_ptr<Lookup> &lookup, const QByteArray &host, int family)
{
    addrinfo hints {};
    hints.ai_family = family;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    const int status = getaddrinfo(host.constData(), nullptr, &hints, &found);
    QList<QByteArray> addresses;
    for (const addrinfo *entry = found; status == 0 && entry; entry = entry->ai_next) {
        char text[NI_MAXHOST];
        if (getnameinfo(
                entry->ai_addr, entry->ai_addrlen, text, sizeof text, nullptr, 0, NI_NUMERICHOST)
            == 0)
            addresses << QByteArray(text);
    }
    if (found)
        freeaddrinfo(found);
    const std::lock_guard<std::mutex> hold(lookup->mutex);
    lookup->addresses = addresses;
    lookup->finished = true;
    lookup->done.notify_all();
}

} // namespace

QList<QByteArray> resolve(const QByteArray &url, const QDeadlineTimer &deadline)
{
    const Endpoint endpoint = endpointOf(url);
    QList<QByteArray> addresses;
    const QByteArray host = endpoint.host.toLower();
    const bool v6 = ipv6Works();
    if (host.isEmpty())
        return addresses;
    if (endpoint.numeric) {
        addresses << endpoint.host;
    } else if (host == "localhost" || host.endsWith(".localhost")) {
        addresses << "127.0.0.1";
        if (v6)
            addresses << "::1";
    } else {
        const auto lookup = std::make_shared<Lookup>();
        std::thread(lookUp, lookup, endpoint.host, v6 ? AF_UNSPEC : AF_INET).detach();
        std::unique_lock<std::mutex> hold(lookup->mutex);
        const auto bound
            = std::chrono::milliseconds(within(StatusTransfer::connectTimeoutMs, deadline));
        if (lookup->done.wait_for(hold, bound, [&] { return lookup->finished; }))
            addresses = lookup->addresses;
    }
    return listedOnce(addresses);
}

namespace {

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
        SSL_CTX_set_cipher_list(context.get(), "ALL:@SECLEVEL=0");
    }
    SSL_CTX_set_verify(context.get(), SSL_VERIFY_NONE, nullptr);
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
        if (!isNumeric(name))
            SSL_set_tlsext_host_name(ssl, name.constData());
        SSL_set_fd(ssl, fd);
        if (SSL_connect(ssl) == 1) {
            made = Handshake { SSL_version(ssl), QString::fromLatin1(SSL_get_cipher_name(ssl)) };
            SSL_shutdown(ssl);
        }
        SSL_free(ssl);
    }
    close(fd);
    ERR_clear_error();
    return made;
}

// The cipher suites of every TLS version up to 1.2 that the IANA registry
// numbers in these ranges, and the signalling value of secure renegotiation.
QByteArray everySuite()
{
    QByteArray suites;
    const auto add = [&suites](int first, int last) {
        for (int suite = first; suite <= last; ++suite)
            suites.append(char(suite >> 8)).append(char(suite & 0xff));
    };
    add(0x0001, 0x00ff);
    add(0xc001, 0xc0ff);
    add(0xcca8, 0xccae);
    return suites;
}

QByteArray withLength(const QByteArray &bytes, int lengthBytes)
{
    QByteArray out;
    for (int shift = 8 * (lengthBytes - 1); shift >= 0; shift -= 8)
        out.append(char((bytes.size() >> shift) & 0xff));
    return out + bytes;
}

QByteArray extension(int type, const QByteArray &body)
{
    return QByteArray(1, char(type >> 8)) + char(type & 0xff) + withLength(body, 2);
}

QByteArray uint16s(std::initializer_list<int> values)
{
    QByteArray out;
    for (const int value : values)
        out.append(char(value >> 8)).append(char(value & 0xff));
    return out;
}

// A ClientHello of `version` that offers every cipher suite, the elliptic
// curves and the signature algorithms of the registry, written here rather
// than by this machine's TLS library, which may leave some out. Finite-field
// groups are not named, as OpenSSL names none before TLS 1.3: a host that
// knows them would otherwise pick one in place of its own DH parameters.
QByteArray clientHello(int version, const QByteArray &host)
{
    QByteArray body = uint16s({ version });
    body += QByteArray(32, '\x5a'); // the random, which no key comes from
    body += char(0); // no session to resume
    body += withLength(everySuite(), 2);
    body += QByteArray::fromHex("0100"); // no compression
    QByteArray extensions;
    if (!isNumeric(host))
        extensions += extension(0, withLength(char(0) + withLength(host, 2), 2));
    extensions += extension(10, withLength(uint16s({ 29, 23, 24, 25, 30 }), 2));
    extensions += extension(11, QByteArray::fromHex("0100"));
    extensions += extension(13,
        withLength(uint16s({ 0x0403, 0x0503, 0x0603, 0x0804, 0x0805, 0x0806, 0x0807, 0x0808, 0x0401,
                       0x0501, 0x0601, 0x0203, 0x0201, 0x0402, 0x0502, 0x0602 }),
            2));
    body += withLength(extensions, 2);
    const QByteArray handshake = char(1) + withLength(body, 3);
    return QByteArray::fromHex("160301") + withLength(handshake, 2);
}

bool readExactly(int fd, char *into, size_t size)
{
    while (size > 0) {
        const ssize_t got = ::read(fd, into, size);
        if (got <= 0)
            return false;
        into += got;
        size -= size_t(got);
    }
    return true;
}

// The cipher suite that the host picks from clientHello(`version`), from its
// ServerHello; nothing when it answers with an alert, another version or not
// at all. No handshake is finished and no request follows.
std::optional<int> suiteChosen(
    const QByteArray &address, long port, const QString &host, int version, int timeoutMs)
{
    const int fd = connectWithin(address, port, timeoutMs);
    if (fd < 0)
        return std::nullopt;
    const QByteArray hello = clientHello(version, host.toUtf8());
    std::optional<int> suite;
    unsigned char head[5];
    unsigned char start[6 + 32 + 1];
    if (::write(fd, hello.constData(), size_t(hello.size())) == hello.size()
        && readExactly(fd, reinterpret_cast<char *>(head), sizeof head) && head[0] == 22
        && ((head[3] << 8) | head[4]) >= int(sizeof start)
        && readExactly(fd, reinterpret_cast<char *>(start), sizeof start) && start[0] == 2
        && ((start[4] << 8) | start[5]) == version) {
        QByteArray rest(start[sizeof start - 1] + 2, Qt::Uninitialized);
        if (readExactly(fd, rest.data(), size_t(rest.size())))
            suite = (uchar(rest[rest.size() - 2]) << 8) | uchar(rest[rest.size() - 1]);
    }
    close(fd);
    return suite;
}

// OpenSSL's name of cipher suite `suite`, which it knows whether or not it
// allows it; the registry's number where it does not know it.
QString suiteName(int suite)
{
    const unsigned char bytes[2] = { uchar(suite >> 8), uchar(suite & 0xff) };
    std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> context(
        SSL_CTX_new(TLS_method()), SSL_CTX_free);
    std::unique_ptr<SSL, decltype(&SSL_free)> ssl(
        context ? SSL_new(context.get()) : nullptr, SSL_free);
    const SSL_CIPHER *cipher = ssl ? SSL_CIPHER_find(ssl.get(), bytes) : nullptr;
    ERR_clear_error();
    return cipher ? QString::fromLatin1(SSL_CIPHER_get_name(cipher))
                  : QStringLiteral("cipher suite 0x%1").arg(suite, 4, 16, QLatin1Char('0'));
}

// Whether the launcher's own settings on this machine (its OpenSSL's
// configuration) offer cipher `name` at `version`.
bool offeredByLauncher(const QString &name, int version)
{
    std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> context(
        SSL_CTX_new(TLS_client_method()), SSL_CTX_free);
    std::unique_ptr<SSL, decltype(&SSL_free)> ssl(
        context ? SSL_new(context.get()) : nullptr, SSL_free);
    bool offered = false;
    if (ssl && SSL_set_min_proto_version(ssl.get(), version) == 1
        && SSL_set_max_proto_version(ssl.get(), version) == 1) {
        STACK_OF(SSL_CIPHER) *ciphers = SSL_get1_supported_ciphers(ssl.get());
        for (int i = 0; ciphers && i < sk_SSL_CIPHER_num(ciphers); ++i)
            offered = offered
                || QLatin1String(SSL_CIPHER_get_name(sk_SSL_CIPHER_value(ciphers, i))) == name;
        sk_SSL_CIPHER_free(ciphers);
    }
    ERR_clear_error();
    return offered;
}

} // namespace

QList<TlsOffer> probeTls(
    const QByteArray &address, long port, const QString &host, const QDeadlineTimer &budget)
{
    const QDeadlineTimer deadline(within(StatusTransfer::connectTimeoutMs, budget));
    const auto left = [&] { return int(std::max<qint64>(1, deadline.remainingTime())); };
    QList<TlsOffer> offers;
    for (const int version : { TLS1_3_VERSION, TLS1_2_VERSION, TLS1_1_VERSION, TLS1_VERSION }) {
        if (address.isEmpty() || deadline.hasExpired())
            break;
        const auto made = handshake(address, port, host, version, Security::Lowest, left());
        if (!made) {
            // Perhaps something that this machine's TLS library refuses at
            // every setting: what the host would pick is learnt all the same.
            const auto suite = version == TLS1_3_VERSION
                ? std::nullopt
                : suiteChosen(address, port, host, version, left());
            if (suite)
                offers.append(TlsOffer { version, suiteName(*suite), false, true });
            continue;
        }
        TlsOffer offer { made->version, made->cipher };
        if (version >= TLS1_2_VERSION) {
            offer.atDefaultLevel
                = handshake(address, port, host, version, Security::Default, left()).has_value();
            offer.refusedHere = !offer.atDefaultLevel && !offeredByLauncher(made->cipher, version);
        }
        offers.append(offer);
    }
    return offers;
}

} // namespace ManifestCheck::detail
