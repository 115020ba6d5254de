#!/usr/bin/env bash
# Renders the README's pictures from the real launcher window, headless:
#
#   tools/screenshots.sh             docs/screenshot-game.png and
#                                    docs/screenshot-catalogue.png, the Linux build,
#                                    and docs/screenshot-game-2x.png, its game page
#                                    on a screen at scale 2
#   tools/screenshots.sh --windows   docs/screenshot-game-windows.png, the game page
#                                    of the Windows build (build-windows/, made by
#                                    ./windows.sh) under Wine on a virtual X server
set -euo pipefail
windows=false
case ${1:-} in
    --windows) windows=true ;;
    "") ;;
    *) echo "usage: $0 [--windows]" >&2; exit 2 ;;
esac

if ! $windows; then
    needs="build test"
    source "$(dirname "$0")/setup.sh"
    setup
    cmake --build "$build_dir" --target launcher-screenshot
    say "rendering the two pages into docs/"
    QT_QPA_PLATFORM=offscreen "$build_dir/tools/launcher-screenshot" \
        "$repo_dir/docs/screenshot-game.png" "$repo_dir/docs/screenshot-catalogue.png"
    say "rendering the game page at scale 2 into docs/"
    QT_QPA_PLATFORM=offscreen QT_SCALE_FACTOR=2 "$build_dir/tools/launcher-screenshot" \
        "$repo_dir/docs/screenshot-game-2x.png"
    exit 0
fi

build_dir=$(cd "$(dirname "$0")/.." && pwd)/build-windows
source "$(dirname "$0")/setup.sh"
if [ ! -x "$build_dir/tests/wine-run.sh" ]; then
    echo "$0: no Windows build tree with its tests in $build_dir: run ./windows.sh first" >&2
    exit 1
fi
install_missing "${packages_windows[@]}" xvfb xauth
cmake --build "$build_dir" --target launcher-screenshot
say "rendering the game page of the Windows build under Wine into docs/"
# The window is shown on the virtual X server, so it gets a Wine prefix of its
# own, whose Wine ends before the server does; Qt's Windows platform plugin
# draws it, as on Windows.
export LAUNCHER_WINEPREFIX=$build_dir/wineprefix-screenshot QT_QPA_PLATFORM=windows
xvfb-run -a bash -c '"$1" "$2" "$3" && WINEPREFIX=$LAUNCHER_WINEPREFIX wineserver --wait' - \
    "$build_dir/tests/wine-run.sh" "$build_dir/launcher-screenshot.exe" \
    "Z:$repo_dir/docs/screenshot-game-windows.png"
