#!/usr/bin/env bash
# The Windows zip, installer, source archive and the packages' bills of
# materials once more, from a fresh tree elsewhere, built
# after the reference ones: configures and builds DIR from SOURCE_DIR with the
# given settings, makes the packages with cpack and wants them byte for byte
# the same as those in PACKAGE_DIR, showing with diffoscope what differs.
# Then signs the installer twice, seconds apart, with a throwaway certificate
# through the build's own signing function: the two must be the same bytes
# too, as a studio's signed release rebuilt with its key.
#
#   check_windows_reproducible.sh --source-dir DIR --build-dir DIR --work-dir DIR
#                                 --version X.Y.Z --same-as PACKAGE_DIR
#                                 [-D<setting>=<value>...]
#
# The settings are those of the tree that made PACKAGE_DIR (toolchain, SDK,
# build type, status host, signing).
set -euo pipefail

source "$(dirname "$0")/checks.sh"
options "--source-dir DIR" "--build-dir DIR" "--work-dir DIR" "--version X.Y.Z" \
    "--same-as PACKAGE_DIR" "[-D<setting>=<value>...]" -- "$@"
needs_tools "the 'build' and 'windows' groups of tools/setup.sh install them" \
    cmake cpack openssl osslsigncode

base=orlenna-launcher-$version-win64
rm -rf "$work_dir"
mkdir -p "$work_dir"

echo "--- configuring, building and packaging $build_dir"
logged "$work_dir/configure.log" cmake -S "$source_dir" -B "$build_dir" -G Ninja \
    -DBUILD_TESTING=OFF ${settings[@]+"${settings[@]}"}
logged "$work_dir/build.log" cmake --build "$build_dir"
logged "$work_dir/cpack.log" cpack --config "$build_dir/CPackConfig.cmake" -B "$work_dir/out"

echo "--- the same packages as in $same_as"
built_apart "$same_as/$base.zip" "$build_dir/orlenna-launcher.exe"
same_bytes() {
    local reference=$1 package=$2
    [ -f "$reference" ] || { fail "no package $reference to compare with"; return; }
    if cmp -s "$reference" "$package"; then
        pass "$(basename "$package") is byte for byte the same as $reference"
        return
    fi
    fail "$(basename "$package") differs from $reference; what differs:"
    if command -v diffoscope >/dev/null; then
        # An installer's data is one LZMA stream, whose bytes all move after
        # the first difference: a few lines of each block are enough.
        diffoscope --text - --max-diff-block-lines-saved 100 "$reference" "$package" || true
    else
        echo "(diffoscope is not installed: the 'windows' group of tools/setup.sh has it)"
        cmp -l "$reference" "$package" | head -n 20 || true
    fi
}
for package in "$base.zip" "$base.exe" "$base-source.tar.gz" "$base.zip.cdx.json" "$base.exe.cdx.json"; do
    same_bytes "$same_as/$package" "$work_dir/out/$package"
done
# makensis compresses the staged folder as the script cpack wrote says: with
# the same zip, an installer that differs has another script (beside the two
# trees' paths) or records something of the files other than their bytes,
# such as their times.
nsis_script() {
    sed "s|$1|<packages>|g" "$1/_CPack_Packages/win64/NSIS/project.nsi"
}
if ! cmp -s "$same_as/$base.exe" "$work_dir/out/$base.exe"; then
    echo "the NSIS scripts, with the packages' folders as <packages>:"
    diff -u <(nsis_script "$same_as") <(nsis_script "$work_dir/out") || true
fi

echo "--- signing the installer twice"
keys=$work_dir/keys
throwaway_signing_key "$keys" "$(openssl rand -hex 16)"
cat >"$work_dir/sign.cmake" <<EOF
include([==[$source_dir/packaging/windows/sign.cmake]==])
launcher_sign("\${file}")
EOF
# Any fixed time does: cpack gives the build's own SOURCE_DATE_EPOCH.
for run in 1 2; do
    cp "$work_dir/out/$base.exe" "$work_dir/signed-$run.exe"
    logged "$work_dir/sign-$run.log" env SOURCE_DATE_EPOCH=1767225600 \
        cmake -DLAUNCHER_OSSLSIGNCODE="$(command -v osslsigncode)" \
        -DLAUNCHER_SIGN_PKCS12="$keys/signing.p12" -DLAUNCHER_SIGN_PASSWORD_FILE="$keys/password.txt" \
        -Dfile="$work_dir/signed-$run.exe" -P "$work_dir/sign.cmake"
    sleep 1
done
check "the installer signed twice is signed" bash -c \
    "osslsigncode verify -CAfile '$keys/cert.pem' -in '$work_dir/signed-1.exe' 2>&1 | grep -q 'Signature verification: ok'"
same_bytes "$work_dir/signed-1.exe" "$work_dir/signed-2.exe"

finish "the rebuilt $base"
