#!/usr/bin/env bash
# The Windows release, cross-built on Debian 12: installs what is missing,
# builds the Windows SDK (Qt and libcurl from Debian's sources) unless its
# cache holds it, cross-builds the launcher into build-windows/ and makes
#   build-windows/orlenna-launcher-<version>-win64.zip   the portable folder
#   build-windows/orlenna-launcher-<version>-win64.exe   the installer
#   build-windows/orlenna-launcher-<version>-win64-source.tar.gz
#                         what they were built from, to publish beside them
#   build-windows/third-party/components.json   which component is in which file
#
#   ./windows.sh [-D<setting>=<value>...]          build and package
#   ./windows.sh --test [-D<setting>=<value>...]   the same, then the tests under Wine
#
# Settings are those of the Linux build, e.g.
#   ./windows.sh -DLAUNCHER_STATUS_HOST=status.orlenna-games.com
# A setting that the Windows build does not use, or that does not reach its
# build tree, stops it. Its last lines name the status host of the packages,
# and say plainly when that is a placeholder.
set -euo pipefail

repo_dir=$(cd "$(dirname "$0")" && pwd)
run_tests=false
settings=()
for arg in "$@"; do
    case $arg in
        --test) run_tests=true ;;
        -D*) settings+=("$arg") ;;
        *) echo "usage: $0 [--test] [-D<setting>=<value>...]" >&2; exit 2 ;;
    esac
done

# The build tree configures the test suite too, whose tools must be there.
needs="build windows test"
build_dir=$repo_dir/build-windows
source "$repo_dir/tools/setup.sh"

all=()
for group in $needs; do
    list="packages_${group}[@]"
    all+=("${!list}")
done
install_missing "${all[@]}"

sdk=$("$repo_dir/tools/windows-sdk.sh")
# A tree configured against another SDK (an older recipe) would keep finding
# that one's Qt and libcurl: forget where the packages were found, keep the
# settings.
forget=()
if [ -f "$build_dir/CMakeCache.txt" ] \
    && ! grep -qxF "LAUNCHER_WINDOWS_SDK:PATH=$sdk" "$build_dir/CMakeCache.txt"; then
    say "the Windows SDK has changed: finding its packages again in $build_dir"
    forget=(-U '*_DIR')
fi
# CMake names a -D that the configure did not read ("Manually-specified
# variables were not used by the project"), but only when the setting is new
# to the cache or changes its value: a misspelt name given again would pass.
# So each setting given here goes in afresh (-U, then -D), and the configure
# step's report is kept.
fresh_settings=()
for setting in ${settings[@]+"${settings[@]}"}; do
    name=${setting#-D}
    name=${name%%=*}
    fresh_settings+=(-U "${name%%:*}" "$setting")
done
cmake_args=(
    ${forget[@]+"${forget[@]}"}
    -DCMAKE_TOOLCHAIN_FILE="$repo_dir/cmake/mingw-w64-x86_64.cmake"
    -DLAUNCHER_WINDOWS_SDK="$sdk"
    -DCMAKE_BUILD_TYPE=Release
    ${fresh_settings[@]+"${fresh_settings[@]}"}
)
mkdir -p "$build_dir"
errors_log=$build_dir/windows-sh-stderr.log
{ configure_and_build 2>&1 1>&3 3>&- | tee "$errors_log" >&2; } 3>&1
if $run_tests; then
    install_sbom_validator
fi
unused=$(awk '/Manually-specified variables were not used by the project:/ { report = 1; next }
    report && /^    [^ ]/ { print $1; next }
    report && !/^ *$/ { report = 0 }' "$errors_log")

# Every setting given here must be one that the configure used, and what the
# tree now holds: a misspelt one, or one that did not reach the configure
# step, would leave the default in the release (the placeholder host). The
# last value given for a name counts; CMake stores PATH and FILEPATH values
# as absolute paths.
declare -A given=()
for setting in ${settings[@]+"${settings[@]}"}; do
    name=${setting#-D}
    name=${name%%=*}
    given[${name%%:*}]=${setting#*=}
done
unheld=0
for name in "${!given[@]}"; do
    if grep -qxF -- "$name" <<<"$unused"; then
        echo "error: -D$name=${given[$name]} is no setting of the Windows build: CMake did" \
            "not use it (a misspelt name, or a setting of the Linux build only)" >&2
        unheld=$((unheld + 1))
        continue
    fi
    value=${given[$name]}
    entry=$(awk -v key="$name:" 'index($0, key) == 1 && substr($0, length(key) + 1) ~ /^[A-Z]+=/' \
        "$build_dir/CMakeCache.txt")
    held=${entry#*=}
    case ${entry%%=*} in
        *:PATH | *:FILEPATH) [ "$held" = "$value" ] || value=$(realpath -m -- "$value") ;;
    esac
    if [ -z "$entry" ] || [ "$held" != "$value" ]; then
        echo "error: -D$name=${given[$name]} did not reach $build_dir: its CMakeCache.txt" \
            "holds ${entry:-no $name}" >&2
        unheld=$((unheld + 1))
    fi
done
[ "$unheld" -eq 0 ] || exit 1

say "making the zip and the installer"
(cd "$build_dir" && cpack -B "$build_dir" >"$build_dir/cpack.log" 2>&1) || {
    tail -n 30 "$build_dir/cpack.log" >&2
    exit 1
}
grep -E 'package: .* generated|source archive: .* written|Signed:' "$build_dir/cpack.log" |
    sed -e 's/^CPack: -\{0,1\} */    /' -e 's/^-- - */    /' >&2
# The last word, whatever follows, is the status host the packages read, and
# plainly so when it is a placeholder.
packages=$(sed -n 's/^CPack: - package: \(.*\) generated\.$/\1/p' "$build_dir/cpack.log" | paste -sd ';')
host=$(sed -n 's/^LAUNCHER_STATUS_HOST:[A-Z]*=//p' "$build_dir/CMakeCache.txt")
trap 'cmake "-DCPACK_LAUNCHER_STATUS_HOST=$host" "-DCPACK_PACKAGE_FILES=$packages" \
    -P "$repo_dir/packaging/notice.cmake"' EXIT

if $run_tests; then
    say "running the test suite under Wine"
    ctest --test-dir "$build_dir" --output-on-failure -j "$(nproc)"
fi
