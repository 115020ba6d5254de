#!/usr/bin/env bash
# Builds the libFuzzer targets with Clang into build-fuzz/ and runs each one
# for a bounded time on a copy of its seed corpus (the committed corpus is
# never written to). Exits non-zero when any target crashes, a sanitizer
# reports (leaks included), an input runs over the time-out or the memory
# limit, or a target fails to start.
#
#   tests/fuzz/run.sh [seconds per target, default 60]
#
# The targets run side by side. A failing input is kept in
# build-fuzz/fuzz-run/<target>/artifacts/; replay it with
#   build-fuzz/tests/fuzz/<target> <file>
set -euo pipefail

seconds=${1:-60}
[[ $seconds =~ ^[1-9][0-9]*$ ]] || { echo "usage: $0 [seconds]" >&2; exit 2; }

fuzz_dir=$(cd "$(dirname "$0")" && pwd)
repo_dir=$(cd "$fuzz_dir/../.." && pwd)
build_dir=$repo_dir/build-fuzz
targets=(fuzz_version fuzz_manifest)

source "$repo_dir/tools/setup.sh"
source "$repo_dir/tests/sanitizers/env.sh"

# The fuzz tree configures the whole project (the targets live in the test
# suite's tree) but builds only the fuzz targets.
install_missing "${packages_build[@]}" "${packages_test[@]}" "${packages_fuzz[@]}"
if [ ! -f "$build_dir/CMakeCache.txt" ]; then
    say "configuring $build_dir"
    cmake -S "$repo_dir" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_CXX_COMPILER=clang++ -DLAUNCHER_FUZZ=ON
fi
say "building ${targets[*]} in $build_dir"
cmake --build "$build_dir" --target "${targets[@]}"

run_target() {
    local target=$1 work=$build_dir/fuzz-run/$1 options=()
    rm -rf "$work"
    mkdir -p "$work/corpus" "$work/artifacts"
    cp "$fuzz_dir/corpus/${target#fuzz_}"/* "$work/corpus/"
    [ -f "$fuzz_dir/${target#fuzz_}.dict" ] && options+=("-dict=$fuzz_dir/${target#fuzz_}.dict")
    # In a network namespace of its own, where nothing listens on the port of
    # the targets' launcher core, whatever else runs on the machine.
    bash "$repo_dir/testing/namespace.sh" -- "$build_dir/tests/fuzz/$target" \
        -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -print_final_stats=1 -artifact_prefix="$work/artifacts/" \
        ${options[@]+"${options[@]}"} "$work/corpus" >"$work/log" 2>&1
}

say "fuzzing ${targets[*]} for ${seconds} s each, side by side"
declare -A pids
for target in "${targets[@]}"; do
    run_target "$target" &
    pids[$target]=$!
done

failed=()
for target in "${targets[@]}"; do
    status=0
    wait "${pids[$target]}" || status=$?
    work=$build_dir/fuzz-run/$target
    artifacts=$(find "$work/artifacts" -type f | wc -l)
    if [ "$status" -ne 0 ] || [ "$artifacts" -ne 0 ]; then
        failed+=("$target")
        say "$target FAILED (exit code $status, $artifacts failing input(s) in $work/artifacts)"
        tail -n 60 "$work/log"
    else
        say "$target passed: $(grep -E '^#[0-9]+.*DONE' "$work/log" | tail -n 1)"
        grep -E '^stat::' "$work/log" | sed 's/^/    /'
        printf '    corpus: %s inputs in %s\n' "$(find "$work/corpus" -type f | wc -l)" "$work/corpus"
    fi
done

echo "fuzz: $((${#targets[@]} - ${#failed[@]})) passed, ${#failed[@]} failed"
if [ ${#failed[@]} -ne 0 ]; then
    say "fuzzing failed: ${failed[*]}"
    exit 1
fi
