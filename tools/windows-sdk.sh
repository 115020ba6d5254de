#!/usr/bin/env bash
# Builds the Windows SDK that the Windows launcher is cross-built against:
# Qt (Core, Gui, Widgets, and Test and Network for the test suite) and
# libcurl with Schannel, both from Debian's own source packages, with
# Debian's patches, for x86_64-w64-mingw32.
#
#   tools/windows-sdk.sh            build it unless the cache holds it; print its path last
#   tools/windows-sdk.sh --path     print the path it has or would have, build nothing
#
# Besides Qt and libcurl the SDK keeps, under third-party/, what the release's
# notices and source archive are made from once the build folders are gone:
#   sources/                   the Debian source packages as fetched (.dsc,
#                              original and Debian tarballs)
#   qt6-base/, curl/           debian/copyright, the licence texts, Qt's
#                              qt_attribution.json files and the licence
#                              files they name, as in the unpacked sources
#   qt6-base/dll-sources.txt   for each DLL of the Qt build, the files of
#                              Qt's source tree that went into it (its
#                              objects' sources and everything they
#                              included), from the build's ninja files
#
# The SDK lives outside the clone, in $LAUNCHER_SDK_CACHE (default
# ~/.cache/orlenna-launcher), in a folder named after a hash of its recipe:
# this script and the toolchain file. A changed recipe builds a new SDK; an
# unchanged one is reused by every clone on the machine. A folder counts only
# once its build finished (it then holds sdk-info.txt). Needs the packages of
# windows.sh's set-up; builds as any user (sources come through a private apt
# configuration, so the machine's apt sources are not touched).
set -euo pipefail

repo_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
toolchain=$repo_dir/cmake/mingw-w64-x86_64.cmake
cache_root=${LAUNCHER_SDK_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/orlenna-launcher}
recipe_key=$(cat "${BASH_SOURCE[0]}" "$toolchain" | sha256sum | cut -c1-16)
sdk_dir=$cache_root/windows-sdk-$recipe_key
work_dir=$cache_root/work-$recipe_key
jobs=${LAUNCHER_SDK_JOBS:-$(nproc)}

# Debian source packages, by name; apt picks bookworm's current version.
qt_source=qt6-base
curl_source=curl

say() { printf '==> %s\n' "$*" >&2; }

if [ "${1:-}" = --path ]; then
    echo "$sdk_dir"
    exit 0
fi

# Runs a long step with its whole output in a log file; prints ninja's
# progress every tenth of the way, and the log's tail when the step fails.
# Everything it prints goes to standard error: standard output carries only
# the SDK's path, for the caller.
run_logged() {
    local what=$1 log=$2
    shift 2
    say "$what (log: $log)"
    local start=$SECONDS
    if ! "$@" 2>&1 | tee "$log" | awk -v what="$what" '
            match($0, /^\[[0-9]+\/[0-9]+\]/) {
                split(substr($0, 2, RLENGTH - 2), n, "/")
                step = int(10 * n[1] / n[2])
                if (step > shown) { shown = step; printf "    %s: %d%% (%d of %d steps)\n", what, 10 * step, n[1], n[2]; fflush() }
            }' >&2; then
        say "$what failed; the end of its log:"
        tail -n 40 "$log" >&2
        exit 1
    fi
    say "$what: done in $((SECONDS - start)) s"
}

# Fetches a Debian source package into $work_dir/src and unpacks it with its
# patches applied; prints the unpacked folder.
fetch_source() {
    local name=$1 apt_dir=$work_dir/apt
    mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$work_dir/src"
    local keyring=/usr/share/keyrings/debian-archive-keyring.gpg
    # The security archive too: libcurl and Qt ship with their security fixes.
    cat >"$apt_dir/sources.list" <<EOF
deb-src [signed-by=$keyring] $mirror bookworm main
deb-src [signed-by=$keyring] $mirror bookworm-updates main
deb-src [signed-by=$keyring] $security bookworm-security main
EOF
    local apt_opts=(-o Dir::Etc::SourceList="$apt_dir/sources.list" -o Dir::Etc::SourceParts=-
        -o Dir::State::Lists="$apt_dir/lists" -o Dir::Cache="$apt_dir/cache"
        -o Debug::NoLocking=1 -o APT::Sandbox::User="$(id -un)" -qq)
    if [ ! -f "$apt_dir/lists/.updated" ]; then
        say "fetching Debian's source package lists from $mirror and $security"
        apt-get "${apt_opts[@]}" update >&2
        touch "$apt_dir/lists/.updated"
    fi
    local dir
    dir=$(find "$work_dir/src" -mindepth 1 -maxdepth 1 -type d -name "$name-*" | head -n 1)
    if [ -z "$dir" ]; then
        say "fetching the Debian source of $name"
        (cd "$work_dir/src" && apt-get "${apt_opts[@]}" source --download-only "$name" >&2)
        local dsc
        dsc=$(ls "$work_dir/src/${name}_"*.dsc | head -n 1)
        say "unpacking $(basename "$dsc") with Debian's patches"
        (cd "$work_dir/src" && dpkg-source --no-check -x "$dsc" >"$work_dir/unpack-$name.log")
        dir=$(find "$work_dir/src" -mindepth 1 -maxdepth 1 -type d -name "$name-*" | head -n 1)
    fi
    echo "$dir"
}

