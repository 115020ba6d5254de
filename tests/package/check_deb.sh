#!/usr/bin/env bash
# Builds the Debian package of a build tree with cpack, then checks its name,
# control fields, file list and files, that apt can install it without
# recommended packages, and runs lintian on it. The package is only ever
# unpacked into a scratch directory, and apt only simulates: nothing is
# installed on this machine.
#
#   check_deb.sh --build-dir DIR --work-dir DIR --version X.Y.Z --host HOST
#                --manifest-path PATH --screenshots-url URL --sbom-validator DIR
#                [--configure-from SOURCE_DIR] [--same-as PACKAGE_DIR]
#
# With --configure-from, DIR is first configured from SOURCE_DIR with
# LAUNCHER_STATUS_HOST=HOST and LAUNCHER_SCREENSHOTS_URL=URL and built, as a
# studio building its own package would; otherwise DIR is an existing, built
# tree configured with HOST and URL. The package's bill of materials beside it
# is checked with the validator that the build installed in the
# --sbom-validator folder, and against the package's files. With --same-as,
# the package and its bill of materials must be byte for byte those in
# PACKAGE_DIR, built from the same sources in another tree at another time;
# the script then only compares the two and, where they differ, shows how.
# PATH is the manifest's path on the host (LAUNCHER_MANIFEST_PATH).
set -euo pipefail

build_dir= work_dir= version= host= manifest_path= screenshots_url= source_dir= same_as= validator=
while [ $# -gt 0 ]; do
    case $1 in
        --build-dir) build_dir=$2 ;;
        --work-dir) work_dir=$2 ;;
        --version) version=$2 ;;
        --host) host=$2 ;;
        --manifest-path) manifest_path=$2 ;;
        --screenshots-url) screenshots_url=$2 ;;
        --configure-from) source_dir=$2 ;;
        --same-as) same_as=$2 ;;
        --sbom-validator) validator=$2 ;;
        *) echo "unknown argument: $1" >&2; exit 2 ;;
    esac
    shift 2
done
[ -n "$build_dir" ] && [ -n "$work_dir" ] && [ -n "$version" ] && [ -n "$host" ] \
    && [ -n "$manifest_path" ] && [ -n "$screenshots_url" ] && [ -n "$validator" ] || {
    echo "usage: $0 --build-dir DIR --work-dir DIR --version X.Y.Z --host HOST --manifest-path PATH" \
        "--screenshots-url URL --sbom-validator DIR [--configure-from SRC] [--same-as PACKAGE_DIR]" >&2
    exit 2
}
address=https://$host$manifest_path

source "$(dirname "$0")/checks.sh"
lacks() { ! grep "$@"; }

missing=()
for tool in cmake cpack dpkg dpkg-deb dpkg-shlibdeps dpkg-parsechangelog lintian \
    desktop-file-validate appstreamcli apt-get python3 file readelf fakeroot node; do
    command -v "$tool" >/dev/null || missing+=("$tool")
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "missing tools: ${missing[*]} (the 'package' group of tools/setup.sh installs them)" >&2
    exit 1
fi
if [ ! -d "$validator/node_modules" ]; then
    echo "no bill-of-materials validator in $validator: building the tree installs it (npm ci)" >&2
    exit 1
fi

name=orlenna-launcher
arch=$(dpkg --print-architecture)
# A build for a placeholder host, which never resolves, is not for players:
# its Debian version sorts below the release's, and cpack says so last.
case $host in
    *.example | *.example:* | *.invalid | *.invalid:*) placeholder=true ;;
    *) placeholder=false ;;
esac
package_version=$version
if $placeholder; then package_version=$version~placeholder; fi
deb_name=${name}_${package_version}_${arch}.deb
rm -rf "$work_dir"
mkdir -p "$work_dir"

if [ -n "$source_dir" ]; then
    echo "--- configuring and building $build_dir for host $host"
    logged "$work_dir/configure.log" cmake -S "$source_dir" -B "$build_dir" -G Ninja \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF "-DLAUNCHER_STATUS_HOST=$host" \
        "-DLAUNCHER_SCREENSHOTS_URL=$screenshots_url"
    logged "$work_dir/build.log" cmake --build "$build_dir"
