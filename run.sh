#!/usr/bin/env bash
# Installs what is missing, builds into build/ and starts the launcher.
set -euo pipefail
# The build tree also configures the test suite, whose tools must be there.
needs="build test"
source "$(dirname "$0")/tools/setup.sh"
setup
say "starting $build_dir/src/orlenna-launcher"
exec "$build_dir/src/orlenna-launcher" "$@"
