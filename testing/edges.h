// One host name with several addresses, as players meet a host with an IPv4
// and an IPv6 address, or a CDN with several edges.
//
// testing/sandbox.sh's hosts file gives edges.orlenna.test the four loopback
// addresses of addresses(), and many-edges.orlenna.test the 33 of
// manyAddresses(). A ManifestServer started on such a list serves each
// address on LAUNCHER_TEST_PORT with its own behaviour, certificate and
// listening socket (pass the address to behave(), useCertificate(), listen()
// and release()), so one edge can serve another version, send another
// certificate or refuse connections while the others answer. The
// certificates edges, expired-edges, expiring-edges and untrusted-edges
// (testing/make-certs.sh) name both hosts.
//
// For test programs built for Linux: the lookup below is the system's
// resolver, as the launcher's libcurl uses it.
#pragma once

#include "fixtureprocess.h"

#include <QString>
#include <QStringList>

#include <netdb.h>
#include <sys/socket.h>

namespace Edges {

inline QString hostName()
{
    return QStringLiteral("edges.orlenna.test");
}

inline QStringList addresses()
{
    return { QStringLiteral("127.0.0.1"), QStringLiteral("::1"), QStringLiteral("127.0.0.2"),
        QStringLiteral("127.0.0.3") };
}

// The addresses that libcurl gives "localhost" itself, whatever the hosts
// file says: a server that players' launchers reach as localhost serves both.
inline QStringList localhostAddresses()
{
    return { QStringLiteral("127.0.0.1"), QStringLiteral("::1") };
}

inline QString manyHostName()
{
    return QStringLiteral("many-edges.orlenna.test");
}

inline QStringList manyAddresses()
{
    QStringList all;
    for (int last = 1; last <= 32; ++last)
        all << QStringLiteral("127.0.0.%1").arg(last);
    return all << QStringLiteral("::1");
}

// The manifest's address on `host` at the suite's server port.
inline QString manifestUrl(const QString &host = hostName())
{
    return QStringLiteral("https://%1:%2" LAUNCHER_MANIFEST_PATH)
        .arg(host)
        .arg(ManifestServer::port);
}

// An address as a URL or CURLOPT_RESOLVE writes it: IPv6 in brackets.
inline QString bracketed(const QString &address)
{
    return address.contains(QLatin1Char(':')) ? QLatin1Char('[') + address + QLatin1Char(']')
                                              : address;
}

// "host:port:address", which pins `host` to one address in CURLOPT_RESOLVE
// (curl --resolve) while TLS and HTTP keep the host name.
inline QByteArray pin(const QString &address, const QString &host = hostName())
{
    return QStringLiteral("%1:%2:%3")
        .arg(host)
        .arg(ManifestServer::port)
        .arg(bracketed(address))
        .toUtf8();
}

// Every address that a lookup of `host` returns, in the resolver's order,
// each once.
inline QStringList resolve(const QString &host)
{
    addrinfo hints {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    if (getaddrinfo(host.toUtf8().constData(), nullptr, &hints, &found) != 0)
        return {};
    QStringList all;
    for (const addrinfo *entry = found; entry; entry = entry->ai_next) {
        char text[NI_MAXHOST];
        if (getnameinfo(
                entry->ai_addr, entry->ai_addrlen, text, sizeof text, nullptr, 0, NI_NUMERICHOST)
                == 0
            && !all.contains(QString::fromLatin1(text)))
            all << QString::fromLatin1(text);
    }
    freeaddrinfo(found);
    return all;
}

// Why the names above do not have their addresses here, or an empty string
// when they do: outside testing/sandbox.sh the machine's own hosts file
// answers. Inside it, a lookup that returns other addresses is a fault of the
// fixture, which a test fails on (compare sorted(resolve(host)) with the list).
inline QString whyUnavailable()
{
    const QString outside = Sandbox::whyResolverNotSandboxed();
    if (!outside.isEmpty())
        return QStringLiteral("the host with several addresses is not set up, because ") + outside;
    return {};
}

inline QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

} // namespace Edges
