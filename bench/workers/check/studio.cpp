// bench-check-library studio: the studio's orlenna-manifest check of the host, in
// process, through the call that its `check` command makes.
#include "worker.h"

#include "checkreport.h"
#include "manifestcheck.h"
#include "statustransfer.h"

#include <QCoreApplication>

namespace Worker {

int studioChecks(int argc, char *argv[], const Call &call)
{
    QCoreApplication app(argc, argv);
    const QString url = QString::fromLatin1(StatusTransfer::manifestUrl);
    const auto check = [&] {
        const ManifestCheck::Result result = ManifestCheck::checkHostOnce(url, {});
        if (result.level() != ManifestCheck::Level::Ok)
            fail("orlenna-manifest's check is not OK: "
                + ManifestCheck::report(result).toStdString());
    };
    check();
    report(Series { { "studio_check", timeRuns(call.count, check) } });
    return 0;
}

} // namespace Worker
