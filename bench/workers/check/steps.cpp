// bench-check-library parts: the launcher's steps after the transfer alone, on a
// manifest of a given size: WriteCallback's appends in libcurl's pieces,
// StatusCheck::LogBody (its line dropped and written), ParseBody, VersionText.
#include "worker.h"

#include "manifestbody.h"
#include "statuscheck.h"
#include "statustransfer.h"

#include <QCoreApplication>
#include <QJsonObject>

namespace Worker {

int launcherSteps(int argc, char *argv[], const Call &call)
{
    QCoreApplication app(argc, argv);
    const QByteArray manifest = ManifestBody::ofSize(call.size);

    // The response buffer as WriteCallback fills it, in libcurl's 16 KiB pieces.
    const auto appendBody = [&] {
        std::string pagedata;
        constexpr qsizetype piece = 16384;
        for (qsizetype at = 0; at < manifest.size(); at += piece) {
            const qsizetype n = qMin(piece, manifest.size() - at);
            WriteCallback(
                const_cast<char *>(manifest.constData() + at), 1, std::size_t(n), &pagedata);
        }
    };
    const std::string pagedata = manifest.toStdString();
    const QJsonObject parsed = StatusCheck::ParseBody(pagedata);
    const auto logBody = [&] { StatusCheck::LogBody(pagedata); };
    const auto parse = [&] { StatusCheck::ParseBody(pagedata); };
    const auto versionText = [&] { StatusCheck::VersionText(parsed); };

    Series out;
    const auto measure = [&](const std::string &key, const std::function<void()> &step) {
        out[key] = timeRuns(call.count, step);
        out[key + ".peak_kb"] = { peakOf(step) };
    };
    measure("append", appendBody);
    dropMessages();
    measure("log_dropped", logBody);
    keepQtHandler();
    measure("log_written", logBody);
    measure("parse", parse);
    measure("version_text", versionText);
    report(out);
    return 0;
}

} // namespace Worker
