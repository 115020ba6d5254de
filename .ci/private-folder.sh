#!/usr/bin/env bash
# .ci/private-folder.sh <build dir>
# The package tests once more, from a clone of this commit in a folder that
# only its owner can enter (mode 0700, as Debian 12's adduser makes homes and
# as root's is): a program that drops its privileges (nagios4 -v) must read
# only from folders that its user can enter. Only what those tests need is
# built there; the bill-of-materials validator of <build dir> is reused, so
# nothing is downloaded.
set -euo pipefail
repo_dir=$(cd "$(dirname "$0")/.." && pwd)
build_dir=$1
private=$(mktemp -d)
chmod 0700 "$private"
trap 'rm -rf "$private"' EXIT
clone=$private/clone
echo "==> the package tests from a clone in $private (mode $(stat -c %a "$private"))"
git clone -q "$repo_dir" "$clone"
cmake -S "$clone" -B "$clone/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >"$private/configure.log" \
    || { cat "$private/configure.log"; exit 1; }
cmake --build "$clone/build" --target orlenna-launcher orlenna-manifest
validator=$build_dir/tests/sbom-validator/node_modules
if [ -d "$validator" ]; then
    cp -a "$validator" "$clone/build/tests/sbom-validator/"
elif [ -f "$build_dir/tests/sbom-validator/unavailable" ]; then
    cp "$build_dir/tests/sbom-validator/unavailable" "$clone/build/tests/sbom-validator/"
fi
status=0
ctest --test-dir "$clone/build" -L package --output-on-failure -j "$(nproc)" || status=$?
python3 "$repo_dir/tools/skipped.py" "$clone/build" || true
exit "$status"
