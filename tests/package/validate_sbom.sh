#!/usr/bin/env bash
# validate_sbom.sh <validator dir> <folder>...
# CycloneDX's validator, as tools/setup.sh installs it, on every bill of
# materials (*.cdx.json) in each folder, of which there must be one at least.
# Skips, saying why, where setup.sh could not install the validator.
set -euo pipefail
validator=$1
shift
unverified="the bills of materials are not checked against CycloneDX's schema, SPDX's licence list or the package-URL syntax (their contents are still checked against the packages)"
if [ ! -f "$validator/node_modules/.package-lock.json" ]; then
    why="tools/setup.sh has not installed it (./test.sh does)"
    [ -f "$validator/unavailable" ] && why=$(cat "$validator/unavailable")
    echo "skipped: no bill-of-materials validator in $validator: $why; $unverified"
    exit 0
fi
if ! command -v node >/dev/null; then
    echo "skipped: node is not installed (package nodejs); $unverified"
    exit 0
fi
files=()
for folder in "$@"; do
    found=0
    for file in "$folder"/*.cdx.json; do
        [ -f "$file" ] || continue
        files+=("$file")
        found=1
    done
    if [ "$found" -eq 0 ]; then
        echo "FAIL: no bill of materials (*.cdx.json) in $folder"
        exit 1
    fi
done
echo "validating: ${files[*]}"
node "$validator/validate.js" "${files[@]}"
echo "CycloneDX's validator accepts them"
