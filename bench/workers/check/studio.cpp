// bench-check-library studio: the studio's orlenna-manifest check of the host, in
// process, through the call that its `check` command makes: at every address
// of the host, or, with --address, at that one alone, as `check --address`
// makes it.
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
    ManifestCheck::Options options;
    options.address = call.address;
    qsizetype checked = 0;
    const auto check = [&] {
        const ManifestCheck::Result result = ManifestCheck::checkHostWithGlobalSetUp(url, options);
        if (result.level() != ManifestCheck::Level::Ok)
            fail("orlenna-manifest's check is not OK: "
                + ManifestCheck::report(result).toStdString());
        checked = result.addresses.size();
    };
    check();
    const std::vector<double> times = timeRuns(call.count, check);
    // The driver holds the figure to the number of addresses it asked for.
    report(Series { { "studio_check", times }, { "addresses_checked", { double(checked) } } });
    return 0;
}

} // namespace Worker
