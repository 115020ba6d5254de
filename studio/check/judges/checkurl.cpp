// The findings on what a check is pointed at (checkurl.h).
#include "checkurl.h"

#include "statustransfer.h"

namespace ManifestCheck::detail {

// A WARNING, not a CRITICAL: the fault is the check's address, not the
// players' host.
std::optional<Finding> judgePath(const QUrl &url)
{
    const QString launchers = QLatin1String(StatusTransfer::manifestPath);
    // What libcurl asks the host for: the path ("/" for none) and the query.
    QString asked = url.toString(
        QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemoveFragment | QUrl::FullyEncoded);
    if (asked == launchers)
        return std::nullopt;
    if (!asked.startsWith(QLatin1Char('/')))
        asked.prepend(QLatin1Char('/'));
    QUrl fetched = url.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment);
    fetched.setPath(launchers);
    return Finding { Level::Warning, QStringLiteral("URL"),
        QStringLiteral("players' launchers fetch %1, not %2: this check reads an address that no "
                       "launcher reads, and its verdict is not what players meet; check %3")
            .arg(launchers, asked, fetched.toString(QUrl::FullyEncoded)),
        QStringLiteral("no launcher fetches %1 (they fetch %2)").arg(asked, launchers) };
}

Result placeholderBuild(const QString &url, const Options &options)
{
    Result result;
    result.subject = url;
    result.options = options;
    result.players = QStringLiteral("players' launchers fail the check");
    result.findings.append({ Level::Critical, QStringLiteral("build"),
        QStringLiteral("this build is made for the placeholder host %1, which never "
                       "resolves, so every launcher of this build fails its check; build the "
                       "launcher and this tool with -DLAUNCHER_STATUS_HOST=<your host>, or "
                       "give the URL to check")
            .arg(QLatin1String(StatusTransfer::manifestHost)),
        QStringLiteral("this build is made for the placeholder host %1")
            .arg(QLatin1String(StatusTransfer::manifestHost)) });
    return result;
}

} // namespace ManifestCheck::detail
