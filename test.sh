#!/usr/bin/env bash
# Installs what is missing, builds into build/ and runs the whole test suite
# headless through CTest. Exits non-zero when any test fails.
set -euo pipefail
needs="build test"
source "$(dirname "$0")/tools/setup.sh"
setup
say "running the test suite"
ctest --test-dir "$build_dir" --output-on-failure -j "$(nproc)"
