#!/usr/bin/env bash
# Builds the Debian package of a build tree with cpack, then checks its name,
# control fields, file list and files, that apt can install it without
# recommended packages, and runs lintian on it. The package is only ever
# unpacked into a scratch directory, and apt only simulates: nothing is
# installed on this machine.
#
#   check_deb.sh --build-dir DIR --work-dir DIR --version X.Y.Z --host HOST
#                --manifest-path PATH --screenshots-url URL
#                [--configure-from SOURCE_DIR] [--same-as PACKAGE_DIR]
#
# With --configure-from, DIR is first configured from SOURCE_DIR with
# LAUNCHER_STATUS_HOST=HOST and LAUNCHER_SCREENSHOTS_URL=URL and built, as a
# studio building its own package would; otherwise DIR is an existing, built
# tree configured with HOST and URL. The package's bill of materials beside it
# is checked against the package's files (and against CycloneDX's schema by
# validate_sbom.sh, a test of its own). With --same-as,
# the package and its bill of materials must be byte for byte those in
# PACKAGE_DIR, built from the same sources in another tree at another time;
# the script then only compares the two and, where they differ, shows how.
# PATH is the manifest's path on the host (LAUNCHER_MANIFEST_PATH).
set -euo pipefail

source "$(dirname "$0")/checks.sh"
options "--build-dir DIR" "--work-dir DIR" "--version X.Y.Z" "--host HOST" "--manifest-path PATH" \
    "--screenshots-url URL" "[--configure-from SRC]" "[--same-as PACKAGE_DIR]" \
    -- "$@"
address=https://$host$manifest_path

needs_tools "the 'package' group of tools/setup.sh installs them" cmake cpack dpkg dpkg-deb \
    dpkg-shlibdeps dpkg-parsechangelog lintian desktop-file-validate appstreamcli apt-get python3 \
    file readelf fakeroot

# A build for a placeholder host, which never resolves, is not for players:
# its Debian version sorts below the release's, and cpack says so last.
debian_package orlenna-launcher "$version" "$host"
rm -rf "$work_dir"
mkdir -p "$work_dir"

if [ -n "$configure_from" ]; then
    echo "--- configuring and building $build_dir for host $host"
    logged "$work_dir/configure.log" cmake -S "$configure_from" -B "$build_dir" -G Ninja \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF "-DLAUNCHER_STATUS_HOST=$host" \
        "-DLAUNCHER_SCREENSHOTS_URL=$screenshots_url"
    logged "$work_dir/build.log" cmake --build "$build_dir"
fi
built_tree "src/$name"

echo "--- cpack"
logged "$work_dir/cpack.log" cpack --config "$build_dir/CPackConfig.cmake" -G DEB -B "$work_dir/out"
made_package "$work_dir/out"
sbom=$deb.cdx.json
check "the bill of materials $deb_name.cdx.json lies beside the package" test -f "$sbom"
check_cpack_notice "$work_dir/cpack.log" "$address" "the package's status manifest address"

if [ -n "$same_as" ]; then
    reference=$same_as/$deb_name
    same_deb_as "$reference" "$deb" "$build_dir/src/$name"
    if cmp -s "$reference.cdx.json" "$sbom"; then
        pass "the bill of materials is byte for byte the same as $reference.cdx.json"
    else
        fail "the bill of materials differs from $reference.cdx.json:"
        diff -u "$reference.cdx.json" "$sbom" || true
    fi
    finish "$deb_name"
    exit 0
fi

echo "--- control fields"
check_control_fields
check_depends "$work_dir" libqt6widgets6 libcurl4 libc6
recommends=$(field Recommends)
check "Recommends names qt6-wayland (got: $recommends)" test "$recommends" = qt6-wayland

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

# The packages installed on this machine hold everything the package
# depends on (checked above).
echo "--- a no-recommends install"
if no_recommends_install "$work_dir"; then
    check "a no-recommends install brings ca-certificates" grep -q '^Inst ca-certificates ' "$apt_log"
fi

check_description "the status host $host" "placeholder status host $host" "host $host"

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
check_entries "the launcher" "$expected_files"
# The studio's tool is built in the same tree but is no player's business.
check "the package holds no orlenna-manifest" lacks -q orlenna-manifest <<<"$listing"

echo "--- bill of materials"
# Every file as dpkg unpacks it, with its SHA-256; the launcher in all of
# them; the Depends line's packages as dependencies, in none.
unpacked=$work_dir/unpacked
dpkg-deb --extract "$deb" "$unpacked"
check "the bill of materials lists the package's files with their checksums and its Depends line" \
    python3 "$(dirname "$0")/sbom_matches.py" --sbom "$sbom" --package "$deb" --root "$unpacked" \
        --version "$package_version" --depends "$depends"

echo "--- files"
check_binary "the launcher" "$source_dir" "$build_dir"
check "the launcher fetches $address" grep -aFq "$address" "$binary"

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

check_changelog_version "$root/usr/share/doc/$name/changelog.gz" "$version"
check "the manual page names the manifest address" \
    grep -Fq "$address" <<<"$(zcat "$root/usr/share/man/man6/$name.6.gz")"

echo "--- lintian"
run_lintian "$work_dir"

finish "$deb_name"
