#!/usr/bin/env bash
# The private namespace that a test runs in: a mount namespace, where what
# it mounts is seen by it alone, and a network namespace with a loopback
# interface of its own, so that the ports and loopback addresses its
# fixtures listen on are free and reach nothing else, whatever else runs on
# the machine (another tree's suite with the same ports among them).
#
#   namespace.sh -- <command> [args...]
#
# runs the command there. The scripts that lay more over it (sandbox.sh,
# smallfs.sh) source this file instead, and end with namespace_run "$0"
# <their arguments>: it runs the script again inside the namespace, where
# namespace_entered is true, to set up the rest there and run the command.
#
# As root the namespace comes from `unshare -m -n`, otherwise from
# `unshare -r -m -n` (an unprivileged user namespace, in which only the
# caller's own ids are mapped). With LAUNCHER_MACHINE_NETWORK=1, or where
# no network namespace can be made (or `ip`, of iproute2, cannot bring its
# loopback interface up), it is a mount namespace on the machine's network.
# Where not even that can be made, the script runs as it is, with
# LAUNCHER_NAMESPACE_UNAVAILABLE saying why; it must then mount nothing.
# Nothing changes outside the namespace; it goes away with the command.

# namespace_run <script> [args...]: `bash <script> args...` in a new
# namespace; returns its exit status.
namespace_run() {
    local flags=(-m) error
    [ "$(id -u)" -eq 0 ] || flags=(-r "${flags[@]}")
    if ! error=$(unshare "${flags[@]}" true 2>&1); then
        echo "namespace: unshare ${flags[*]} cannot make a private mount namespace here" \
            "($error); running without one" >&2
        LAUNCHER_NAMESPACE_ENTERED=1 \
            LAUNCHER_NAMESPACE_UNAVAILABLE="unshare ${flags[*]} failed: $error" bash "$@"
        return
    fi
    if [ -z "${LAUNCHER_MACHINE_NETWORK:-}" ]; then
        if error=$(unshare "${flags[@]}" -n ip link set lo up 2>&1); then
            flags+=(-n)
        else
            echo "namespace: unshare ${flags[*]} -n cannot give a loopback interface of its own" \
                "here ($error); running on the machine's network" >&2
        fi
    fi
    LAUNCHER_NAMESPACE_ENTERED=${flags[*]} LAUNCHER_NAMESPACE_UNAVAILABLE= \
        unshare "${flags[@]}" bash "$@"
}

# namespace_entered: true (once) in the script that namespace_run started.
# With a network of its own, its loopback interface is then up, and the X
# servers started in it have a socket folder of their own: Xvfb -displayfd
# takes the first display number whose abstract socket is free, which in a
# network namespace of its own is one that a server outside may have, and
# would replace that server's socket in the machine's /tmp/.X11-unix, where
# clients that connect by the file (python3-xlib) would reach the wrong one.
namespace_entered() {
    local flags=${LAUNCHER_NAMESPACE_ENTERED:-}
    [ -n "$flags" ] || return 1
    unset LAUNCHER_NAMESPACE_ENTERED
    case " $flags " in
        *" -n "*)
            ip link set lo up
            mkdir -p -m 1777 /tmp/.X11-unix
            mount -t tmpfs -o mode=1777,size=64k orlenna-x11 /tmp/.X11-unix
            ;;
    esac
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
    set -euo pipefail
    if [ $# -lt 2 ] || [ "$1" != "--" ]; then
        echo "usage: $0 -- <command> [args...]" >&2
        exit 2
    fi
    if namespace_entered; then
        shift
        exec "$@"
    fi
    status=0
    namespace_run "$0" "$@" || status=$?
    exit $status
fi
