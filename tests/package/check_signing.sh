#!/usr/bin/env bash
# Signs a Windows release with a throwaway code-signing certificate, as a
# studio does with its own: configures and builds a second cross-built tree
# with LAUNCHER_SIGN_PKCS12 and LAUNCHER_SIGN_PASSWORD_FILE, makes the zip and
# the installer, and checks with osslsigncode that the executable in the zip
# and the installer carry valid signatures by that certificate, and that the
# password appears in no file or log of the build and on no command line that
# signing ran (osslsigncode is run through a wrapper that records each one),
# and that the bills of materials carry the signed files' checksums.
#
#   check_signing.sh --source-dir DIR --build-dir DIR --work-dir DIR --version X.Y.Z
#                    --toolchain FILE --sdk DIR
set -euo pipefail

source "$(dirname "$0")/checks.sh"
options "--source-dir DIR" "--build-dir DIR" "--work-dir DIR" "--version X.Y.Z" \
    "--toolchain FILE" "--sdk DIR" -- "$@"

base=orlenna-launcher-$version-win64
rm -rf "$work_dir" "$build_dir"
mkdir -p "$work_dir"

echo "--- a throwaway code-signing certificate"
keys=$work_dir/keys
password="throwaway-$RANDOM-$RANDOM-$RANDOM"
throwaway_signing_key "$keys" "$password"

# Any local user can read a process's command line, so the password must be
# on none: the build finds this wrapper first, as the configured program and
# on PATH; it writes each command line to commands.log, one argument a line,
# and runs the real osslsigncode.
real_osslsigncode=$(command -v osslsigncode)
commands=$work_dir/commands.log
mkdir -p "$work_dir/bin"
wrapper=$work_dir/bin/osslsigncode
cat >"$wrapper" <<EOF
#!/usr/bin/env bash
{ echo "--- osslsigncode"; printf '%s\\n' "\$@"; } >>'$commands'
exec '$real_osslsigncode' "\$@"
EOF
chmod +x "$wrapper"
: >"$commands"
export PATH=$work_dir/bin:$PATH

echo "--- configuring, building and packaging $build_dir"
logged "$work_dir/configure.log" cmake -S "$source_dir" -B "$build_dir" -G Ninja \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DLAUNCHER_WINDOWS_SDK="$sdk" \
    -DBUILD_TESTING=OFF -DLAUNCHER_OSSLSIGNCODE="$wrapper" \
    -DLAUNCHER_SIGN_PKCS12="$keys/signing.p12" -DLAUNCHER_SIGN_PASSWORD_FILE="$keys/password.txt"
logged "$work_dir/build.log" cmake --build "$build_dir"
logged "$work_dir/cpack.log" cpack --config "$build_dir/CPackConfig.cmake" -B "$work_dir/out"

export PATH=${PATH#"$work_dir/bin:"}

echo "--- signatures"
unzip -q "$work_dir/out/$base.zip" -d "$work_dir/zip"
verify() {
    "$real_osslsigncode" verify -CAfile "$keys/cert.pem" -in "$1" >"$work_dir/verify.log" 2>&1 \
        && grep -q 'Signature verification: ok' "$work_dir/verify.log" \
        && grep -q 'Orlenna Games test signing' "$work_dir/verify.log"
}
check "the executable in the zip is signed by the studio's certificate" \
    verify "$work_dir/zip/$base/orlenna-launcher.exe"
check "the installer is signed by the studio's certificate" verify "$work_dir/out/$base.exe"
check "the build tree's orlenna-launcher.exe is there and stays as it was linked (unsigned)" \
    unsigned "$build_dir/orlenna-launcher.exe"
# The bills of materials describe the packages as signed: written after the
# installer's signing, with the signed executable's checksum.
sbom_sha256() {
    python3 -c 'import json, sys
bom = json.load(open(sys.argv[1]))
component = bom["metadata"]["component"] if sys.argv[2] == "package" else next(
    c for c in bom["components"] if c["name"] == sys.argv[2])
print(component["hashes"][0]["content"])' "$@"
}
for package in "$base.exe" "$base.zip"; do
    check "the bill of materials of $package has the checksum of the package as signed" \
        test "$(sbom_sha256 "$work_dir/out/$package.cdx.json" package)" \
        = "$(sha256sum <"$work_dir/out/$package" | cut -d' ' -f1)"
    check "and that of the signed orlenna-launcher.exe" \
        test "$(sbom_sha256 "$work_dir/out/$package.cdx.json" orlenna-launcher.exe)" \
        = "$(sha256sum <"$work_dir/zip/$base/orlenna-launcher.exe" | cut -d' ' -f1)"
done

echo "--- the password"
hits=$(grep -rlaF -- "$password" "$build_dir" "$work_dir"/*.log "$work_dir/out" || true)
check "the password is in no file of the build or its logs${hits:+ (found in: $hits)}" \
    test -z "$hits"
# Both signatures were made through the wrapper, so it saw every command line.
# (cpack installs, and so signs, the executable once for each package.)
signed=$(awk 'previous == "-in" { sub(".*/", ""); print } { previous = $0 }' "$commands" |
    LC_ALL=C sort -u | tr '\n' ' ')
check "the wrapper saw both signings, of the executable and the installer (got: ${signed:-none})" \
    test "$signed" = "$base.exe orlenna-launcher.exe "
check "the password is on no command line that signing ran" lacks -qF -- "$password" "$commands"

finish "the signed $base"
