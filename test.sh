#!/usr/bin/env bash
# Installs what is missing, builds and runs the whole test suite headless
# through CTest, then lists what it skipped and why. Exits non-zero when any
# test fails.
#
#   ./test.sh              the normal suite, in build/
#   ./test.sh --sanitize   the same suite built with AddressSanitizer,
#                          LeakSanitizer and UndefinedBehaviorSanitizer, in
#                          build-sanitize/; any sanitizer report fails the test
#                          whose process (or child process) made it
set -euo pipefail

usage() { echo "usage: $0 [--sanitize]" >&2; exit 2; }

sanitize=false
for arg in "$@"; do
    case $arg in
        --sanitize) sanitize=true ;;
        *) usage ;;
    esac
done

repo_dir=$(cd "$(dirname "$0")" && pwd)
needs="build run test package"
if $sanitize; then
    build_dir=$repo_dir/build-sanitize
    cmake_args=(-DLAUNCHER_SANITIZE=ON)
    # Environment of the sanitized run; test processes pass it on to the
    # launcher processes that they start.
    source "$repo_dir/tests/sanitizers/env.sh"
fi
source "$repo_dir/tools/setup.sh"
setup
if $sanitize; then
    say "running the sanitized test suite"
else
    say "running the test suite"
fi
status=0
ctest --test-dir "$build_dir" --output-on-failure -j "$(nproc)" || status=$?
# What the run could not verify on this machine, whatever its outcome.
python3 "$repo_dir/tools/skipped.py" "$build_dir" || true
exit "$status"
