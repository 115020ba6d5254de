#!/usr/bin/env bash
# Shared set-up of run.sh, test.sh and the other entry scripts: installs the
# Debian packages that are missing, then configures and builds into a build
# directory. Sourced, not run; callers set `needs` to the package groups they
# use and may set `build_dir`, `cmake_args` and `build_targets` (all targets
# when empty) first.
set -euo pipefail

repo_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir=${build_dir:-$repo_dir/build}
cmake_args=(${cmake_args[@]+"${cmake_args[@]}"})
build_targets=${build_targets:-}

# Package groups, by what needs them.
# The studio's tool also reads certificates with OpenSSL and JSON with nlohmann's parser.
packages_build=(g++ cmake ninja-build pkg-config qt6-base-dev libcurl4-openssl-dev ca-certificates
    libssl-dev nlohmann-json3-dev)
# Qt's Wayland plugin, with which a Wayland session draws the window (the
# package recommends it).
packages_run=(qt6-wayland)
# The suite also shows the launcher on X11 and under a headless weston, and
# reads it as a screen reader does: a D-Bus session and the AT-SPI bus and
# registry of its own, read with libatspi from Python, keys and clicks sent
# through the X server's XTEST extension. Each test runs in namespaces of its
# own (unshare, of util-linux), whose loopback interface ip (iproute2) brings
# up. The studio's tool is checked against real monitoring engines, web
# servers and caches (nginx, Varnish) and a real name server (dnsmasq, of
# dnsmasq-base: the program without a system service), each an instance of
# the test's own; it is also run by a real node_exporter's collector and read
# back from a real Prometheus, whose promtool lints its
# metrics and tests its alert rules. gnutls-serv (gnutls-bin) stands in for a
# host whose TLS this machine's Python cannot serve (a policy without DHE).
packages_test=(python3 openssl util-linux iproute2 fonts-dejavu-core xvfb xauth libx11-dev valgrind
    weston libweston-10-dev nagios4-core icinga2 nginx varnish dnsmasq-base prometheus
    prometheus-node-exporter gnutls-bin
    dbus-daemon at-spi2-core python3-gi gir1.2-atspi-2.0 python3-xlib
    python3-pil)
# cpack writes each package's bill of materials with Python; the package tests
# check it with CycloneDX's validator, which npm installs into the build tree
# (install_sbom_validator). systemd-analyze (systemd) verifies the studio
# tool's timer and service, whose check runs as another user through setpriv.
packages_package=(dpkg-dev fakeroot file lintian desktop-file-utils appstream diffoscope-minimal
    python3 nodejs npm systemd util-linux)
packages_bench=(curl jq)
packages_fuzz=(clang libclang-rt-14-dev)
# The Windows release (windows.sh): the cross compiler, Debian's sources and
# the tools to unpack them, the icon and installer tools, Wine to test,
# Liberation Sans, which stands in for Arial in the tests' Wine prefixes, and
# diffoscope to show how two builds of a package differ.
packages_windows=(g++-mingw-w64-x86-64-posix mingw-w64-tools qt6-base-dev-tools python3
    dpkg-dev xz-utils debian-archive-keyring icoutils nsis osslsigncode wine wine64
    unzip fonts-liberation diffoscope-minimal nodejs npm)

say() { printf '==> %s\n' "$*"; }

as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# Installed packages and the packages they provide, one name a line. A name
# that an installed package provides is there already: apt would not install
# it, and may refuse to (a Node.js build that brings its own npm conflicts
# with Debian's npm).
present_packages() {
    dpkg-query -W -f='${db:Status-Status} ${Package},${Provides}\n' 2>/dev/null \
        | sed -n 's/^installed //p' | tr ',' '\n' | sed 's/ *(.*//; s/^ *//; /^$/d' | sort -u
}

install_missing() {
    local wanted=("$@") missing=() p present
    present=$(present_packages)
    for p in "${wanted[@]}"; do
        grep -qxF -- "$p" <<<"$present" || missing+=("$p")
    done
    if [ ${#missing[@]} -eq 0 ]; then
        say "packages: all ${#wanted[@]} present"
        return
    fi
    say "installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    if ! as_root apt-get install -y --no-install-recommends "${missing[@]}"; then
        say "refreshing package lists and trying again"
        as_root apt-get update
        as_root apt-get install -y --no-install-recommends "${missing[@]}"
    fi
}

# Configures on every run, which CMake makes safe to repeat: a tree whose
# last configure failed is configured again, and test tools installed since
# are found. An existing tree keeps its settings (generator, build type, ports).
configure_and_build() {
    if [ ! -f "$build_dir/CMakeCache.txt" ]; then
        say "configuring $build_dir"
        cmake -S "$repo_dir" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
            ${cmake_args[@]+"${cmake_args[@]}"}
    else
        say "configuring $build_dir again"
        cmake "$build_dir" ${cmake_args[@]+"${cmake_args[@]}"} >/dev/null
    fi
    if [ -n "$build_targets" ]; then
        say "building $build_targets in $build_dir"
        cmake --build "$build_dir" --target $build_targets
    else
        say "building $build_dir"
        cmake --build "$build_dir"
    fi
}

# The package tests check the bills of materials with CycloneDX's validator,
# from the npm registry at the versions of its lock file, which configuring
# copies into the tree (not into a sanitized one, which makes no packages).
# Installed here, not by the build, and again only when the lock file
# changes. Where it cannot be had (no npm, no registry), the tests that need it
# skip and give the reason written to `unavailable`; everything else runs.
install_sbom_validator() {
    local dir=$build_dir/tests/sbom-validator why code
    [ -f "$dir/package-lock.json" ] || return 0
    if [ -f "$dir/node_modules/.package-lock.json" ] \
        && [ "$dir/node_modules/.package-lock.json" -nt "$dir/package-lock.json" ]; then
        rm -f "$dir/unavailable"
        return 0
    fi
    if ! command -v npm >/dev/null; then
        why="npm is not installed (packages nodejs and npm)"
    else
        say "installing the bill-of-materials validator (npm ci) into $dir"
        if npm ci --prefix "$dir" --omit=optional --ignore-scripts --no-audit --no-fund \
            --loglevel=error >"$dir/npm.log" 2>&1; then
            rm -f "$dir/unavailable"
            return 0
        fi
        code=$(sed -n -E 's/^npm (ERR!|error) code (.*)/\2/p' "$dir/npm.log" | head -n 1)
        why="npm ci could not install it from the npm registry (${code:-see $dir/npm.log})"
    fi
    printf '%s\n' "$why" >"$dir/unavailable"
    say "WARNING: no bill-of-materials validator: $why; the tests that need it will skip"
}

setup() {
    local group list all=()
    for group in ${needs:-build}; do
        list="packages_${group}[@]"
        all+=("${!list}")
    done
    install_missing "${all[@]}"
    configure_and_build
    case " ${needs:-build} " in
        *" package "* | *" windows "*) install_sbom_validator ;;
    esac
}
