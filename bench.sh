#!/usr/bin/env bash
# Installs what is missing, builds the benchmarks into build-bench/ (an
# optimised build of its own) and runs them: the launcher against the local
# HTTPS manifest server of the test suite, each figure beside its floor
# measured in the same run. Prints one Markdown report, also written to
# build-bench/benchmarks.md with a description of this machine, and writes
# every figure of the run to build-bench/benchmarks.json.
#
#   ./bench.sh [--test-ca-only] [--smoke] [--reps N] [--big-reps N]
#
# --reps: repetitions of each figure (20); --big-reps: of the 16 MiB body (10).
# --smoke runs every figure once and fails when one of them does not report
# (what CI runs; its figures mean nothing). The options but --test-ca-only go
# to launcher-bench, which rejects a wrong one with exit status 2.
# The sandbox's trust store is this machine's CA certificates plus the test CA,
# as a bundle and as a hashed directory, so every check meets a trust store of
# the size a user's machine has; --test-ca-only makes it the test CA alone
# (one certificate).
# Benchmarks report figures; they pass or fail on nothing but errors.
set -euo pipefail

bench_args=()
test_ca_only=false
smoke=false
for arg in "$@"; do
    case $arg in
        --test-ca-only) test_ca_only=true ;;
        --smoke)
            smoke=true
            bench_args+=("$arg")
            ;;
        *) bench_args+=("$arg") ;;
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

report=$build_dir/benchmarks.md
figures=$build_dir/benchmarks.json
if $smoke; then
    say "running every figure once (a smoke run; its figures mean nothing)"
else
    say "running the benchmarks (a few minutes)"
fi
# launcher-bench replaces both files only once the run has ended: a wrong call
# or a failed run leaves the last run's as they were.
"$repo_dir/testing/sandbox.sh" "$sandbox_bundle" 127.0.0.1 -- \
    xvfb-run -a -s "-screen 0 1280x1024x24" \
    "$out_dir/launcher-bench" --out "$report" --json "$figures" \
    ${bench_args[@]+"${bench_args[@]}"} >/dev/null

if $smoke; then
    # Every figure's section, with rows or tables, in the JSON file.
    for section in check studio startup bodysizes memory; do
        jq -e --arg s "$section" \
            '.figures[$s] | ((.rows | length) + (.tables | length)) > 0' "$figures" >/dev/null \
            || { say "the smoke run's report has nothing of the figure \"$section\""; exit 1; }
    done
    say "every figure ran and reported: $figures"
else
    cat "$report"
    say "report written to $report, figures to $figures"
fi
