// A CDN in miniature made of real servers, each a process of its own in a
// folder of its own, on loopback addresses of the test's network namespace:
//
//   - Nginx: an nginx with the configuration the test writes, in the
//     foreground and in one process (no workers that drop privileges), as an
//     origin that serves a folder, a TLS edge, or a proxy_cache;
//   - Varnish: a varnishd with its own work folder (-n) and a VCL the test
//     writes, without a jail (-j none), so it reads as the test's user;
//   - Dnsmasq: a dnsmasq that answers A and AAAA records for a name from a
//     hosts file of the test's, on the address that the sandbox's
//     resolv.conf names, and asks nothing upstream.
//
// Each start() returns why the server did not come up (its own log), or an
// empty string; whyMissing() says which program this machine lacks.
#pragma once

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTcpSocket>
#include <QTest>

#include <pwd.h>
#include <unistd.h>

namespace WebCaches {

inline QString find(const QString &program)
{
    return QStandardPaths::findExecutable(program,
        { QStringLiteral("/usr/sbin"), QStringLiteral("/usr/bin"), QStringLiteral("/sbin"),
            QStringLiteral("/bin"), QStringLiteral("/usr/local/sbin") });
}

// Why `program` cannot be run here, in the words of a skip message, or an
// empty string.
inline QString whyMissing(const QString &program, const QString &package, const QString &unverified)
{
    if (!find(program).isEmpty())
        return {};
    return QStringLiteral("%1 is not installed (package %2; ./test.sh installs it), so %3 is "
                          "not verified")
        .arg(program, package, unverified);
}

inline bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return QDir().mkpath(QFileInfo(path).path()) && file.open(QIODevice::WriteOnly)
        && file.write(bytes) == bytes.size();
}

inline QString readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(file.readAll()) : QString();
}

// Once something accepts TCP connections at `address`:`port`, or the
// process has ended, or 30 s have passed.
inline bool awaitListening(const QProcess &process, const QString &address, int port)
{
    const QDeadlineTimer deadline(30000);
    while (!deadline.hasExpired() && process.state() == QProcess::Running) {
        QTcpSocket probe;
        probe.connectToHost(address, quint16(port));
        if (probe.waitForConnected(200))
            return true;
        QTest::qSleep(50);
    }
    return false;
}

// A server process that goes with the object.
class Server
{
public:
    Server() = default;
    Server(const Server &) = delete;
    Server &operator=(const Server &) = delete;
    ~Server() { stop(); }

    void stop()
    {
        if (process.state() == QProcess::NotRunning)
            return;
        process.terminate();
        if (!process.waitForFinished(10000))
            process.kill();
        process.waitForFinished(10000);
    }

protected:
    QString run(const QString &program, const QStringList &arguments, const QString &address,
        int port, const QString &log)
    {
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(program, arguments);
        if (!process.waitForStarted(10000))
            return QStringLiteral("%1 did not start: %2").arg(program, process.errorString());
        if (address.isEmpty() || awaitListening(process, address, port))
            return {};
        const QString said = QString::fromLocal8Bit(process.readAll());
        stop();
        return QStringLiteral("%1 does not listen on %2:%3: %4 %5")
            .arg(program, address)
            .arg(port)
            .arg(said + QString::fromLocal8Bit(process.readAll()), readFile(log));
    }

    QProcess process;
};

