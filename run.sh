#!/usr/bin/env bash
# Installs what is missing, builds into build/ and starts the launcher.
set -euo pipefail
# The launcher opens a window, which Qt cannot do without a display: it then
# aborts with advice about reinstalling. Said before anything is built. A
# platform chosen by hand (QT_QPA_PLATFORM=offscreen, say) is the caller's.
if [ -z "${QT_QPA_PLATFORM:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${DISPLAY:-}" ]; then
    echo "$0: no display (neither WAYLAND_DISPLAY nor DISPLAY is set): run it in a desktop session, or as 'xvfb-run ./run.sh'" >&2
    exit 1
fi
# Only what building and running the launcher needs: the test suite's tools
# are ./test.sh's to install, and its targets are left unbuilt.
needs="build run"
build_targets=orlenna-launcher
source "$(dirname "$0")/tools/setup.sh"
setup
say "starting $build_dir/src/orlenna-launcher"
exec "$build_dir/src/orlenna-launcher" "$@"
