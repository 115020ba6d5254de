#!/usr/bin/env bash
# run_without_display.sh <repo dir>
# ./run.sh where no display is set, or set empty: one line on standard error
# that says so and what to do, nothing else, and a failing exit status, before
# anything is installed or built (which would print "==>" lines first).
set -uo pipefail
repo_dir=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failed=0
check() {
    local name=$1 status lines
    shift
    env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$@" bash "$repo_dir/run.sh" \
        >"$scratch/out" 2>"$scratch/err"
    status=$?
    lines=$(wc -l <"$scratch/err")
    if [ "$status" -eq 0 ] || [ -s "$scratch/out" ] || [ "$lines" -ne 1 ] \
        || ! grep -q 'no display' "$scratch/err" || ! grep -q 'xvfb-run ./run.sh' "$scratch/err"; then
        echo "FAIL ($name): exit $status; standard output:"
        cat "$scratch/out"
        echo "standard error:"
        cat "$scratch/err"
        failed=1
    else
        echo "ok ($name): exit $status: $(cat "$scratch/err")"
    fi
}
check "none set"
check "both empty" DISPLAY= WAYLAND_DISPLAY=
check "platform empty" QT_QPA_PLATFORM=
exit $failed