// nginx with `http` as the body of its http block.
class Nginx : public Server
{
public:
    // `address`:`port` is one it listens on, awaited before it is called up.
    QString start(const QString &dir, const QString &http, const QString &address, int port)
    {
        const QString config = QStringLiteral(R"(daemon off;
master_process off;
error_log %1/error.log;
pid %1/nginx.pid;
events { worker_connections 256; }
http {
    access_log off;
    client_body_temp_path %1/temp/body;
    proxy_temp_path %1/temp/proxy;
    fastcgi_temp_path %1/temp/fastcgi;
    uwsgi_temp_path %1/temp/uwsgi;
    scgi_temp_path %1/temp/scgi;
    types { application/json json; }
%2
}
)")
                                   .arg(dir, http);
        if (!writeFile(dir + QStringLiteral("/nginx.conf"), config.toUtf8())
            || !QDir(dir).mkpath(QStringLiteral("temp")))
            return QStringLiteral("cannot write nginx's configuration in %1").arg(dir);
        return run(find(QStringLiteral("nginx")),
            { QStringLiteral("-p"), dir, QStringLiteral("-e"), dir + QStringLiteral("/error.log"),
                QStringLiteral("-c"), dir + QStringLiteral("/nginx.conf") },
            address, port, dir + QStringLiteral("/error.log"));
    }
};

// varnishd in the foreground, with `vcl` (after its "vcl 4.1;" line).
class Varnish : public Server
{
public:
    QString start(const QString &dir, const QString &vcl, const QString &address, int port,
        const QStringList &parameters = {})
    {
        const QString file = dir + QStringLiteral("/default.vcl");
        if (!writeFile(file, QByteArrayLiteral("vcl 4.1;\n") + vcl.toUtf8()))
            return QStringLiteral("cannot write the VCL in %1").arg(dir);
        QStringList arguments { QStringLiteral("-F"), QStringLiteral("-j"), QStringLiteral("none"),
            QStringLiteral("-n"), dir + QStringLiteral("/work"), QStringLiteral("-f"), file,
            QStringLiteral("-a"), QStringLiteral("%1:%2").arg(address).arg(port),
            QStringLiteral("-s"), QStringLiteral("malloc,16m"),
            // No management port to find free: the test stops it by its process.
            QStringLiteral("-T"), QStringLiteral("none") };
        for (const QString &parameter : parameters)
            arguments << QStringLiteral("-p") << parameter;
        return run(find(QStringLiteral("varnishd")), arguments, address, port, {});
    }
};

// dnsmasq answering from `hosts` ("127.0.0.11 cdn.orlenna.test" lines) on
// port 53 of `address`.
class Dnsmasq : public Server
{
public:
    QString start(const QString &dir, const QString &address, const QString &hosts)
    {
        const QString file = dir + QStringLiteral("/hosts");
        if (!writeFile(file, hosts.toUtf8()))
            return QStringLiteral("cannot write dnsmasq's hosts file in %1").arg(dir);
        QStringList arguments { QStringLiteral("--keep-in-foreground"),
            QStringLiteral("--conf-file=/dev/null"), QStringLiteral("--no-resolv"),
            QStringLiteral("--no-hosts"), QStringLiteral("--no-poll"),
            QStringLiteral("--addn-hosts=") + file, QStringLiteral("--listen-address=") + address,
            QStringLiteral("--bind-interfaces"), QStringLiteral("--port=53"),
            QStringLiteral("--pid-file=") + dir + QStringLiteral("/dnsmasq.pid"),
            QStringLiteral("--log-facility=-") };
        // As root it would become "nobody", whom a user namespace may not
        // map: it stays the test's user.
        if (const passwd *user = ::getpwuid(::getuid()))
            arguments << QStringLiteral("--user=") + QString::fromLocal8Bit(user->pw_name);
        const QString error = run(find(QStringLiteral("dnsmasq")), arguments, {}, 0, {});
        if (!error.isEmpty())
            return error;
        // It is up once its log says so, or it has ended.
        const QDeadlineTimer deadline(30000);
        QByteArray said;
        while (!deadline.hasExpired() && !said.contains("started")) {
            if (process.state() != QProcess::Running)
                return QStringLiteral("dnsmasq ended: ") + QString::fromLocal8Bit(said);
            process.waitForReadyRead(200);
            said += process.readAll();
        }
        if (!said.contains("started"))
            return QStringLiteral("dnsmasq did not start: ") + QString::fromLocal8Bit(said);
        return {};
    }
};

} // namespace WebCaches