# The machine's apt source files: the list file and the parts folder that
# apt itself reads (apt-config), with their one-line and deb822 forms.
apt_source_files() {
    local list parts
    eval "$(apt-config shell list Dir::Etc::SourceList/f parts Dir::Etc::SourceParts/d)"
    printf '%s\n' "$list" "${parts%/}"/*.list "${parts%/}"/*.sources
}

# The address of a Debian archive (debian, debian-security) that the
# machine's apt sources use; empty when none names one. Commented-out lines
# do not count.
debian_archive_in() {
    local name=$1 uri
    shift
    uri=$(cat -- "$@" 2>/dev/null | grep -v '^[[:space:]]*#' |
        grep -oE "https?://[^[:space:]]+/$name/?([[:space:]]|\$)" | head -n 1 || true)
    uri=${uri%%[[:space:]]*}
    echo "${uri%/}"
}

# Sets mirror and security to the Debian archives of the machine's apt
# sources, or stops: a guessed mirror would hide a machine whose apt sources
# are not what its owner thinks.
find_debian_archives() {
    local files=()
    mapfile -t files < <(apt_source_files)
    mirror=$(debian_archive_in debian "${files[@]}")
    security=$(debian_archive_in debian-security "${files[@]}")
    if [ -n "$mirror" ] && [ -n "$security" ]; then
        return
    fi
    say "cannot fetch the SDK's sources: the machine's apt sources name no Debian archive"
    [ -n "$mirror" ] || say "    no http(s) address ending in /debian (e.g. http://deb.debian.org/debian)"
    [ -n "$security" ] || say "    no http(s) address ending in /debian-security (e.g. http://deb.debian.org/debian-security)"
    say "    looked in: $(printf '%s ' "${files[@]}")"
    say "add bookworm's main and security archives to the apt sources (see sources.list(5)) and run again"
    exit 1
}

# No path of this machine may end up in the DLLs (__FILE__ of the sources
# and of mingw-w64's headers, which assertions carry): map them away.
prefix_map="-ffile-prefix-map=$work_dir=. -ffile-prefix-map=/usr/x86_64-w64-mingw32/=mingw-w64/"

build_qt() {
    local src=$1 build=$work_dir/build-qt
    rm -rf "$build"
    run_logged "configuring Qt (about 1-2 minutes)" "$work_dir/qt-configure.log" \
        cmake -S "$src" -B "$build" -G Ninja \
        -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
        -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_INSTALL_PREFIX="$sdk_dir" \
        -DCMAKE_C_FLAGS="$prefix_map" -DCMAKE_CXX_FLAGS="$prefix_map" \
        -DQT_HOST_PATH=/usr \
        -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
        -DBUILD_SHARED_LIBS=ON \
        -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF \
        -DFEATURE_sql=OFF -DFEATURE_dbus=OFF \
        -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF -DFEATURE_printsupport=OFF \
        -DFEATURE_opengl=OFF -DFEATURE_vulkan=OFF -DFEATURE_icu=OFF \
        -DFEATURE_zstd=OFF -DFEATURE_glib=OFF \
        -DFEATURE_tabletevent=OFF -DFEATURE_dynamicgl=OFF \
        -DFEATURE_system_zlib=OFF -DFEATURE_system_pcre2=OFF -DFEATURE_system_png=OFF \
        -DFEATURE_system_jpeg=OFF -DFEATURE_system_freetype=OFF \
        -DFEATURE_system_harfbuzz=OFF -DFEATURE_system_doubleconversion=OFF
    run_logged "building Qt with $jobs jobs (about 9 minutes at 16 jobs)" "$work_dir/qt-build.log" \
        cmake --build "$build" --parallel "$jobs"
    run_logged "installing Qt" "$work_dir/qt-install.log" cmake --install "$build"
}

build_curl() {
    local src=$1 build=$work_dir/build-curl
    rm -rf "$build"
    # Schannel is Windows' own TLS with its own trust store. curl would
    # otherwise look for a CA bundle on the build machine and compile that
    # Linux path into the DLL.
    run_logged "configuring libcurl (about 2 minutes)" "$work_dir/curl-configure.log" \
        cmake -S "$src" -B "$build" -G Ninja \
        -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
        -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_INSTALL_PREFIX="$sdk_dir" \
        -DCMAKE_C_FLAGS="$prefix_map" \
        -DBUILD_SHARED_LIBS=ON -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF \
        -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF \
        -DCURL_CA_BUNDLE=none -DCURL_CA_PATH=none \
        -DCURL_USE_LIBSSH2=OFF -DUSE_LIBIDN2=OFF -DUSE_NGHTTP2=OFF \
        -DCURL_ZLIB=OFF -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF \
        -DCURL_DISABLE_LDAP=ON -DENABLE_MANUAL=OFF
    run_logged "building libcurl" "$work_dir/curl-build.log" \
        cmake --build "$build" --parallel "$jobs"
    run_logged "installing libcurl" "$work_dir/curl-install.log" cmake --install "$build"
}

# Keeps a source package's files as apt fetched them: the .dsc and the
# tarballs (and signatures) it names.
keep_source_package() {
    local name=$1 dest=$sdk_dir/third-party/sources
    mkdir -p "$dest"
    find "$work_dir/src" -maxdepth 1 -type f -name "${name}_*" -exec cp -p -t "$dest" {} +
}

# Copies the files that the notices are made from out of an unpacked source
# tree into the SDK, under the same relative paths: debian/copyright, the
# named licence files, every qt_attribution.json and the licence files each
# names (LicenseFile, LicenseFiles, CopyrightFile, relative to its folder).
keep_notice_sources() {
    local src=$1 dest=$2
    shift 2
    python3 - "$src" "$dest" "$@" <<'EOF'
import glob, json, os, shutil, sys

src, dest, *named = sys.argv[1:]
keep = set()
for pattern in named:
    keep.update(os.path.relpath(p, src) for p in glob.glob(os.path.join(src, pattern)))
for path in glob.glob(os.path.join(src, "**", "qt_attribution.json"), recursive=True):
    rel = os.path.relpath(path, src)
    keep.add(rel)
    with open(path, encoding="utf-8") as f:
        # Qt's files hold line breaks inside their strings.
        data = json.load(f, strict=False)
    for entry in data if isinstance(data, list) else [data]:
        files = list(entry.get("LicenseFiles", []))
        files += [entry[key] for key in ("LicenseFile", "CopyrightFile") if key in entry]
        for name in files:
            licence = os.path.normpath(os.path.join(os.path.dirname(rel), name))
            if os.path.isfile(os.path.join(src, licence)):
                keep.add(licence)
for rel in sorted(keep):
    os.makedirs(os.path.join(dest, os.path.dirname(rel)), exist_ok=True)
    shutil.copy2(os.path.join(src, rel), os.path.join(dest, rel))
EOF
}

# Writes, for each DLL that the Qt build links, the files of Qt's source
# tree it is made of: the sources of its objects and of the static
# libraries linked into it, and every file these objects included (ninja's
# dependency log). Another DLL it links against, or its import library, is
# not followed. One "<DLL>\t<source>" line each, both relative (the DLL as
# in the build and install trees), sorted.
record_dll_sources() {
    local build=$1 src=$2 out=$3
    python3 - "$build" "$src" "$out" <<'EOF'
import os, subprocess, sys

build, src, out = (os.path.realpath(p) for p in sys.argv[1:])

def ninja(*args):
    return subprocess.run(["ninja", "-C", build, "-t", *args], check=True,
                          capture_output=True, text=True).stdout

rule_of = {}
for line in ninja("targets", "all").splitlines():
    target, _, rule = line.rpartition(": ")
    rule_of[target] = rule

included = {}
current = None
for line in ninja("deps").splitlines():
    if line and not line[0].isspace():
        current = line.split(": #deps", 1)[0]
        included[current] = []
    elif line.strip() and current is not None:
        included[current].append(line.strip())

def inputs_of(targets):
    """Explicit and implicit inputs of each target's edge."""
    result = {}
    targets = list(targets)
    for start in range(0, len(targets), 400):
        current, section = None, None
        for line in ninja("query", *targets[start:start + 400]).splitlines():
            if not line.startswith(" "):
                current, section = line.rstrip(":"), None
                result[current] = []
            elif line.startswith("  ") and not line.startswith("    "):
                section = line.strip().split(":")[0]
            elif section == "input":
                name = line.strip()
                if name.startswith("|| ") or name.startswith("|@ "):
                    continue
                result[current].append(name.removeprefix("| "))
    return result

def linked(rule):
    return "SHARED_LIBRARY_LINKER" in rule or "MODULE_LIBRARY_LINKER" in rule

def source_relative(path):
    path = os.path.realpath(os.path.join(build, path))
    if path.startswith(src + os.sep):
        return os.path.relpath(path, src)
    return None

lines = set()
dlls = sorted(t for t, r in rule_of.items() if t.endswith(".dll") and linked(r))
for dll in dlls:
    seen, files, todo = {dll}, set(), [dll]
    while todo:
        found = inputs_of(todo)
        todo = []
        for target, inputs in found.items():
            for name in inputs + included.get(target, []):
                rule = rule_of.get(name)
                if rule is None:
                    rel = source_relative(name)
                    if rel:
                        files.add(rel)
                elif name not in seen and not linked(rule) and ("COMPILER" in rule or "STATIC_LIBRARY" in rule):
                    seen.add(name)
                    todo.append(name)
    lines.update(f"{dll}\t{f}" for f in files)

with open(out, "w", encoding="utf-8") as f:
    f.writelines(line + "\n" for line in sorted(lines))
if not dlls:
    sys.exit("no DLLs in the build's ninja files")
EOF
}

main() {
    if [ -f "$sdk_dir/sdk-info.txt" ]; then
        say "Windows SDK: reusing $sdk_dir"
        echo "$sdk_dir"
        return
    fi
    mkdir -p "$cache_root"
    # One build per recipe at a time, also across clones.
    exec 9>"$cache_root/windows-sdk-$recipe_key.lock"
    flock 9
    if [ -f "$sdk_dir/sdk-info.txt" ]; then
        echo "$sdk_dir"
        return
    fi
    local mirror security
    find_debian_archives
    say "building the Windows SDK into $sdk_dir ($jobs jobs; about 10 minutes at 16 jobs, 100 at 2)"
    local start=$SECONDS
    rm -rf "$sdk_dir"
    mkdir -p "$work_dir"
    local qt_src curl_src
    qt_src=$(fetch_source "$qt_source")
    curl_src=$(fetch_source "$curl_source")
    # libcurl's configure step is mostly serial checks: it runs beside Qt's
    # build.
    build_curl "$curl_src" &
    local curl_job=$!
    build_qt "$qt_src"
    if ! wait "$curl_job"; then
        say "the libcurl build failed"
        exit 1
    fi
    say "keeping the sources and what the notices are made from"
    keep_source_package "$qt_source"
    keep_source_package "$curl_source"
    keep_notice_sources "$qt_src" "$sdk_dir/third-party/$qt_source" debian/copyright 'LICENSES/*'
    keep_notice_sources "$curl_src" "$sdk_dir/third-party/$curl_source" debian/copyright COPYING 'LICENSES/*'
    record_dll_sources "$work_dir/build-qt" "$qt_src" "$sdk_dir/third-party/$qt_source/dll-sources.txt"
    {
        echo "recipe $recipe_key"
        echo "qt $(basename "$qt_src")"
        echo "curl $(basename "$curl_src")"
        echo "jobs $jobs"
        echo "seconds $((SECONDS - start))"
        echo "size $(du -sh "$sdk_dir" | cut -f1)"
    } >"$sdk_dir/sdk-info.txt.new"
    mv "$sdk_dir/sdk-info.txt.new" "$sdk_dir/sdk-info.txt"
    rm -rf "$work_dir"
    say "Windows SDK built in $((SECONDS - start)) s: $sdk_dir"
    echo "$sdk_dir"
}

main