fi
[ -x "$build_dir/src/$name" ] || { echo "$build_dir/src/$name is not built" >&2; exit 1; }
build_dir=$(cd "$build_dir" && pwd)
source_dir=$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$build_dir/CMakeCache.txt")

echo "--- cpack"
logged "$work_dir/cpack.log" cpack --config "$build_dir/CPackConfig.cmake" -G DEB -B "$work_dir/out"
debs=$(cd "$work_dir/out" && ls -- *.deb)
check "one package, named $deb_name (got: $debs)" test "$debs" = "$deb_name"
deb=$work_dir/out/$deb_name
[ -f "$deb" ] || exit 1
sbom=$deb.cdx.json
check "the bill of materials $deb_name.cdx.json lies beside the package" test -f "$sbom"

# After cpack's post-build step only its line naming the package it made.
last_words=$(sed -n '/Executing post-build script: .*packaging\/notice\.cmake$/,$p' "$work_dir/cpack.log" \
    | sed '1d;$d')
check "cpack's last line names the package it made" \
    grep -q "^CPack: - package: .*/$deb_name generated\.$" <<<"$(tail -n 1 "$work_dir/cpack.log")"
check "cpack ends by naming the package's status manifest address" \
    grep -Fq "$address" <<<"$last_words"
check "cpack names the package there" grep -Fxq "    $deb_name" <<<"$last_words"
if $placeholder; then
    check "cpack ends by calling the package a placeholder build, not for release" \
        grep -Fxq "PLACEHOLDER BUILD, NOT FOR RELEASE:" <<<"$last_words"
else
    check "cpack does not call a package for host $host a placeholder" \
        lacks -qi placeholder <<<"$last_words"
fi

if [ -n "$same_as" ]; then
    echo "--- the same package as $same_as/$deb_name"
    reference=$same_as/$deb_name
    same_deb_as "$reference" "$deb" "$build_dir/src/$name"
    if cmp -s "$reference.cdx.json" "$sbom"; then
        pass "the bill of materials is byte for byte the same as $reference.cdx.json"
    else
        fail "the bill of materials differs from $reference.cdx.json:"
        diff -u "$reference.cdx.json" "$sbom" || true
    fi
    [ "$failures" -eq 0 ] || { echo "$failures check(s) failed" >&2; exit 1; }
    echo "all checks passed for $deb_name"
    exit 0
fi

echo "--- control fields"
field() { dpkg-deb --field "$deb" "$1"; }
check "Package is $name" test "$(field Package)" = "$name"
check "Version is $package_version" test "$(field Version)" = "$package_version"
check "Architecture is $arch" test "$(field Architecture)" = "$arch"
check "Maintainer is set" test -n "$(field Maintainer)"

depends=$(field Depends)
echo "Depends: $depends"
for lib in libqt6widgets6 libcurl4 libc6; do
    check "Depends names $lib with a minimum version" \
        grep -Eq "(^|, )$lib \(>= [^)]+\)(,|$)" <<<"$depends"
done
# Certificate verification needs the system's CA bundle, which libcurl4 only
# recommends.
check "Depends names ca-certificates" grep -Eq "(^|, )ca-certificates(,|$)" <<<"$depends"
recommends=$(field Recommends)
check "Recommends names qt6-wayland (got: $recommends)" test "$recommends" = qt6-wayland

# Besides ca-certificates, the Depends line is the one dpkg-shlibdeps
# computes from the packaged binary now, not a list kept by hand. It wants the
# binary in a package tree (files and DEBIAN/) under debian/, which
# --raw-extract gives.
root=$work_dir/debian/$name
mkdir -p "$work_dir/debian"
dpkg-deb --raw-extract "$deb" "$root"
: >"$work_dir/debian/control"
computed=$(cd "$work_dir" && dpkg-shlibdeps -O "debian/$name/usr/bin/$name")
check "Depends is ca-certificates, then what dpkg-shlibdeps computes ($computed)" \
    test "shlibs:Depends=$depends" = "${computed/#shlibs:Depends=/shlibs:Depends=ca-certificates, }"

