#!/usr/bin/env bash
# Renders docs/screenshot-game.png and docs/screenshot-catalogue.png from the
# real launcher window, headless.
set -euo pipefail
needs="build test"
source "$(dirname "$0")/setup.sh"
setup
cmake --build "$build_dir" --target launcher-screenshot
say "rendering the two pages into docs/"
QT_QPA_PLATFORM=offscreen "$build_dir/tools/launcher-screenshot" \
    "$repo_dir/docs/screenshot-game.png" "$repo_dir/docs/screenshot-catalogue.png"
