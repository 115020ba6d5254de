// The file of a check's metrics, which node_exporter's textfile collector
// reads at any moment: replaced whole through the writer's file replacement
// (filereplacement.h), so the collector reads the old metrics or the new
// ones, never half of them or none; mode 0644 whatever the umask, as the
// collector runs as another user. The new file is written beside the old one
// under a hidden name that never ends in .prom, as the collector reads every
// *.prom file of its folder, dot-files too.
#pragma once

#include "writefailure.h"

#include <QByteArray>
#include <QString>

namespace MetricsFile {

ManifestWrite::Failure write(const QString &path, const QByteArray &bytes);

// Why `path` was not written, in a few words that name it.
QString message(const ManifestWrite::Failure &failure, const QString &path);

} // namespace MetricsFile
