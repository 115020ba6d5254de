// The findings on what a check is pointed at, before any request: a URL of
// another path than the one players' launchers fetch, and a build of the
// tool made for the placeholder host.
#pragma once

#include "checkdata.h"

#include <QUrl>

#include <optional>

namespace ManifestCheck::detail {

// Players' launchers fetch one path of their host. Another one is checked
// all the same, but named: its answer says nothing of what players read,
// and a service watching it would stay green whatever they meet.
std::optional<Finding> judgePath(const QUrl &url);

// The whole check of a build made for the placeholder host, which never
// resolves: `url` is that host's manifest.
Result placeholderBuild(const QString &url, const Options &options);

} // namespace ManifestCheck::detail
