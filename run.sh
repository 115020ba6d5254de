#!/usr/bin/env bash
# Installs what is missing, builds into build/ and starts the launcher.
set -euo pipefail
# Only what building and running the launcher needs: the test suite's tools
# are ./test.sh's to install, and its targets are left unbuilt.
needs="build run"
build_targets=orlenna-launcher
source "$(dirname "$0")/tools/setup.sh"
setup
say "starting $build_dir/src/orlenna-launcher"
exec "$build_dir/src/orlenna-launcher" "$@"
