#!/usr/bin/env bash
# Installs what is missing, builds the benchmarks into build-bench/ (an
# optimised build of its own) and runs them: the launcher against the local
# HTTPS manifest server of the test suite, each figure beside its floor
# measured in the same run. Prints one Markdown report, also written to
# build-bench/benchmarks.md with a description of this machine.
#
#   ./bench.sh [--reps N] [--big-reps N] [--test-ca-only]
#
# --reps: repetitions of each figure (20); --big-reps: of the 16 MiB body (10).
# The sandbox's trust store is this machine's CA certificates plus the test CA,
# as a bundle and as a hashed directory, so every check meets a trust store of
# the size a user's machine has; --test-ca-only makes it the test CA alone
# (one certificate).
# Benchmarks report figures; they pass or fail on nothing but errors.
set -euo pipefail

usage() { echo "usage: $0 [--reps N] [--big-reps N] [--test-ca-only]" >&2; exit 2; }

bench_args=()
test_ca_only=false
while [ $# -gt 0 ]; do
    case $1 in
        --reps | --big-reps)
            [ $# -ge 2 ] || usage
            bench_args+=("$1" "$2")
            shift 2
            ;;
        --test-ca-only)
            test_ca_only=true
            shift
            ;;
        *) usage ;;
    esac
done

repo_dir=$(cd "$(dirname "$0")" && pwd)
needs="build test bench"
build_dir=$repo_dir/build-bench
cmake_args=(-DLAUNCHER_BENCH=ON -DBUILD_TESTING=OFF)
source "$repo_dir/tools/setup.sh"
setup

out_dir=$build_dir/bench
# What a check costs can depend on the trust store's size: the machine's own
# certificates with the test CA added are what a user's machine holds.
test_ca=$out_dir/certs/test-ca.pem
system_bundle=$out_dir/system-and-test-ca.pem
cat /etc/ssl/certs/ca-certificates.crt "$test_ca" >"$system_bundle"
sandbox_bundle=$system_bundle
$test_ca_only && sandbox_bundle=$test_ca

version_of() { dpkg-query -W -f='${Version}' "$1" 2>/dev/null || echo unknown; }

machine_description() {
    local cpu cores memory os
    cpu=$(lscpu | sed -n 's/^Model name:[[:space:]]*//p' | head -n 1)
    cores=$(nproc)
    memory=$(free -h | awk '/^Mem:/ { print $2 }')
    os=$(. /etc/os-release && echo "$PRETTY_NAME")
    cat <<EOF
- CPU: $cpu, $cores logical cores ($(lscpu | sed -n 's/^Thread(s) per core:[[:space:]]*/threads per core: /p'))
- Memory: $memory
- System: $os, kernel $(uname -r)
- Qt $(version_of libqt6core6), libcurl $(version_of libcurl4), OpenSSL $(version_of libssl3), $(python3 --version) (the manifest server), $(c++ --version | head -n 1)
- Build: $(sed -n 's/^CMAKE_BUILD_TYPE:STRING=//p' "$build_dir/CMakeCache.txt"), $(date -u +%Y-%m-%d)
EOF
}

say "running the benchmarks (a few minutes)"
results=$out_dir/results.md
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
"$repo_dir/testing/sandbox.sh" "$sandbox_bundle" 127.0.0.1 -- \
    xvfb-run -a -s "-screen 0 1280x1024x24" \
    "$out_dir/launcher-bench" --out "$results" \
    ${bench_args[@]+"${bench_args[@]}"} >/dev/null

report=$build_dir/benchmarks.md
{
    echo "### Machine"
    echo
    machine_description
    echo "- Load average (1, 5, 15 min) before the run: $load_before; after it: $(cut -d' ' -f1-3 /proc/loadavg)"
    echo
    cat "$results"
} >"$report"
cat "$report"
say "report written to $report"