# Each dependency is a Debian package this system has at a version that
# satisfies it, so the package installs where the build ran.
satisfied() {
    local dep=$1 package relation minimum installed
    package=${dep%% *}
    installed=$(dpkg-query -W -f='${Version}' "$package" 2>/dev/null) || return 1
    if [[ $dep =~ \((\>=|\<=|\>\>|\<\<|=)\ ([^\)]+)\) ]]; then
        relation=${BASH_REMATCH[1]} minimum=${BASH_REMATCH[2]}
        case $relation in
            '>=') relation=ge ;; '<=') relation=le ;; '>>') relation=gt ;;
            '<<') relation=lt ;; '=') relation=eq ;;
        esac
        dpkg --compare-versions "$installed" "$relation" "$minimum"
    fi
}
IFS=, read -ra deps <<<"$depends"
for dep in "${deps[@]}"; do
    dep=${dep# }
    check "dependency '$dep' is available on this system" satisfied "$dep"
done

# apt installing the package with --no-install-recommends on a system that has
# nothing yet. The packages installed on this machine stand in for the
# archive: they hold everything the package depends on (checked above), and
# apt reads them without a network. apt only simulates, with its own state,
# lists and cache in the work directory.
echo "--- a no-recommends install"
apt_dir=$work_dir/apt
mkdir -p "$apt_dir"
: >"$apt_dir/status"
apt_log=$work_dir/apt-install.log
if apt_sandbox "$apt_dir" "$apt_dir/status" \
    && apt-get "${apt_options[@]}" install --simulate --no-install-recommends "$deb" >"$apt_log" 2>&1; then
    pass "apt resolves a no-recommends install of the package ($(grep -c '^Inst ' "$apt_log") packages)"
    check "a no-recommends install brings ca-certificates" grep -q '^Inst ca-certificates ' "$apt_log"
else
    cat "$apt_log" >&2
    fail "apt resolves a no-recommends install of the package"
fi

description=$(field Description)
if $placeholder; then
    check "Description names the placeholder host $host" \
        grep -Fq "placeholder status host $host" <<<"$description"
else
    check "Description names the status host $host" \
        grep -Fq "host $host" <<<"$description"
    check "Description does not call the host a placeholder" \
        lacks -Fqi placeholder <<<"$description"
fi

echo "--- file list"
expected_files=$(
    cat <<EOF
./usr/bin/$name
./usr/share/applications/$name.desktop
./usr/share/doc/$name/changelog.gz
./usr/share/doc/$name/copyright
./usr/share/icons/hicolor/128x128/apps/$name.png
./usr/share/icons/hicolor/16x16/apps/$name.png
./usr/share/icons/hicolor/256x256/apps/$name.png
./usr/share/icons/hicolor/32x32/apps/$name.png
./usr/share/icons/hicolor/48x48/apps/$name.png
./usr/share/icons/hicolor/64x64/apps/$name.png
./usr/share/icons/hicolor/scalable/apps/$name.svg
./usr/share/man/man6/$name.6.gz
./usr/share/metainfo/com.orlenna_games.launcher.metainfo.xml
EOF
)
listing=$(dpkg-deb --contents "$deb")
actual_files=$(awk '$1 !~ /^d/ { print $6 }' <<<"$listing" | LC_ALL=C sort)
check "the package holds exactly the launcher's files" \
    diff <(LC_ALL=C sort <<<"$expected_files") <(echo "$actual_files")
# The studio's tool is built in the same tree but is no player's business.
check "the package holds no orlenna-manifest" lacks -q orlenna-manifest <<<"$listing"
# Prints entries of the listing that are not owned by root or whose mode is
# not 0755 for the launcher and 0644 for any other file.
bad_entries() {
    awk -v bin="./usr/bin/$name" '
        $2 != "root/root" { print; next }
        $1 ~ /^d/ { if ($1 != "drwxr-xr-x") print; next }
        { want = ($6 == bin) ? "-rwxr-xr-x" : "-rw-r--r--"; if ($1 != want) print }
    ' <<<"$listing"
}
check "entries are root/root, directories and the launcher 0755, files 0644" \
    test -z "$(bad_entries)"

echo "--- bill of materials"
check "CycloneDX's validator accepts the bill of materials" node "$validator/validate.js" "$sbom"
# Every file as dpkg unpacks it, with its SHA-256; the launcher in all of
# them; the Depends line's packages as dependencies, in none.
unpacked=$work_dir/unpacked
dpkg-deb --extract "$deb" "$unpacked"
check "the bill of materials lists the package's files with their checksums and its Depends line" \
    python3 "$(dirname "$0")/sbom_matches.py" --sbom "$sbom" --package "$deb" --root "$unpacked" \
        --version "$package_version" --depends "$depends"

echo "--- files"
binary=$root/usr/bin/$name
check "the launcher is a stripped ELF executable" \
    grep -Eq '^ELF .*, stripped$' <<<"$(file -b "$binary")"
check "the launcher has no RPATH or RUNPATH" \
    lacks -Eq '\((RPATH|RUNPATH)\)' <<<"$(readelf -d "$binary")"
check "the launcher fetches $address" grep -aFq "$address" "$binary"
for dir in "$source_dir" "$build_dir"; do
    check "no file of the package holds the path $dir" lacks -rlF "$dir" "$root"
done

desktop=$root/usr/share/applications/$name.desktop
check "desktop-file-validate accepts the desktop entry" desktop-file-validate "$desktop"
# Every fixed key with its exact value; the validator above rejects a key
# given twice.
for entry in "Exec=$name" "Icon=$name" "Type=Application" "Name=Orlenna Games Launcher" \
    "GenericName=Game Launcher" "Comment=Start the games of Orlenna Games" "Terminal=false" \
    "Categories=Game;" "Keywords=games;launcher;Orlenna;"; do
    check "desktop entry has $entry" grep -Fqx "$entry" "$desktop"
done

# The window's WM_CLASS, which tst_process measures.
check "desktop entry has StartupWMClass=$name" grep -Fqx "StartupWMClass=$name" "$desktop"

echo "--- AppStream metadata"
metainfo=$root/usr/share/metainfo/com.orlenna_games.launcher.metainfo.xml
# validate-tree also checks that the desktop entry it launches is installed.
check "appstreamcli validates the metadata and the desktop entry it launches" \
    appstreamcli validate-tree --no-net --pedantic --explain "$root"
# Prints "release <version> <date>" and "image <url>" lines.
metainfo_facts=$(python3 -c '
import sys, xml.etree.ElementTree as tree
root = tree.parse(sys.argv[1]).getroot()
for release in root.iterfind("releases/release"):
    print("release", release.get("version"), release.get("date"))
for image in root.iterfind("screenshots/screenshot/image"):
    print("image", image.text.strip())
' "$metainfo")
echo "$metainfo_facts"
changelog_date=$(zcat "$root/usr/share/doc/$name/changelog.gz" | dpkg-parsechangelog -l- -S Date)
release_date=$(date -d "$(awk '{ print $2, $3, $4 }' <<<"$changelog_date")" +%F)
check "the only release is $version of $release_date, the date of its changelog entry" \
    test "$(grep '^release ' <<<"$metainfo_facts")" = "release $version $release_date"
images=$(sed -n 's/^image //p' <<<"$metainfo_facts")
check "the metadata shows the two screenshots" test "$(wc -l <<<"$images")" -eq 2
for image in $images; do
    check "screenshot $image lies under ${screenshots_url%/}/" \
        test "${image%/*}" = "${screenshots_url%/}"
    check "screenshot $image is a picture in docs/" test -f "$source_dir/docs/${image##*/}"
done

for size in 16 32 48 64 128 256; do
    png=$root/usr/share/icons/hicolor/${size}x${size}/apps/$name.png
    check "the ${size}x${size} icon is a $size x $size PNG" \
        grep -q "^PNG image data, $size x $size," <<<"$(file -b "$png")"
done
check "the scalable icon is an SVG document" \
    grep -q SVG <<<"$(file -b "$root/usr/share/icons/hicolor/scalable/apps/$name.svg")"

changelog_version=$(zcat "$root/usr/share/doc/$name/changelog.gz" | dpkg-parsechangelog -l- -S Version)
check "the changelog's latest entry is $version (got $changelog_version)" \
    test "$changelog_version" = "$version"
check "the manual page names the manifest address" \
    grep -Fq "$address" <<<"$(zcat "$root/usr/share/man/man6/$name.6.gz")"

echo "--- lintian"
lintian_log=$work_dir/lintian.log
lintian --display-info --pedantic "$deb" >"$lintian_log" 2>&1 || true
cat "$lintian_log"
check "lintian reports no errors" lacks -q '^E: ' "$lintian_log"

finish "$deb_name"
